// The sound side of the SDL backend: the tone queue played on an SDL audio
// device at 48 kHz, mono, 16-bit, timed by the device's own sample clock; or,
// when there is no sound device, the same timeline played silently and timed
// by the steady clock. The program thread queues and waits; SDL's audio
// thread renders (tone_stream.h).
//
// The device's count of samples is the session's clock, the time of the run
// as it was heard: it starts when the device does, and counts the silence the
// device plays when it has run out of tones as well as the tones. Which
// entries came after such a silence, and how long it lasted, the device
// tells (Enqueue, NextDrySpell), so that the recordings hear what it played.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "console/platform.h"
#include "platform/sdl/tone_stream.h"
#include "sound/tone_sink.h"

namespace orbit::sdl {

// Samples per device buffer: about 21 ms, short enough that the waiting
// player stays close to what is heard, long enough not to underrun on a busy
// desktop.
inline constexpr uint16_t kDeviceBufferSamples = 1024;

class ToneDevice {
 public:
  // Opens the default sound device of SDL's audio driver (SDL_AUDIODRIVER
  // chooses another). Without one it warns once on standard error and plays
  // silently by the clock. A sink, when given, hears when each tone sounds
  // (from the callback, or from Enqueue without a device); it must outlive
  // the device.
  explicit ToneDevice(ToneSoundingSink* sink = nullptr,
                      std::unique_ptr<ToneRenderer> renderer = nullptr);
  ~ToneDevice();
  ToneDevice(const ToneDevice&) = delete;
  ToneDevice& operator=(const ToneDevice&) = delete;

  // What Enqueue found about the silence before the entry.
  struct Queued {
    // The device had run dry: the entry follows silence it played.
    bool after_dry = false;
    // How long, when it is known now (without a device); with one,
    // NextDrySpell tells it later, in the order of the entries.
    std::optional<uint64_t> dry_samples;
  };

  // Appends an entry at the end of the timeline. Never blocks.
  Queued Enqueue(const Tone& tone);

  // The silence before the earliest entry that Enqueue found after_dry and
  // whose length it did not know, once the device has told it (0 when the
  // entry came in time after all); false while it has not.
  bool NextDrySpell(uint64_t& samples);

  // The session's clock in samples at 48 kHz: where the device is in what it
  // plays (the start of the buffer it rendered last, plus the time since,
  // never past its end); without a device, the steady clock since it started.
  uint64_t heard_samples() const;

  // The renderer from the next entry that begins on (ToneStream::HandOver);
  // without a sound device it is not needed and goes.
  void HandOver(std::unique_ptr<ToneRenderer> renderer) {
    if (stream_) stream_->HandOver(std::move(renderer));
  }

  // 0 when the timeline has played up to end_units, but for a lead of at
  // most one device buffer that the device still renders in time after the
  // next Enqueue; otherwise how many milliseconds to sleep before asking
  // again (at least 1), and Sleep wakes as soon as the device gets there.
  uint32_t MillisUntilPlayed(uint64_t end_units);

  // Sleeps up to max_ms, or until the device has rendered as far as the last
  // MillisUntilPlayed found missing: true when that ended it, before the
  // limit. A buffer that gets there between the two calls ends it at once.
  // Without such a look since the last wake, the next buffer the device
  // finishes ends it.
  bool Sleep(uint32_t max_ms);

  // An SDL event for this device: a removed device leaves the timeline to the clock.
  void HandleEvent(const SDL_Event& event);

  // True when there is no sound device and the clock times the music.
  bool silent() const { return device_ == 0; }
  uint64_t queued_units() const { return queued_units_; }
  // Samples of silence the device played because the queue was dry.
  uint64_t dry_samples() const { return stream_ ? stream_->dry_samples() : 0; }

 private:
  using Clock = std::chrono::steady_clock;

  static void Callback(void* self, Uint8* bytes, int length);
  // Leaves the device (if any) and goes on by the clock from the timeline
  // position where the device stopped.
  void FallBackToClock(const std::string& reason);
  Clock::time_point ClockTimeOfUnits(uint64_t units) const;
  // The callback: the buffer it has just rendered, from `first` on, at `when`.
  void PublishBuffer(uint64_t first, uint64_t count, Clock::time_point when);

  SDL_AudioDeviceID device_ = 0;
  bool audio_subsystem_ = false;
  uint32_t lead_samples_ = kDeviceBufferSamples;
  ToneSoundingSink* sink_ = nullptr;
  // How long after the callback a buffer is heard: the device plays the one
  // before it first. An estimate; SDL does not tell the hardware's own delay.
  Clock::duration output_latency_{};
  std::unique_ptr<ToneStream> stream_;
  SDL_sem* progress_ = nullptr;
  // Set by a waiter before it sleeps; the callback posts progress_ only then,
  // and only once the timeline has been rendered up to wake_samples_, so that
  // the semaphore never piles up posts while nobody waits and the waiter
  // sleeps through the buffers that bring it nothing.
  std::atomic<bool> waiter_{false};
  std::atomic<uint64_t> wake_samples_{0};
  bool ring_full_warned_ = false;

  uint64_t queued_units_ = 0;  // end of the timeline
  // Clock mode: the steady-clock time of the session's sample 0, and the
  // silence heard before the timeline's end (it grows when the queue has run
  // dry, as a device's does).
  Clock::time_point clock_origin_;
  uint64_t clock_dry_samples_ = 0;

  // The entries pushed (their numbers count from 0) and those that Enqueue
  // found after the device had run dry, waiting for their silence.
  uint64_t pushed_entries_ = 0;
  std::deque<uint64_t> dry_entries_;
  std::optional<DrySpell> held_spell_;  // taken from the device, not yet matched
  // The silences owed when the device was left, in the order of their entries.
  std::deque<uint64_t> owed_spells_;
  // What the callback publishes of the buffer it rendered last, under a
  // sequence count (odd while it writes).
  std::atomic<uint32_t> buffer_sequence_{0};
  std::atomic<uint64_t> buffer_first_{0};
  std::atomic<uint64_t> buffer_count_{0};
  std::atomic<int64_t> buffer_time_ns_{0};
};

// The time that units take: units * 3072 / 1193180 seconds.
std::chrono::nanoseconds DurationOfUnits(uint64_t units);

}  // namespace orbit::sdl
