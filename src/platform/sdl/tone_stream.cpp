#include "platform/sdl/tone_stream.h"

#include <algorithm>

namespace orbit::sdl {

void ToneStream::Render(int16_t* out, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    if (synth_->remaining_samples() == 0) {
      TimedTone next;
      if (!ring_.Pop(next)) {
        // Dry: silence, and the timeline waits for the next entry.
        std::fill(out + filled, out + count, int16_t{0});
        dry_sample_count_ += count - filled;
        filled = count;
        break;
      }
      synth_->Begin(next.tone, next.start_units);
      // Entries are back to back, so this is where the last one ended; taking
      // it from the entry keeps the count right even for entries of no samples.
      timeline_sample_ = SquareSynth::SampleAtUnits(next.start_units);
      continue;
    }
    const size_t rendered = synth_->Render(out + filled, count - filled);
    filled += rendered;
    timeline_sample_ += rendered;
    if (rendered == 0) break;  // a synthesiser that makes no progress must not hang the device
  }
  if (filled < count) std::fill(out + filled, out + count, int16_t{0});
  device_sample_ += count;
  rendered_timeline_samples_.store(timeline_sample_, std::memory_order_release);
  dry_samples_.store(dry_sample_count_, std::memory_order_release);
  device_samples_.store(device_sample_, std::memory_order_release);
}

}  // namespace orbit::sdl
