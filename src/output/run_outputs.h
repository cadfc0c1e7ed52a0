// The requested outputs of one run: checked and opened before it, fed while
// it plays (the recorders listen to the player, the journal stands between
// the program and the backend), and written at its end, also when it is cut
// short. Each file on its own: one that fails does not cost the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/music_player.h"
#include "console/platform.h"
#include "console/screen.h"
#include "output/heard_timeline.h"
#include "output/media_sink.h"
#include "output/midi_file.h"
#include "output/output_file.h"
#include "output/progress_line.h"
#include "output/recorders.h"
#include "output/video_recorder.h"
#include "session/journal.h"
#include "sound/midi_voice.h"
#include "sound/tone_renderer.h"

namespace orbit {

// Where each requested output goes; nullopt for one not asked for.
struct RunOutputPaths {
  std::optional<std::string> screenshot;  // PNG of the last screen
  std::optional<std::string> text;        // the last screen's text grid
  std::optional<std::string> record;      // WAV
  std::optional<std::string> notes;       // CSV note log
  std::optional<std::string> midi;        // Standard MIDI File
  std::optional<std::string> video;       // MP4, through the video module
  std::optional<std::string> journal;     // the session as a key script
  // The options of the run at the journal's head, as its tokens.
  std::vector<std::string> journal_options;
};

// A renderer of the run's voice for one more place that renders the sound,
// or nullptr for the square tone.
using VoiceSource = std::function<std::unique_ptr<ToneRenderer>()>;

// The clock of a run that keeps its own time (the headless backend's): a
// video follows it while no note plays, and shows how far the run has come.
struct RunClock {
  // Hands observer the time of the run as heard, in samples (the backend's
  // heard_samples), at every poll and at the end of every wait for the music.
  std::function<void(std::function<void(uint64_t heard_sample)> observer)> set_observer;
  std::function<uint64_t()> polls;  // polls so far
  uint64_t total_polls = 0;         // polls the whole run takes
};

// The file of --journal, written as the journal grows. Its temporary file is
// kept when the run is killed or crashes: the next run that writes into its
// folder brings it to light, and it plays the session up to where it was cut.
class JournalFile final : public JournalSink {
 public:
  explicit JournalFile(const OutputTarget& target) : file_(target, IfKilled::kKept) {}
  void Write(std::string_view text) override { file_.Write(text.data(), text.size()); }
  // Throws OutputError naming the path, like every output.
  void Commit() { file_.Commit(); }

 private:
  OutputFile file_;
};

class RunOutputs {
 public:
  // Every target is checked, and the video file created, before anything
  // runs; midi_voice is the instrument the MIDI file selects; tuned: the
  // notes play a tuning's pitches, which the note log gives to four decimals
  // and the MIDI file bends its keys to. Throws OutputError naming a path
  // that cannot be written, and ModuleError or std::runtime_error for a
  // video that cannot be had.
  RunOutputs(const RunOutputPaths& paths, const VoiceSource& voice, MidiVoice midi_voice = {},
             bool tuned = false);

  // With a journal, what the program talks to instead of the backend; else
  // nullptr. Both must outlive this object.
  JournalingPlatform* StartJournal(Platform& platform, ToneOutput& tones);

  // The recorders listen to the player; the WAV, the MIDI file and the video
  // hear it on the heard clock (output/heard_timeline.h) of platform, which
  // is what the program talks to (the journal, or the backend). A video
  // needs the run's own clock: without one (a run on the real clock) no
  // video is recorded.
  void Listen(MusicPlayer& player, const Screen& screen, Platform& platform, const RunClock* clock);

  // The run was stopped (a QuitRequest, or a lost display inside the backend).
  void NoteStopped();

  // Writes every output from what the run left, all of them ending where the
  // session does on the heard clock; a file that fails is complained of on
  // standard error. Returns false if any failed.
  bool WriteAll(const Screen& screen);

  // After a session in the window: tells on standard error the command that
  // renders its journal, with the outputs named after it, that works pasted
  // into a shell in any folder (program: argv[0]). Nothing for a journal that
  // is not a file, or was not written.
  void TellRenderCommand(const char* program) const;

 private:
  Platform* platform_ = nullptr;
  HeardTimeline heard_;
  uint64_t heard_until_ = 0;  // told to heard_ from the run's clock
  std::optional<OutputTarget> screenshot_;
  std::optional<OutputTarget> text_;
  std::unique_ptr<WavRecorder> wav_;
  std::unique_ptr<NoteLogWriter> note_log_;
  std::unique_ptr<MidiFileWriter> midi_;
  std::unique_ptr<MediaSink> video_writer_;
  std::unique_ptr<ToneRenderer> video_voice_;
  std::unique_ptr<VideoRecorder> video_;
  std::unique_ptr<ProgressLine> progress_;
  std::optional<OutputTarget> journal_target_;
  std::vector<std::string> journal_options_;
  std::unique_ptr<JournalFile> journal_file_;
  std::unique_ptr<JournalingPlatform> journal_;
  bool journal_written_ = false;
};

}  // namespace orbit
