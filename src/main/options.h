// The command line. Without options the program is the interactive one of a
// window and sound; options only choose the platform and add output files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orbit {

struct Options {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::optional<std::string> keys;   // headless key script
  std::optional<std::string> clock;  // HH:MM:SS.hh
  std::optional<std::string> screenshot_path;
  std::optional<std::string> text_path;
  std::optional<std::string> record_path;
  std::optional<std::string> notes_path;
  int scale = 0;
  bool fullscreen = false;
};

// Throws std::invalid_argument with a message for the user.
Options ParseOptions(const std::vector<std::string>& args);

extern const char* const kUsage;

// "orbit-music X.Y.Z\n", what --version prints.
std::string VersionText();

}  // namespace orbit
