#include "output/run_outputs.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "os/file_names.h"
#include "os/messages.h"
#include "os/module_loader.h"
#include "output/screen_files.h"
#include "output/video_writer_module.h"

namespace orbit {
namespace {

constexpr int kVideoFramesPerSecond = 30;
// How much silence the run's clock lets pass before it is heard: a tenth of
// a frame's worth of samples would be a call per 21 polls.
constexpr uint64_t kHeardBlockSamples = 4096;

}  // namespace

RunOutputs::RunOutputs(const RunOutputPaths& paths, const VoiceSource& voice, MidiVoice midi_voice,
                       bool tuned) {
  if (paths.screenshot) screenshot_ = CheckOutputTarget(*paths.screenshot);
  if (paths.text) text_ = CheckOutputTarget(*paths.text);
  if (paths.record) {
    wav_ = std::make_unique<WavRecorder>(CheckOutputTarget(*paths.record), voice());
  }
  if (paths.notes) {
    note_log_ = std::make_unique<NoteLogWriter>(CheckOutputTarget(*paths.notes), tuned);
  }
  if (paths.midi) {
    midi_ = std::make_unique<MidiFileWriter>(
        CheckOutputTarget(*paths.midi), midi_voice,
        tuned ? MidiPitch::kBentToFrequency : MidiPitch::kNoteKeys);
  }
  if (paths.video) {
    video_writer_ = LoadModule<VideoWriterModuleApi>().open(*paths.video, kVideoFramesPerSecond);
    video_voice_ = voice();
  }
  if (paths.journal) {
    journal_target_ = CheckOutputTarget(*paths.journal);
    journal_file_ = std::make_unique<JournalFile>(*journal_target_);
  }
  journal_options_ = paths.journal_options;
}

JournalingPlatform* RunOutputs::StartJournal(Platform& platform, ToneOutput& tones) {
  if (journal_target_) {
    journal_ = std::make_unique<JournalingPlatform>(platform, tones, journal_file_.get());
    journal_->SetOptions(journal_options_);
  }
  return journal_.get();
}

void RunOutputs::Listen(MusicPlayer& player, const Screen& screen, Platform& platform,
                        const RunClock* clock) {
  platform_ = &platform;
  if (note_log_) player.AddListener(note_log_.get());
  if (wav_) heard_.AddListener(wav_.get());
  if (midi_) heard_.AddListener(midi_.get());
  if (video_writer_ && clock != nullptr) {
    video_ = std::make_unique<VideoRecorder>(screen, *video_writer_, kVideoFramesPerSecond,
                                             std::move(video_voice_));
    heard_.AddListener(video_.get());
  }
  const bool recorded = platform.RecordsTime();
  heard_.set_recorded(recorded);
  if (video_) video_->set_recorded(recorded);
  player.AddListener(&heard_);
  platform.SetTimelineObserver(&heard_);
  if (!video_) return;
  progress_ = std::make_unique<ProgressLine>();
  const double total_polls = static_cast<double>(std::max<uint64_t>(clock->total_polls, 1));
  clock->set_observer([this, polls = clock->polls, total_polls](uint64_t sample) {
    // On a virtual clock the frames follow it, and the silence of a stretch
    // without music is heard a block at a time; a recorded clock tells both.
    if (!platform_->RecordsTime()) {
      video_->OnClock(sample);
      if (sample >= heard_until_ + kHeardBlockSamples) {
        heard_until_ = sample;
        heard_.HeardUntil(sample);
      }
    }
    // A glance at the terminal every 64k polls costs next to nothing.
    const uint64_t done = polls();
    if ((done & 0xFFFF) == 0) {
      progress_->Update(std::min(1.0, static_cast<double>(done) / total_polls));
    }
  });
}

void RunOutputs::NoteStopped() {
  if (journal_) journal_->NoteStopped();
}

bool RunOutputs::WriteAll(const Screen& screen) {
  bool all_written = true;
  auto write = [&](auto&& output) {
    try {
      output();
    } catch (const std::exception& error) {
      Complain(error.what());
      all_written = false;
    }
  };
  if (platform_ != nullptr) {
    // The session's end (and, in a journal, its last time): the outputs of the
    // heard clock end there together.
    const uint64_t end = platform_->EndTimeline();
    heard_.Finish(end, platform_->RecordsTime());
  }
  if (screenshot_) write([&] { WriteScreenshotPng(screen, *screenshot_); });
  if (text_) write([&] { WriteTextDump(screen, *text_); });
  if (wav_) write([&] { wav_->Finish(); });
  if (note_log_) write([&] { note_log_->Finish(); });
  if (midi_) write([&] { midi_->Finish(); });
  if (video_) write([&] { video_->Finish(); });
  if (progress_) progress_->Clear();
  if (journal_) {
    write([&] {
      journal_->Finish();
      journal_file_->Commit();
      journal_written_ = true;
    });
  }
  return all_written;
}

void RunOutputs::TellRenderCommand(const char* program) const {
  if (!journal_written_ || !journal_target_->regular) return;
  // Every name absolute and every word quoted, so that the command renders
  // the session when pasted in any folder; the files the journal names are
  // found from the journal's own folder.
  const std::string journal = AbsoluteName(journal_target_->path);
  std::filesystem::path stem = journal;
  const std::string extension = stem.extension().string();
  if (extension != ".wav" && extension != ".mid" && extension != ".mp4" && extension != ".png") {
    stem.replace_extension();
  }
  const std::string base = stem.string();
  std::fprintf(stderr,
               "orbit-music: the session's journal is in %s; to render it:\n"
               "  %s --headless --keys-file %s --record %s --midi %s --video %s --screenshot %s\n",
               Printable(journal).c_str(), ShellWord(ProgramNameFromAnywhere(program)).c_str(),
               ShellWord(journal).c_str(), ShellWord(base + ".wav").c_str(),
               ShellWord(base + ".mid").c_str(), ShellWord(base + ".mp4").c_str(),
               ShellWord(base + ".png").c_str());
}

}  // namespace orbit
