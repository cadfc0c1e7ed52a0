// Recorders of what the music player plays: the sound as a WAV file and the
// notes as a CSV log. Both write to a temporary file beside the target and
// rename it when finished, so a failed run leaves no half-written file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "console/music_player.h"
#include "console/tone_renderer.h"

namespace orbit {

// 48 kHz, 16-bit mono WAV of every tone, on the exact sample timeline.
class WavRecorder : public MusicListener {
 public:
  // Throws std::runtime_error naming the path when it cannot be written.
  // The renderer makes the sound at 48 kHz; without one, the square wave.
  explicit WavRecorder(std::string path, std::unique_ptr<ToneRenderer> renderer = nullptr);
  ~WavRecorder() override;  // without Finish, removes the temporary file
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;
  void OnTone(const Tone& tone, uint64_t start_units) override;
  // Completes the file under its name; throws std::runtime_error on failure.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "start_units,note,frequency_hz,sound_units,silence_units", then a line per note or rest.
class NoteLogWriter : public MusicListener {
 public:
  explicit NoteLogWriter(std::string path);  // throws std::runtime_error naming the path
  ~NoteLogWriter() override;                 // without Finish, removes the temporary file
  NoteLogWriter(const NoteLogWriter&) = delete;
  NoteLogWriter& operator=(const NoteLogWriter&) = delete;
  void OnNote(const NoteEvent& note) override;
  // Completes the file under its name; throws std::runtime_error on failure.
  void Finish();

 private:
  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  // A failed write is kept for Finish: OnNote runs inside the player, where
  // an exception would end the run.
  int write_error_ = 0;
};

}  // namespace orbit
