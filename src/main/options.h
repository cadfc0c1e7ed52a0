// The command line. Without options the program is the interactive one of a
// window and sound; options only choose the platform and add output files.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/key_script.h"

namespace orbit {

struct Options {
  bool version = false;
  bool headless = false;
  std::optional<std::string> keys;       // headless key script
  std::optional<std::string> keys_file;  // headless key script in a file ("-": standard input)
  std::optional<std::string> clock;      // HH:MM:SS.hh
  std::optional<std::string> screenshot_path;
  std::optional<std::string> text_path;
  std::optional<std::string> record_path;
  std::optional<std::string> notes_path;
  std::optional<std::string> midi_path;
  std::optional<std::string> video_path;  // headless
  std::optional<std::string> journal_path;
  // Sound: a General MIDI voice instead of the square tone, and live MIDI.
  std::optional<std::string> voice;  // a number 1..128 or part of a name
  std::optional<std::string> soundfont_path;
  // The journal whose --soundfont the run took (the command line gave none).
  std::optional<std::string> soundfont_journal;
  bool list_voices = false;
  bool midi_out = false;
  std::string midi_out_port;  // "" for a virtual port of our own
  // Tuning: a Scala scale (a shipped one's name or a .scl file), its keymap,
  // and the pitch of A4, as given.
  std::optional<std::string> tuning;
  std::optional<std::string> keymap;
  std::optional<std::string> a4;
  bool list_tunings = false;
  int scale = 0;  // 0: the largest whole factor that fits
  bool fullscreen = false;
  // The options given (on the command line or by a journal) that shape what
  // is heard or drawn, in --help's order, as a journal records them: name
  // and value (none for a flag).
  std::vector<std::pair<std::string, std::optional<std::string>>> heard;
};

// The options at the head of a journal played with --keys-file, and its name.
struct JournalOptions {
  std::string file;
  std::vector<ScriptOption> options;
};

// What the command line asks for: a run with its options, or an exit status
// after --help or a refused command line (the message is printed already).
struct Command {
  Options options;
  std::optional<int> exit_status;
};

// "orbit-music X.Y.Z\n", what --version prints.
std::string VersionText();

// Every output option that was given, by its name, with its path.
std::vector<std::pair<std::string, std::string>> OutputPaths(const Options& options);

// Parses argv; prints --help to stdout and errors to stderr. The journal's
// options come first, each one unless the command line gives it too (the
// command line says otherwise); a journal option that is not one of what is
// heard or drawn is refused, naming where it stands.
// With voice_may_follow, a --soundfont without --voice in a --keys-file
// render waits for the journal, which may bring the voice: the first look at
// a command line before its journal is read.
Command ParseCommandLine(int argc, const char* const* argv, const JournalOptions& journal = {},
                         bool voice_may_follow = false);

// Complain (os/messages.h) for a refused command line, with a pointer to --help.
void Refuse(const std::string& message);

// Exit status of a refused command line.
inline constexpr int kUsageError = 2;

}  // namespace orbit
