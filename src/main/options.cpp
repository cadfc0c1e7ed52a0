#include "main/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orbit_version.h"
#include "os/messages.h"

namespace orbit {

void Refuse(const std::string& message) {
  Complain(message);
  std::fputs("try 'orbit-music --help'\n", stderr);
}

namespace {

constexpr const char* kDescription =
    "Draws the orbits of four chaotic maps and plays them as music. Keys while it\n"
    "runs: F1-F4 map, Space next orbit, Enter again, M music on/off, Up/Down/PgUp/\n"
    "PgDn offset, Left/Right scale, Home/End tempo, N/S/L articulation, I improvise,\n"
    "1-0 and !-) symmetry, Q or Esc quit. PrintScreen saves the screen as a PNG.";

// --help: the usage line, the description, then each group of options with
// one line per option (continued below it when the text has several lines).
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    // The shape help2man reads: a usage line, the description, then the
    // options under "Options:", each group a subsection.
    std::string out =
        "Usage: orbit-music [OPTION]...\n"
        "  or:  orbit-music --headless --keys SCRIPT [OPTION]...\n\n" +
        app->get_description() + "\n\nOptions:\n";
    std::vector<std::string> groups;
    for (const CLI::Option* option : app->get_options()) {
      if (std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
        groups.push_back(option->get_group());
      }
    }
    for (const std::string& group : groups) {
      out += group + ":\n";
      for (const CLI::Option* option : app->get_options()) {
        if (option->get_group() != group) continue;
        std::string left = "  " + option->get_name();
        if (option->get_type_size() != 0) left += " " + option->get_type_name();
        // Two blanks at least between an option and its text (help2man
        // reads fewer as part of the option); a wider option has its text
        // on the next line.
        if (left.size() + 2 > kHelpColumn) {
          out += left + "\n";
          left.clear();
        }
        left.resize(kHelpColumn, ' ');
        std::string text = option->get_description();
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
          text.insert(at + 1, std::string(kHelpColumn, ' '));
        }
        out += left + text + "\n";
      }
      out += "\n";
    }
    return out;
  }

 private:
  static constexpr size_t kHelpColumn = 24;
};

// Describes every option; the same object parses the command line and writes
// --help. heard gets the names of the options that shape what is heard or
// drawn: a journal records them and --keys-file takes them from it. An option
// of that kind is described inside Heard(...), and nothing else is needed.
void Describe(CLI::App& app, Options& options, std::vector<std::string>& heard) {
  auto Heard = [&](CLI::Option* option) {
    heard.push_back(option->get_name());
    return option;
  };
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "this text");
  app.add_flag("--version", options.version, "the program's name and version")->group("General");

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
               "no window, no sound device: the screen lives in memory")
      ->group(headless);
  app.add_option("--keys", options.keys, "the polls' keys: characters, key names, +N for no key")
      ->type_name("SCRIPT")
      ->group(headless);
  app.add_option("--keys-file", options.keys_file,
                 "the script from a file (- for standard input), a journal")
      ->type_name("FILE")
      ->group(headless);
  app.add_option("--clock", options.clock, "time of day at start (default: the real time of day)")
      ->type_name("HH:MM:SS.hh")
      ->group(headless);

  const std::string sound = "Sound";
  Heard(app.add_option("--voice", options.voice,
                       "a General MIDI instrument for the notes, e.g. marimba"))
      ->type_name("NAME|N")
      ->group(sound);
  Heard(app.add_option("--soundfont", options.soundfont_path,
                       "the voices' SoundFont (default: Debian's GM one)"))
      ->type_name("FILE.sf2")
      ->group(sound);
  app.add_flag("--voices", options.list_voices, "list the SoundFont's voices with their numbers")
      ->group(sound);
  app.add_option("--midi-out", options.midi_out_port,
                 "(window) notes live on a MIDI port of ours, or on PORT")
      ->type_name("[PORT]")
      ->expected(0, 1)
      ->group(sound);

  const std::string tuning = "Tuning";
  Heard(app.add_option("--tuning", options.tuning,
                       "a tuning that ships (see --tunings) or a .scl scale"))
      ->type_name("NAME|FILE")
      ->group(tuning);
  Heard(app.add_option("--keymap", options.keymap, "a Scala keyboard mapping for --tuning's scale"))
      ->type_name("FILE.kbm")
      ->group(tuning);
  Heard(app.add_option("--a4", options.a4, "A4 (MIDI key 69) at HZ; alone, 12 equal semitones"))
      ->type_name("HZ")
      ->group(tuning);
  app.add_flag("--tunings", options.list_tunings, "list the tunings that ship")->group(tuning);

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
  app.add_option("--video", options.video_path,
                 "(headless) the drawing and its sound as H.264 and AAC")
      ->type_name("FILE.mp4")
      ->group(outputs);
  app.add_option("--midi", options.midi_path, "every note played, as a Standard MIDI File")
      ->type_name("FILE.mid")
      ->group(outputs);
  app.add_option("--journal", options.journal_path,
                 "the session as a script that --keys-file plays again")
      ->type_name("FILE.keys")
      ->group(outputs);
}

// The formats the outputs write, by their file name extensions, and others
// that a name could mean instead.
struct OutputFormat {
  const char* option;
  const char* format;
  std::vector<std::string> extensions;  // the first is the one to suggest
};
const OutputFormat kOutputFormats[] = {
    {"--screenshot", "a PNG picture", {".png"}},
    {"--text", "UTF-8 text", {".txt", ".text"}},
    {"--record", "a WAV recording", {".wav", ".wave"}},
    {"--notes", "CSV", {".csv"}},
    {"--midi", "a Standard MIDI File", {".mid", ".midi", ".smf"}},
    {"--video", "an MP4 video", {".mp4", ".m4v"}},
    {"--journal", "a key script", {".keys", ".txt"}},
};
constexpr const char* kOtherExtensions[] = {
    ".jpg",  ".jpeg", ".gif",  ".bmp", ".tif", ".tiff", ".webp", ".svg",  ".pdf", ".mp3",
    ".ogg",  ".oga",  ".flac", ".aac", ".m4a", ".opus", ".aif",  ".aiff", ".wma", ".avi",
    ".mkv",  ".mov",  ".webm", ".wmv", ".flv", ".mpg",  ".mpeg", ".ts",   ".gz",  ".zip",
    ".json", ".xml",  ".html", ".kar", ".rmi", ".sf2",  ".sf3"};

std::string LowercaseExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return "";
  }
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// An output whose name ends in the extension of another format: it would
// be written all the same, in its own format under a misleading name.
std::optional<std::string> ForeignExtension(
    const std::vector<std::pair<std::string, std::string>>& paths) {
  for (const auto& [name, path] : paths) {
    const std::string extension = LowercaseExtension(path);
    if (extension.empty()) continue;
    const OutputFormat* own = nullptr;
    bool known = std::find(std::begin(kOtherExtensions), std::end(kOtherExtensions), extension) !=
                 std::end(kOtherExtensions);
    for (const OutputFormat& format : kOutputFormats) {
      if (name == format.option) own = &format;
      known = known || std::find(format.extensions.begin(), format.extensions.end(), extension) !=
                           format.extensions.end();
    }
    if (own == nullptr || !known) continue;
    if (std::find(own->extensions.begin(), own->extensions.end(), extension) !=
        own->extensions.end()) {
      continue;
    }
    return name + " writes " + own->format + ", but \"" + path + "\" ends in " + extension +
           ", another format: give a name ending in " + own->extensions.front();
  }
  return std::nullopt;
}

// The edits that turn a into b (insert, delete, replace, swap two neighbours).
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "unknown option --vioce; did you mean --voice?", or without a near one
// "unknown option --frobnicate".
std::string UnknownOption(const CLI::App& app, const std::string& name) {
  std::string nearest;
  size_t best = 3;  // at most two edits away
  std::string bare = name;
  while (!bare.empty() && bare.front() == '-') bare.erase(0, 1);
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& known : option->get_lnames()) {
      const size_t distance = EditDistance(bare, known);
      if (distance < best || (distance == best && !nearest.empty() && known < nearest)) {
        if (distance < best) best = distance;
        nearest = known;
      }
    }
  }
  std::string message = "unknown option " + name;
  if (!nearest.empty()) message += "; did you mean --" + nearest + "?";
  return message;
}

// What no parser catches: values that look like options, flags given twice,
// window options in a headless run, one file for two outputs; with
// voice_may_follow, a --soundfont whose --voice a journal to come may bring
// is left for the look with the journal.
std::optional<std::string> Contradiction(const CLI::App& app, const Options& options,
                                         bool voice_may_follow) {
  const auto paths = OutputPaths(options);
  for (const auto& [name, value] : paths) {
    if (value.size() > 1 && value.front() == '-') {
      return name + " needs a file name, not the option-like \"" + value +
             "\" (for a file of that name write ./" + value + ")";
    }
  }
  if (options.headless && app.count("--midi-out") > 0) {
    return std::string(
        "--midi-out works only in the window: a headless run has no real time to send by");
  }
  if (!options.headless && options.video_path) {
    return std::string("--video works only with --headless: render a session from its journal");
  }
  if (options.headless) {
    if (app.count("--scale") > 0)
      return std::string("--scale works only in the window, not with --headless");
    if (options.fullscreen)
      return std::string("--fullscreen works only in the window, not with --headless");
  } else if (options.keys) {
    return std::string("--keys works only with --headless");
  } else if (options.keys_file) {
    return std::string("--keys-file works only with --headless");
  }
  if (options.keys && options.keys_file) {
    return std::string("--keys and --keys-file are two scripts for one run: give one of them");
  }
  const bool journal_to_come = voice_may_follow && options.headless && options.keys_file;
  if (options.soundfont_path && !options.voice && !options.list_voices && !journal_to_come) {
    return std::string(
        "--soundfont chooses the SoundFont of --voice and --voices: give --voice NAME with it, "
        "such as --voice marimba");
  }
  if (const std::optional<std::string> wrong = ForeignExtension(paths)) return wrong;
  if (options.headless && !options.keys && !options.keys_file) {
    return std::string("--headless needs --keys SCRIPT or --keys-file FILE");
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    for (size_t j = i + 1; j < paths.size(); ++j) {
      if (paths[i].second == paths[j].second) {
        return paths[i].first + " and " + paths[j].first + " name the same file \"" +
               paths[i].second + "\"";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string VersionText() {
  return std::string("orbit-music ") + kOrbitVersion + "\n";
}

std::vector<std::pair<std::string, std::string>> OutputPaths(const Options& options) {
  std::vector<std::pair<std::string, std::string>> paths;
  const std::pair<const char*, const std::optional<std::string>*> all[] = {
      {"--screenshot", &options.screenshot_path},
      {"--text", &options.text_path},
      {"--record", &options.record_path},
      {"--notes", &options.notes_path},
      {"--midi", &options.midi_path},
      {"--video", &options.video_path},
      {"--journal", &options.journal_path}};
  for (const auto& [name, path] : all) {
    if (*path) paths.emplace_back(name, **path);
  }
  return paths;
}

Command ParseCommandLine(int argc, const char* const* argv, const JournalOptions& journal,
                         bool voice_may_follow) {
  Command command;
  CLI::App app(kDescription, "orbit-music");
  std::vector<std::string> heard;
  Describe(app, command.options, heard);
  auto refuse = [&](const std::string& refusal) {
    Refuse(refusal);
    command.exit_status = kUsageError;
    return command;
  };
  const std::vector<std::string> given(argv + std::min(argc, 1), argv + argc);
  auto given_on_command_line = [&](const std::string& name) {
    return std::any_of(given.begin(), given.end(), [&](const std::string& arg) {
      return arg == name || arg.rfind(name + "=", 0) == 0;
    });
  };
  // The journal's options first, so that the command line's come after them.
  std::vector<std::string> args;
  for (const ScriptOption& option : journal.options) {
    if (std::find(heard.begin(), heard.end(), option.name) == heard.end()) {
      return refuse(journal.file + ":" + std::to_string(option.line) + ":" +
                    std::to_string(option.column) + ": " + option.name +
                    " is not an option a journal holds (only what is heard or drawn)");
    }
    if (given_on_command_line(option.name)) continue;
    if (option.name == "--soundfont") command.options.soundfont_journal = journal.file;
    args.push_back(option.value ? option.name + "=" + *option.value : option.name);
  }
  args.insert(args.end(), given.begin(), given.end());
  // An option given twice would silently lose one of its values, and one
  // that swallowed the next option as its value would write a file of that name.
  std::vector<std::string> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr && name != "-h" && name != "--help") {
      return refuse(UnknownOption(app, name));
    }
    if (arg.rfind("--", 0) != 0) continue;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return refuse(name + " is given more than once");
    }
    if (option != nullptr && option->get_expected_min() > 0 && name == arg && i + 1 < args.size() &&
        args[i + 1].size() > 1 && args[i + 1][0] == '-') {
      return refuse(name + " needs a value, not the option-like \"" + args[i + 1] + "\"");
    }
    seen.push_back(name);
  }
  try {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::string help = app.help();
    if (help.empty() || help.back() != '\n') help.push_back('\n');
    // A help that could not be written is a failure, not a success.
    if (std::fputs(help.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "orbit-music: cannot write the help: %s\n", std::strerror(errno));
      command.exit_status = 1;
    } else {
      command.exit_status = 0;
    }
    return command;
  } catch (const CLI::ParseError& error) {
    Refuse(error.what());
    command.exit_status = kUsageError;
    return command;
  }
  if (command.options.version) {
    const bool written =
        std::fputs(VersionText().c_str(), stdout) != EOF && std::fflush(stdout) == 0;
    command.exit_status = written ? 0 : 1;
    return command;
  }
  command.options.midi_out = app.count("--midi-out") > 0;
  for (const std::string& name : heard) {
    const CLI::Option* option = app.get_option(name);
    if (option->count() == 0) continue;
    if (option->get_type_size() == 0) {
      command.options.heard.emplace_back(name, std::nullopt);
    } else {
      command.options.heard.emplace_back(name, option->results().front());
    }
  }
  if (const std::optional<std::string> refusal =
          Contradiction(app, command.options, voice_may_follow)) {
    Refuse(*refusal);
    command.exit_status = kUsageError;
  }
  return command;
}

}  // namespace orbit
