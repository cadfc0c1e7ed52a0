#include "os/file_names.h"

#include <filesystem>
#include <system_error>

namespace orbit {

std::string AbsoluteName(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path name;
  for (const std::filesystem::path& part : absolute) {
    if (part != "." && !part.empty()) name /= part;
  }
  return name.string();
}

std::string ProgramNameFromAnywhere(const std::string& argv0) {
  if (argv0.find('/') == std::string::npos) return argv0;
  return AbsoluteName(argv0);
}

}  // namespace orbit
