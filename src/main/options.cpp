#include "main/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orbit {
namespace {

constexpr const char* kDescription =
    "Draws the orbits of four chaotic maps and plays them as music. Keys while it runs:\n"
    "F1-F4 map, Space next orbit, Enter again, M music on/off, Up/Down/PgUp/PgDn offset,\n"
    "Left/Right scale, Home/End tempo, N/S/L articulation, I improvise, 1-0 and !-) symmetry,\n"
    "Q or Esc quit. PrintScreen saves the screen as a PNG.";

// --help: the usage line, the description, then each group of options with
// one line per option (continued below it when the text has several lines).
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = "usage: orbit-music [options]\n\n" + app->get_description() + "\n";
    std::vector<std::string> groups;
    for (const CLI::Option* option : app->get_options()) {
      if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
        groups.push_back(option->get_group());
      }
    }
    for (const std::string& group : groups) {
      out += "\n" + group + ":\n";
      for (const CLI::Option* option : app->get_options()) {
        if (option->get_group() != group) continue;
        std::string left = "  " + option->get_name();
        if (option->get_type_size() != 0) left += " " + option->get_type_name();
        left.resize(std::max<size_t>(left.size() + 1, kHelpColumn), ' ');
        std::string text = option->get_description();
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
          text.insert(at + 1, std::string(kHelpColumn, ' '));
        }
        out += left + text + "\n";
      }
    }
    return out;
  }

 private:
  static constexpr size_t kHelpColumn = 24;
};

// Describes every option; the same object parses the command line and writes --help.
void Describe(CLI::App& app, Options& options) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "this text");

  app.get_help_ptr()->group("General");
  const std::string window = "Window (the default)";
  app.add_option("--scale", options.scale, "whole zoom factor; default: the largest that fits")
      ->type_name("N")
      ->check(CLI::Range(1, 16).description(""))
      ->group(window);
  app.add_flag("--fullscreen", options.fullscreen, "start in full screen; Alt+Enter toggles")
      ->group(window);

  const std::string headless = "Headless";
  app.add_flag("--headless", options.headless,
               "no window and no sound device; the screen lives in memory")
      ->group(headless);
  app.add_option("--keys", options.keys,
                 "the keys that polling returns, one per poll: a character, or Space Enter\n"
                 "Esc F1..F12 Up Down Left Right Home End PgUp PgDn Ins Del, or +N for N\n"
                 "polls without a key; the run ends when the script is used up")
      ->type_name("SCRIPT")
      ->group(headless);
  app.add_option("--clock", options.clock,
                 "time of day at start, also in the window (default: the real time of day)")
      ->type_name("HH:MM:SS.hh")
      ->group(headless);

  const std::string outputs = "Outputs";
  app.add_option("--screenshot", options.screenshot_path, "the screen at the end of the run")
      ->type_name("FILE.png")
      ->group(outputs);
  app.add_option("--text", options.text_path, "the 30 x 80 text grid at the end of the run, UTF-8")
      ->type_name("FILE.txt")
      ->group(outputs);
  app.add_option("--record", options.record_path, "everything played, 48 kHz 16-bit mono")
      ->type_name("FILE.wav")
      ->group(outputs);
  app.add_option("--notes", options.notes_path, "one line per note or rest played")
      ->type_name("FILE.csv")
      ->group(outputs);
}

void Refuse(const std::string& message) {
  std::fprintf(stderr, "orbit-music: %s\ntry 'orbit-music --help'\n", message.c_str());
}

}  // namespace

Command ParseCommandLine(int argc, const char* const* argv) {
  Command command;
  CLI::App app(kDescription, "orbit-music");
  Describe(app, command.options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::string help = app.help();
    if (help.empty() || help.back() != '\n') help.push_back('\n');
    std::fputs(help.c_str(), stdout);
    command.exit_status = 0;
    return command;
  } catch (const CLI::ParseError& error) {
    Refuse(error.what());
    command.exit_status = kUsageError;
    return command;
  }
  const Options& options = command.options;
  if (options.headless && !options.keys) {
    Refuse("--headless needs --keys SCRIPT");
    command.exit_status = kUsageError;
  } else if (!options.headless && options.keys) {
    Refuse("--keys works only with --headless");
    command.exit_status = kUsageError;
  }
  return command;
}

}  // namespace orbit
