#include "main/options.h"

#include <charconv>
#include <stdexcept>

#include "orbit_version.h"

namespace orbit {

const char* const kUsage =
    "Usage: orbit-music [OPTION]...\n"
    "  or:  orbit-music --headless --keys SCRIPT [OPTION]...\n"
    "\n"
    "Draws the orbits of four chaotic maps and plays them as music. Keys while it runs:\n"
    "F1-F4 map, Space next orbit, Enter again, M music on/off, Up/Down/PgUp/PgDn offset,\n"
    "Left/Right scale, Home/End tempo, N/S/L articulation, I improvise, 1-0 and !-) symmetry,\n"
    "Q or Esc quit. PrintScreen saves the screen as a PNG.\n"
    "\n"
    "Options:\n"
    "  --headless             no window and no sound device; the screen lives in memory\n"
    "  --keys SCRIPT          (headless) the keys that polling returns, one per poll:\n"
    "                         a character, or Space Enter Esc F1..F12 Up Down Left Right\n"
    "                         Home End PgUp PgDn Ins Del, or +N for N polls without a key;\n"
    "                         the run ends when the script is used up\n"
    "  --clock HH:MM:SS.hh    time of day at start (default: the real time of day)\n"
    "  --screenshot FILE.png  the screen at the end of the run\n"
    "  --text FILE.txt        the 30 x 80 text grid at the end of the run, UTF-8\n"
    "  --record FILE.wav      everything played, 48 kHz 16-bit mono\n"
    "  --notes FILE.csv       one line per note or rest played\n"
    "  --scale N              (window) whole zoom factor; default: the largest that fits\n"
    "  --fullscreen           (window) start in full screen; Alt+Enter toggles\n"
    "  --help                 this text\n"
    "  --version              the program's name and version\n";

std::string VersionText() {
  return std::string("orbit-music ") + kOrbitVersion + "\n";
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--keys") {
      options.keys = value();
    } else if (arg == "--clock") {
      options.clock = value();
    } else if (arg == "--screenshot") {
      options.screenshot_path = value();
    } else if (arg == "--text") {
      options.text_path = value();
    } else if (arg == "--record") {
      options.record_path = value();
    } else if (arg == "--notes") {
      options.notes_path = value();
    } else if (arg == "--scale") {
      const std::string text = value();
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), options.scale);
      if (error != std::errc() || end != text.data() + text.size() || options.scale < 1 ||
          options.scale > 16) {
        throw std::invalid_argument("--scale needs a whole number from 1 to 16, not \"" + text +
                                    "\"");
      }
    } else if (arg == "--fullscreen") {
      options.fullscreen = true;
    } else {
      throw std::invalid_argument("unknown option \"" + arg + "\"");
    }
  }
  if (options.headless && !options.keys) {
    throw std::invalid_argument("--headless needs --keys SCRIPT");
  }
  if (!options.headless && options.keys) {
    throw std::invalid_argument("--keys works only with --headless");
  }
  return options;
}

}  // namespace orbit
