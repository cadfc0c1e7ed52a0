#include "main/recorders.h"

#include <sndfile.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "console/square_synth.h"
#include "main/outputs.h"

namespace orbit {
namespace {

// errno after a failed stdio call, never 0, so that the failure is not lost.
int LastError() {
  return errno != 0 ? errno : EIO;
}

[[noreturn]] void FailOn(const std::string& path, const std::string& reason) {
  throw std::runtime_error("cannot write \"" + path + "\": " + reason);
}

// Moves a finished temporary file to its name, or removes it and throws.
void RenameInto(const std::string& temp_path, const std::string& path) {
  if (std::rename(temp_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp_path.c_str());
    FailOn(path, std::strerror(error));
  }
}

constexpr const char* kNoteLogHeader = "start_units,note,frequency_hz,sound_units,silence_units\n";

}  // namespace

struct WavRecorder::Impl {
  std::string path;
  std::string temp_path;
  SNDFILE* file = nullptr;
  std::unique_ptr<ToneRenderer> synth;
  uint64_t written_samples = 0;
  std::string write_error;  // the first failure, reported by Finish
  std::array<int16_t, 4096> buffer{};

  void Write(size_t count) {
    if (!write_error.empty()) return;
    if (sf_write_short(file, buffer.data(), static_cast<sf_count_t>(count)) !=
        static_cast<sf_count_t>(count)) {
      write_error = sf_strerror(file);
      return;
    }
    written_samples += count;
  }
};

WavRecorder::WavRecorder(std::string path, std::unique_ptr<ToneRenderer> renderer)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->synth = renderer ? std::move(renderer) : std::make_unique<SquareSynth>(kSampleRateHz);
  impl_->temp_path = TemporaryPathFor(impl_->path);
  SF_INFO info{};
  info.samplerate = static_cast<int>(kSampleRateHz);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  impl_->file = sf_open(impl_->temp_path.c_str(), SFM_WRITE, &info);
  if (impl_->file == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    std::remove(impl_->temp_path.c_str());
    FailOn(impl_->path, reason);
  }
}

WavRecorder::~WavRecorder() {
  if (impl_->file == nullptr) return;
  sf_close(impl_->file);
  std::remove(impl_->temp_path.c_str());
}

void WavRecorder::OnTone(const Tone& tone, uint64_t start_units) {
  Impl& impl = *impl_;
  if (impl.file == nullptr) return;
  // A gap in the timeline is silence, so every later entry still starts on
  // the sample of its own start unit.
  const uint64_t first_sample = SquareSynth::SampleAtUnits(start_units);
  while (impl.write_error.empty() && impl.written_samples < first_sample) {
    const uint64_t gap = first_sample - impl.written_samples;
    const size_t count = gap < impl.buffer.size() ? static_cast<size_t>(gap) : impl.buffer.size();
    impl.buffer.fill(0);
    impl.Write(count);
  }
  impl.synth->Begin(tone, start_units);
  while (impl.write_error.empty() && impl.synth->remaining_samples() > 0) {
    impl.Write(impl.synth->Render(impl.buffer.data(), impl.buffer.size()));
  }
}

void WavRecorder::Finish() {
  Impl& impl = *impl_;
  if (impl.file == nullptr) return;
  // Closing writes the final sizes into the header.
  const int close_error = sf_close(impl.file);
  impl.file = nullptr;
  if (!impl.write_error.empty() || close_error != 0) {
    std::remove(impl.temp_path.c_str());
    FailOn(impl.path, impl.write_error.empty() ? sf_error_number(close_error) : impl.write_error);
  }
  RenameInto(impl.temp_path, impl.path);
}

NoteLogWriter::NoteLogWriter(std::string path)
    : path_(std::move(path)), temp_path_(TemporaryPathFor(path_)) {
  file_ = std::fopen(temp_path_.c_str(), "wb");
  if (file_ == nullptr) FailOn(path_, std::strerror(errno));
  if (std::fputs(kNoteLogHeader, file_) == EOF) write_error_ = LastError();
}

NoteLogWriter::~NoteLogWriter() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  std::remove(temp_path_.c_str());
}

void NoteLogWriter::OnNote(const NoteEvent& note) {
  if (file_ == nullptr || write_error_ != 0) return;
  if (std::fprintf(file_, "%" PRIu64 ",%d,%" PRIu32 ",%" PRIu32 ",%" PRIu32 "\n", note.start_units,
                   static_cast<int>(note.note), note.freq_hz, note.sound_units,
                   note.silence_units) < 0) {
    write_error_ = LastError();
  }
}

void NoteLogWriter::Finish() {
  if (file_ == nullptr) return;
  int error = write_error_;
  if (std::fflush(file_) != 0 && error == 0) error = LastError();
  if (std::fclose(file_) != 0 && error == 0) error = LastError();
  file_ = nullptr;
  if (error != 0) {
    std::remove(temp_path_.c_str());
    FailOn(path_, std::strerror(error));
  }
  RenameInto(temp_path_, path_);
}

}  // namespace orbit
