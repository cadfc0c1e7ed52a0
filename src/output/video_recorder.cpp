#include "output/video_recorder.h"

#include <algorithm>
#include <cstring>

namespace orbit {
namespace {

// What a viewer sees: in text mode the screen shows black whatever it holds.
bool LooksTheSame(const Screen& a, const Screen& b) {
  const bool a_graphics = a.mode == Screen::kGraphicsMode;
  const bool b_graphics = b.mode == Screen::kGraphicsMode;
  if (a_graphics != b_graphics) return false;
  if (!a_graphics) return true;
  return std::memcmp(&a.palette, &b.palette, sizeof a.palette) == 0 && a.pixels == b.pixels;
}

}  // namespace

VideoRecorder::VideoRecorder(const Screen& screen, MediaSink& sink, int frames_per_second,
                             std::unique_ptr<ToneRenderer> renderer)
    : screen_(screen),
      sink_(sink),
      samples_per_frame_(SamplesPerVideoFrame(frames_per_second)),
      synth_(renderer ? std::move(renderer) : std::make_unique<SquareSynth>(kVideoAudioRateHz)) {}

// The sink runs inside the player: its first failure is kept for Finish, and
// nothing more is sent to it.
void VideoRecorder::Guarded(auto&& action) {
  if (failure_) return;
  try {
    action();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void VideoRecorder::FramesBefore(uint64_t sample) {
  if (frames_ * samples_per_frame_ >= sample) return;
  *shown_ = screen_;
  do {
    sink_.AddFrame(screen_);
    ++frames_;
  } while (frames_ * samples_per_frame_ < sample);
}

void VideoRecorder::Silence(uint64_t count) {
  buffer_.fill(0);
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, buffer_.size()));
    sink_.AddAudio(buffer_.data(), n);
    samples_ += n;
    count -= n;
  }
}

void VideoRecorder::OnTone(const Tone& tone, uint64_t start_units) {
  Guarded([&] {
    const uint64_t start = SquareSynth::SampleAtUnits(start_units) + gap_samples_;
    const uint64_t end_units = start_units + tone.duration_units;
    const uint64_t end = SquareSynth::SampleAtUnits(end_units) + gap_samples_;
    // Only a start before anything was queued (or after a gap) leaves a hole.
    if (samples_ < start) Silence(start - samples_);
    // The screen as it is now is the screen for as long as the tone sounds.
    FramesBefore(end);
    synth_->Begin(tone, start_units);
    while (synth_->remaining_samples() > 0) {
      const size_t n = synth_->Render(buffer_.data(), buffer_.size());
      sink_.AddAudio(buffer_.data(), n);
      samples_ += n;
    }
    tone_end_units_ = std::max(tone_end_units_, end_units);
    stretch_start_micros_ = idle_micros_;
    stretch_frames_ = 0;
  });
}

void VideoRecorder::OnClock(uint64_t elapsed_micros) {
  Guarded([&] {
    // The clock runs on by the tones' length while they play; the rest of it
    // is time without sound.
    const uint64_t music_micros = UnitsToTicks(tone_end_units_, kMicrosPerSecond);
    if (elapsed_micros > music_micros) {
      idle_micros_ = std::max(idle_micros_, elapsed_micros - music_micros);
    }
    const uint64_t whole_frames = (idle_micros_ - stretch_start_micros_) * kVideoAudioRateHz /
                                  (samples_per_frame_ * kMicrosPerSecond);
    if (whole_frames <= stretch_frames_) return;
    const uint64_t added = (whole_frames - stretch_frames_) * samples_per_frame_;
    stretch_frames_ = whole_frames;
    gap_samples_ += added;
    Silence(added);
    FramesBefore(samples_);
  });
}

void VideoRecorder::Finish() {
  if (failure_) std::rethrow_exception(failure_);
  if (frames_ == 0 || !LooksTheSame(*shown_, screen_)) {
    sink_.AddFrame(screen_);
    ++frames_;
  }
  if (samples_ < frames_ * samples_per_frame_) Silence(frames_ * samples_per_frame_ - samples_);
  sink_.Finish();
}

}  // namespace orbit
