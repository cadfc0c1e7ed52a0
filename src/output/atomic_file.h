// Every output file is written to a temporary file beside its target and
// renamed when complete, so that a failed run leaves nothing half-written.
#pragma once

#include <string>
#include <string_view>

namespace orbit {

// Throws std::runtime_error naming the path if a file cannot be created there.
void CheckWritable(const std::string& path);

// Writes bytes to path through a temporary file; throws std::runtime_error naming the path.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// A temporary name beside path, for writers that stream.
std::string TemporaryPathFor(const std::string& path);

}  // namespace orbit
