// The files a run can leave behind: the screen as PNG and the text grid as
// UTF-8. Each is written to a temporary file beside the target and renamed,
// so a failure leaves nothing half-written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace orbit {

// The 640 x 480 screen in the palette's colours (all black in text mode).
std::vector<uint8_t> ScreenToRgb(const Screen& screen);
void WriteScreenshotPng(const Screen& screen, const std::string& path);

// 30 lines of 80 characters: the character last printed in each cell, or a blank.
std::string TextDump(const Screen& screen);
void WriteTextDump(const Screen& screen, const std::string& path);

// Throws std::runtime_error naming the path if a file cannot be created there.
void CheckWritable(const std::string& path);

// Writes bytes to path through a temporary file; throws std::runtime_error naming the path.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// A temporary name beside path, for writers that stream.
std::string TemporaryPathFor(const std::string& path);

}  // namespace orbit
