#include "sound/default_soundfont.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orbit {
namespace {

constexpr const char* kSoundfontNames[] = {"sf2/default-GM.sf2", "sf3/default-GM.sf3",
                                           "sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2"};

}  // namespace

std::string DefaultSoundfontPath(const std::string& sounds_folder) {
  for (const char* name : kSoundfontNames) {
    const std::string path = sounds_folder + "/" + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return sounds_folder + "/" + kSoundfontNames[0];
}

std::string SoundfontFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return path;
  return file.string();
}

std::optional<std::string> SoundfontProblem(const std::string& path, bool named_by_user) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return "cannot read the SoundFont \"" + path + "\": " + std::strerror(EISDIR);
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) {
    std::fclose(file);
    return std::nullopt;
  }
  std::string problem = "cannot read the SoundFont \"" + path + "\": " + std::strerror(errno);
  if (!named_by_user) {
    problem +=
        " (install a General MIDI SoundFont, such as Debian's timgm6mb-soundfont or "
        "fluid-soundfont-gm, or name one with --soundfont FILE)";
  }
  return problem;
}

}  // namespace orbit
