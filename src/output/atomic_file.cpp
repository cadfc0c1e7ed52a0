#include "output/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orbit {
namespace {

[[noreturn]] void FailOn(const std::string& path, int error) {
  throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(error));
}

}  // namespace

std::string TemporaryPathFor(const std::string& path) {
  return path + ".part-" + std::to_string(::getpid());
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temp = TemporaryPathFor(path);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) FailOn(path, errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    std::remove(temp.c_str());
    FailOn(path, written ? errno : write_error);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    FailOn(path, error);
  }
}

void CheckWritable(const std::string& path) {
  const std::string temp = TemporaryPathFor(path);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) FailOn(path, errno);
  std::fclose(file);
  std::remove(temp.c_str());
}

}  // namespace orbit
