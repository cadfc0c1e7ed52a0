// Program entry: main() and its steps, each below a function of its own:
// plan the run, choose its sound, open its outputs (and live MIDI), build the
// backend, run the program, write the outputs (also when the run is cut short).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console_error.h"
#include "main/options.h"
#include "main/program.h"
#include "os/messages.h"
#include "os/module_loader.h"
#include "os/stop_signals.h"
#include "os/time_of_day.h"
#include "output/output_file.h"
#include "output/run_outputs.h"
#include "platform/headless/headless_platform.h"
#include "session/journal.h"
#include "session/key_script.h"
#include "session/script_file.h"
#include "sound/default_soundfont.h"
#include "sound/gm_names.h"
#include "sound/gm_voice_module.h"
#include "sound/live_midi.h"
#include "sound/live_midi_module.h"
#include "sound/midi_voice.h"
#include "sound/tuning_files.h"
#include "system/system.h"
#ifdef ORBIT_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif

namespace orbit {
namespace {

constexpr int kRunError = 1;

// Ends the program before its run, with this exit status; what went wrong has
// been said on standard error already.
struct ExitStatus {
  int status;
};

// One file for two outputs, spelt differently (./x and x, a symlink and its
// file): the textual duplicates are refused with the other options.
std::optional<std::string> SharedTarget(const Options& options) {
  std::vector<std::pair<std::string, OutputTarget>> targets;
  for (const auto& [name, path] : OutputPaths(options)) {
    try {
      targets.emplace_back(name, CheckOutputTarget(path));
    } catch (const OutputError&) {
      // Refused on its own, with status 1, when the outputs are opened.
    }
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    for (size_t j = i + 1; j < targets.size(); ++j) {
      if (SameTarget(targets[i].second, targets[j].second)) {
        return targets[i].first + " and " + targets[j].first + " name the same file \"" +
               targets[j].second.path + "\"";
      }
    }
  }
  return std::nullopt;
}

// The machine the program runs on: one object that is both the platform and
// the tone output; and, for a backend that keeps its own time, its clock.
struct Backend {
  std::unique_ptr<Platform> platform;
  ToneOutput* tone_output = nullptr;
  std::optional<RunClock> clock;

  template <typename Both>
  explicit Backend(std::unique_ptr<Both> both) : tone_output(both.get()) {
    platform = std::move(both);
  }
};

// What the options ask the backend for, checked before anything runs.
struct RunPlan {
  std::vector<ScriptStep> script;           // --keys
  std::unique_ptr<ScriptFile> script_file;  // --keys-file, read as the run goes on
  int64_t start_micros = -1;                // -1: the real time of day
  std::optional<RunTuning> tuning;
};

// The tuning of --tuning, --keymap and --a4, checked against every output
// that carries it. Throws TuningError and std::runtime_error.
std::optional<RunTuning> ReadTuning(const Options& options) {
  if (!options.tuning && !options.keymap && !options.a4) return std::nullopt;
  std::optional<RunTuning> tuning =
      ReadRunTuning({options.tuning, options.keymap, options.a4}, TuningFolder());
  if (options.midi_path) CheckMidiReach(*tuning, "--midi");
  if (options.midi_out) CheckMidiReach(*tuning, "--midi-out");
  return tuning;
}

// "FILE:LINE:COLUMN: bad key "Fnord"" for a token of a script file, a long
// one by its start and its length; the first byte of a file that is not text.
std::string ScriptFileError(const std::string& path, const KeyScriptError& error) {
  std::string text = path + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
                     ": " + error.problem;
  if (error.not_text_byte) return text;
  text += " \"" + error.token + "\"";
  if (error.token_bytes > error.token.size()) {
    text += " (" + std::to_string(error.token_bytes) + " bytes)";
  }
  return text;
}

// The script of --keys-file, checked whole and its options taken from its
// head; the run reads its steps again as it goes. Throws
// std::invalid_argument naming a bad token where it stands, and
// std::runtime_error for a file that cannot be read.
std::unique_ptr<ScriptFile> ReadKeysFile(const std::string& path) {
  try {
    return std::make_unique<ScriptFile>(path);
  } catch (const KeyScriptError& error) {
    throw std::invalid_argument(ScriptFileError(path, error));
  }
}

// The script of a headless run, from --keys, or the --keys-file read
// already, into plan. Throws std::invalid_argument naming a bad token where
// it stands.
void ReadScript(const Options& options, std::unique_ptr<ScriptFile> script_file, RunPlan& plan) {
  if (options.keys) {
    try {
      plan.script = ParseKeyScript(*options.keys);
      return;
    } catch (const KeyScriptError& error) {
      throw std::invalid_argument("bad key in --keys at column " + std::to_string(error.column) +
                                  ": \"" + error.token + "\"");
    }
  }
  if (script_file && !script_file->cut_token().empty()) {
    Complain(*options.keys_file + " ends inside a token (\"" + script_file->cut_token() +
             "\"), as a journal cut short does; it plays up to the token before");
  }
  plan.script_file = std::move(script_file);
}

// Whether the value of an option that shapes what is heard names a file: a
// SoundFont, a keymap, a Scala scale (not the name of a tuning that ships).
bool NamesAFile(const std::string& option, const std::string& value) {
  return option == "--soundfont" || option == "--keymap" ||
         (option == "--tuning" && TuningNamesAFile(value));
}

// A file named by an option, as the journal keeps it (FileNameForJournal),
// still a file to the option that reads it again.
std::string JournalValue(const std::string& option, const std::string& value,
                         const std::string& journal) {
  const std::string name = FileNameForJournal(value, journal);
  // "scale" beside the journal would be the name of a tuning that ships.
  if (option == "--tuning" && !TuningNamesAFile(name)) return "./" + name;
  return name;
}

// The options of the run that a journal records, as its tokens: what was
// given (files as the journal keeps them), and after --voice the SoundFont
// that played, named or not, so that a render later hears the same.
std::vector<std::string> HeardTokens(const Options& options) {
  std::vector<std::string> tokens;
  for (const auto& [name, value] : options.heard) {
    if (options.journal_path && value && NamesAFile(name, *value)) {
      tokens.push_back(OptionToken(name, JournalValue(name, *value, *options.journal_path)));
      continue;
    }
    tokens.push_back(OptionToken(name, value));
    if (name == "--voice" && !options.soundfont_path) {
      // The very file, not the system's default-GM link: installing another
      // SoundFont, or rendering on another machine, would otherwise render
      // the session on another sound without a word.
      tokens.push_back(OptionToken("--soundfont", SoundfontFile(DefaultSoundfontPath())));
    }
  }
  return tokens;
}

// Step 0, the command: the command line, with a journal's options under it
// (the command line says otherwise where it gives one too), the files they
// name found from the journal's folder. A --keys-file, checked whole here,
// goes to script_file.
Command ReadCommand(int argc, char** argv, std::unique_ptr<ScriptFile>& script_file) {
  // "--soundfont FILE" alone renders a voiced session on another SoundFont:
  // the voice comes with the journal's options.
  Command command = ParseCommandLine(argc, argv, {}, true);
  if (command.exit_status || !command.options.headless || !command.options.keys_file) {
    return command;
  }
  try {
    const std::string journal = *command.options.keys_file;
    script_file = ReadKeysFile(journal);
    std::vector<ScriptOption> options = script_file->options();
    for (ScriptOption& option : options) {
      if (option.value && NamesAFile(option.name, *option.value)) {
        option.value = FileNamedInJournal(*option.value, journal);
      }
    }
    return ParseCommandLine(argc, argv, {journal, std::move(options)});
  } catch (const std::invalid_argument& error) {
    Refuse(error.what());
    command.exit_status = kUsageError;
  } catch (const std::runtime_error& error) {
    Complain(error.what());
    command.exit_status = kRunError;
  }
  return command;
}

// Throws std::invalid_argument for a malformed key script or clock, and
// std::runtime_error for a script file that cannot be read.
RunPlan PlanRun(const Options& options, std::unique_ptr<ScriptFile> script_file) {
  RunPlan plan;
  if (options.clock) {
    const std::optional<int64_t> micros = ParseClock(*options.clock);
    if (!micros) {
      throw std::invalid_argument("--clock needs HH:MM:SS or HH:MM:SS.hh, not \"" + *options.clock +
                                  "\"");
    }
    plan.start_micros = *micros;
  }
  if (options.headless) ReadScript(options, std::move(script_file), plan);
  return plan;
}

// Step 1, plan: what the options ask for, checked before anything runs. Two
// outputs that name one file, a bad key script, clock or tuning refuse the
// command line (status 2); a script or tuning file that cannot be read
// throws std::runtime_error.
RunPlan Plan(const Options& options, std::unique_ptr<ScriptFile> script_file) {
  try {
    if (const std::optional<std::string> shared = SharedTarget(options)) {
      throw std::invalid_argument(*shared);
    }
    RunPlan plan = PlanRun(options, std::move(script_file));
    plan.tuning = ReadTuning(options);
    return plan;
  } catch (const TuningError& error) {
    // A file's own fault, named where it stands: no command-line help.
    Complain(error.what());
    throw ExitStatus{kUsageError};
  } catch (const std::invalid_argument& error) {
    Refuse(error.what());
    throw ExitStatus{kUsageError};
  }
}

// The SoundFont of --voice and --voices.
std::string SoundfontPath(const Options& options) {
  return options.soundfont_path ? *options.soundfont_path : DefaultSoundfontPath();
}

// Why the run's SoundFont cannot be read, or nullopt; for one that a
// journal named, what to do about it.
std::optional<std::string> RunSoundfontProblem(const Options& options,
                                               const std::string& soundfont) {
  std::optional<std::string> problem =
      SoundfontProblem(soundfont, options.soundfont_path.has_value());
  if (problem && options.soundfont_journal) {
    *problem += " (the session in " + *options.soundfont_journal +
                " was played on it: install it, or give --soundfont FILE to render it on another)";
  }
  return problem;
}

// The sound of the run beyond the square tone: a General MIDI voice, made
// afresh for each place that renders (the sound device, the recording), and
// the live MIDI output. The instrument's loudness is measured once, by the
// first voice; the others take its level.
class Sound {
 public:
  // Checks the SoundFont and the voice before anything runs: a SoundFont that
  // cannot be read throws std::runtime_error (status 1), a voice it does not
  // have std::invalid_argument (status 2). tuning: the pitches every voice
  // plays exactly. later: only the files are looked at now (the module's and
  // the SoundFont's); the module is loaded, and the voice with its name
  // checked, by the first Voice(), which the window calls once it shows.
  Sound(const Options& options, const std::optional<RunTuning>& tuning, bool later) {
    if (!options.voice) return;
    if (tuning) tuned_pitches_ = tuning->Pitches();
    // The module first: its package brings a SoundFont too.
    if (later) {
      CheckModule<GmVoiceModuleApi>();
    } else {
      voices_ = &LoadModule<GmVoiceModuleApi>();
    }
    soundfont_ = SoundfontPath(options);
    if (const auto problem = RunSoundfontProblem(options, soundfont_)) {
      throw std::runtime_error(*problem);
    }
    selector_ = *options.voice;
    later_ = later;
    if (!later) Load();
  }

  bool later() const { return later_ && !selector_.empty(); }

  // A renderer of the voice, or nullptr for the square tone.
  std::unique_ptr<ToneRenderer> Voice() {
    if (selector_.empty()) return nullptr;
    if (!loaded_) Load();
    if (first_) return std::move(first_);
    std::unique_ptr<GmInstrument> voice =
        voices_->open(soundfont_, selector_, kSampleRateHz, &level_);
    if (!tuned_pitches_.empty()) voice->TunePitches(tuned_pitches_);
    return voice;
  }

  // The instrument of the sound, for the MIDI outputs.
  MidiVoice midi_voice() const { return voice_; }

 private:
  void Load() {
    loaded_ = true;
    if (voices_ == nullptr) voices_ = &LoadModule<GmVoiceModuleApi>();
    try {
      first_ = voices_->open(soundfont_, selector_, kSampleRateHz, nullptr);
    } catch (const std::runtime_error& error) {
      // The file reads: a message that names the voice asked for is about the
      // voice, any other about the file.
      const std::string what = error.what();
      if (what.find("\"" + selector_ + "\"") == std::string::npos) throw;
      throw std::invalid_argument(what);
    }
    voice_ = {static_cast<uint8_t>(first_->program()), first_->bank()};
    level_ = first_->level();
    Complain(first_->choice_note());
    if (!tuned_pitches_.empty()) first_->TunePitches(tuned_pitches_);
  }

  std::string soundfont_;
  std::string selector_;
  bool later_ = false;
  bool loaded_ = false;
  const GmVoiceModuleApi* voices_ = nullptr;
  std::unique_ptr<GmInstrument> first_;
  GmVoiceLevel level_;
  MidiVoice voice_;  // the square lead
  std::vector<double> tuned_pitches_;
};

[[noreturn]] void RefuseVoice(const std::invalid_argument& error) {
  Complain(error.what());
  std::fputs("try 'orbit-music --voices'\n", stderr);
  throw ExitStatus{kUsageError};
}

// A voice that only the window's own sound plays can wait until the window
// shows: a SoundFont takes longer to load than the window to open. The
// recordings and the MIDI outputs need it (or its instrument) from the start.
bool VoiceCanWait(const Options& options) {
  return !options.headless && !options.record_path && !options.video_path && !options.midi_path &&
         !options.midi_out;
}

// Step 2, sound: the voice, checked before anything runs (or, where it can
// wait, the files of its module and SoundFont now and the rest when it
// loads). One the SoundFont does not have refuses it, with a pointer to
// --voices (status 2); a SoundFont or a module that cannot be had throws.
Sound ChooseSound(const Options& options, const std::optional<RunTuning>& tuning) {
  try {
    return Sound(options, tuning, VoiceCanWait(options));
  } catch (const std::invalid_argument& error) {
    RefuseVoice(error);
  }
}

// The window's voice when it can wait: loaded on the program's thread once
// the window shows its first picture, refused as above (the window then
// closes at once).
std::function<std::unique_ptr<ToneRenderer>()> LateVoice(Sound& sound) {
  if (!sound.later()) return nullptr;
  return [&sound]() -> std::unique_ptr<ToneRenderer> {
    try {
      return sound.Voice();
    } catch (const std::invalid_argument& error) {
      RefuseVoice(error);
    }
  };
}

// --voices: the SoundFont's instruments, one a line.
int ListVoices(const Options& options) {
  const GmVoiceModuleApi* voices = nullptr;
  try {
    // The module first: its package brings a SoundFont too.
    voices = &LoadModule<GmVoiceModuleApi>();
  } catch (const ModuleError& error) {
    Complain(error.what());
    return kRunError;
  }
  const std::string soundfont = SoundfontPath(options);
  if (const auto problem = RunSoundfontProblem(options, soundfont)) {
    Complain(*problem);
    return kRunError;
  }
  try {
    // Bank 0 by its General MIDI numbers, with the standard name where the
    // SoundFont calls it otherwise; other banks as BANK:NUMBER.
    for (const GmPreset& preset : voices->list_presets(soundfont)) {
      const std::string_view gm = preset.bank == 0 ? GmProgramName(preset.number) : "";
      const std::string number =
          preset.bank == 0 ? std::to_string(preset.number)
                           : std::to_string(preset.bank) + ":" + std::to_string(preset.number);
      std::printf("%3s  %s", number.c_str(), preset.name.c_str());
      if (!gm.empty() && !SameVoiceName(gm, preset.name)) {
        std::printf(" (%.*s)", static_cast<int>(gm.size()), gm.data());
      }
      std::printf("\n");
    }
  } catch (const std::exception& error) {
    Complain(error.what());
    return kRunError;
  }
  return std::fflush(stdout) == 0 ? 0 : kRunError;
}

// --tunings: the tunings that ship, by the name --tuning takes.
int ListShippedTunings() {
  try {
    for (const ShippedTuning& tuning : ListTunings(TuningFolder())) {
      std::printf("%-16s %s%s\n", tuning.name.c_str(), tuning.description.c_str(),
                  tuning.has_keymap ? " (with its keymap)" : "");
    }
  } catch (const std::exception& error) {
    Complain(error.what());
    return kRunError;
  }
  return std::fflush(stdout) == 0 ? 0 : kRunError;
}

// --midi-out: like a missing MIDI system, a module that cannot be loaded
// leaves the music playing with its own sound and one warning.
LiveMidiOpen OpenLiveMidiModule(const Options& options) {
  const std::optional<std::string> port =
      options.midi_out_port.empty() ? std::nullopt : std::optional(options.midi_out_port);
  try {
    return OpenLiveMidi(LoadModule<LiveMidiModuleApi>().open(port, LiveMidiSystem::kAny));
  } catch (const ModuleError& error) {
    LiveMidiOpen none;
    none.warning = std::string("no live MIDI output (") + error.what() + ")";
    return none;
  }
}

// Step 3, outputs: every requested output checked and opened, each place
// that records the sound with a voice of its own. Throws OutputError naming
// a path that cannot be written, or why a video cannot be had.
RunOutputs OpenOutputs(const Options& options, Sound& sound, bool tuned) {
  RunOutputPaths paths;
  paths.screenshot = options.screenshot_path;
  paths.text = options.text_path;
  paths.record = options.record_path;
  paths.notes = options.notes_path;
  paths.midi = options.midi_path;
  paths.video = options.video_path;
  paths.journal = options.journal_path;
  paths.journal_options = HeardTokens(options);
  return RunOutputs(
      paths, [&sound] { return sound.Voice(); }, sound.midi_voice(), tuned);
}

// And --midi-out: the live MIDI output on the sound's instrument, bending its
// keys to a tuning's pitches; nullptr without the option, and with one
// warning without a MIDI system, since the music then plays on with its own
// sound.
std::unique_ptr<LiveMidiOut> StartLiveMidi(const Options& options, const Sound& sound, bool tuned) {
  if (!options.midi_out) return nullptr;
  LiveMidiOpen opened = OpenLiveMidiModule(options);
  if (!opened.out) {
    Complain(opened.warning);
    return nullptr;
  }
  opened.out->SelectVoice(sound.midi_voice());
  if (tuned) opened.out->BendToFrequencies();
  std::fprintf(stderr, "orbit-music: live MIDI on %s\n", opened.out->port_name().c_str());
  return std::move(opened.out);
}

// Step 4, backend: the window, or the headless machine. Throws
// std::runtime_error when no backend can be had. last_words: what the
// window's backend calls when the display is lost and the process must end
// at once.
Backend BuildBackend(const Options& options, RunPlan plan, std::function<int()> last_words,
                     std::unique_ptr<ToneRenderer> voice,
                     std::function<std::unique_ptr<ToneRenderer>()> late_voice,
                     ToneSoundingSink* tone_sink) {
  const std::string title =
      plan.tuning ? "orbit-music \u2014 " + plan.tuning->description : "orbit-music";
  if (options.headless) {
    const int64_t start_micros = plan.start_micros >= 0 ? plan.start_micros : RealTimeOfDayMicros();
    std::unique_ptr<HeadlessPlatform> headless;
    if (plan.script_file) {
      const uint64_t polls = plan.script_file->polls();
      headless =
          std::make_unique<HeadlessPlatform>(std::move(plan.script_file), polls, start_micros);
    } else {
      headless = std::make_unique<HeadlessPlatform>(std::move(plan.script), start_micros);
    }
    HeadlessPlatform& clock = *headless;
    Backend backend(std::move(headless));
    backend.clock = RunClock{[&clock](std::function<void(uint64_t)> observer) {
                               clock.set_clock_observer(std::move(observer));
                             },
                             [&clock] { return clock.poll_count(); }, clock.script_polls()};
    return backend;
  }
#ifdef ORBIT_HAVE_SDL
  SdlOptions sdl_options;
  sdl_options.scale = options.scale;
  sdl_options.title = title;
  sdl_options.fullscreen = options.fullscreen;
  sdl_options.start_micros = plan.start_micros;
  sdl_options.last_words = std::move(last_words);
  sdl_options.renderer = std::move(voice);
  sdl_options.late_renderer = std::move(late_voice);
  sdl_options.tone_sink = tone_sink;
  return Backend(CreateSdlPlatform(std::move(sdl_options)));
#else
  (void)last_words;
  (void)title;
  (void)voice;
  (void)late_voice;
  (void)tone_sink;
  throw std::runtime_error("this build has no window; run it with --headless --keys SCRIPT");
#endif
}

// Step 5, run: the program on the backend, through the journal when one is
// kept, with the outputs listening, the notes at the tuning's pitches.
std::unique_ptr<System> StartSystem(Backend& backend, RunOutputs& outputs,
                                    const std::optional<RunTuning>& tuning) {
  Platform* platform = backend.platform.get();
  ToneOutput* tones = backend.tone_output;
  if (JournalingPlatform* journal = outputs.StartJournal(*platform, *tones)) {
    platform = journal;
    tones = journal;
  }
  auto sys = std::make_unique<System>(*platform, *tones);
  if (tuning) sys->player.Tune(tuning->notes);
  outputs.Listen(sys->player, sys->console.screen(), *platform,
                 backend.clock ? &*backend.clock : nullptr);
  return sys;
}

// Runs the program to its end; a closed window or Ctrl+C ends it at once,
// with status 0, like a quit.
int RunToEnd(System& sys, RunOutputs& outputs) {
  try {
    return RunProgram(sys);
  } catch (const QuitRequest&) {
    outputs.NoteStopped();
    return 0;
  } catch (const ConsoleError& error) {
    Complain(error.what());
    return kRunError;
  }
}

// Step 6, write: every output from what the run left, also when it was cut
// short; after a session in the window, the command that renders its
// journal. Returns status, or kRunError when an output could not be written.
int WriteOutputs(RunOutputs& outputs, const System& sys, const Options& options,
                 const char* program, int status) {
  if (!outputs.WriteAll(sys.console.screen())) status = kRunError;
  if (!options.headless) outputs.TellRenderCommand(program);
  return status;
}

}  // namespace
}  // namespace orbit

int main(int argc, char** argv) {
  using namespace orbit;
  std::unique_ptr<ScriptFile> script_file;
  const Command command = ReadCommand(argc, argv, script_file);
  if (command.exit_status) return *command.exit_status;
  const Options& options = command.options;
  try {
    RunPlan plan = Plan(options, std::move(script_file));
    if (options.list_voices) return ListVoices(options);
    if (options.list_tunings) return ListShippedTunings();
    // From here on a stop signal ends the run with its outputs written, and no
    // temporary file is ever left behind by one: none exists yet.
    CatchStopSignals();
    const std::optional<RunTuning> tuning = plan.tuning;
    Sound sound = ChooseSound(options, tuning);
    RunOutputs outputs = OpenOutputs(options, sound, tuning.has_value());
    // Made before the backend and ended after it: its sound callback feeds it.
    const std::unique_ptr<LiveMidiOut> midi_out = StartLiveMidi(options, sound, tuning.has_value());
    const System* running = nullptr;
    auto last_words = [&] {
      if (running == nullptr) return 0;
      outputs.NoteStopped();
      const int status = WriteOutputs(outputs, *running, options, argv[0], 0);
      if (midi_out) midi_out->Close();
      return status;
    };
    Backend backend = BuildBackend(options, std::move(plan), last_words,
                                   options.headless || sound.later() ? nullptr : sound.Voice(),
                                   LateVoice(sound), midi_out.get());
    const std::unique_ptr<System> sys = StartSystem(backend, outputs, tuning);
    running = sys.get();
    const int status = RunToEnd(*sys, outputs);
    return WriteOutputs(outputs, *sys, options, argv[0], status);
  } catch (const ExitStatus& exit) {
    return exit.status;
  } catch (const std::exception& error) {
    Complain(error.what());
    return kRunError;
  }
}
