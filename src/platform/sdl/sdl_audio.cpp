#include "platform/sdl/sdl_audio.h"

#include <algorithm>
#include <cstdio>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include "sound/square_synth.h"

namespace orbit::sdl {
namespace {

uint32_t CeilMillis(std::chrono::nanoseconds duration) {
  const int64_t nanos = duration.count();
  if (nanos <= 0) return 0;
  const int64_t millis = (nanos + 999999) / 1000000;
  return static_cast<uint32_t>(std::min<int64_t>(millis, 1000000));
}

#if defined(__linux__)
// ALSA's library prints a screenful of its own errors when there is no sound
// card (the usual case in a container) before SDL can report one line. Its
// messages go through a handler that can be replaced; SDL loads the library
// by the same name, so it shares this copy and its quiet handler.
void QuietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void QuietenAlsa() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  // Kept loaded for the life of the process, on purpose.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&QuietAlsaHandler);
  }
}
#else
void QuietenAlsa() {}
#endif

// The samples at 48 kHz in a duration, rounded down or up.
uint64_t SamplesIn(std::chrono::steady_clock::duration duration, bool round_up) {
  const auto nanos = static_cast<uint64_t>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count()));
  const uint64_t part = nanos % kNanosPerSecond * kSampleRateHz;
  return nanos / kNanosPerSecond * kSampleRateHz +
         (part + (round_up ? kNanosPerSecond - 1 : 0)) / kNanosPerSecond;
}

}  // namespace

std::chrono::nanoseconds DurationOfUnits(uint64_t units) {
  return std::chrono::nanoseconds(UnitsToTicks(units, kNanosPerSecond));
}

ToneDevice::ToneDevice(ToneSoundingSink* sink, std::unique_ptr<ToneRenderer> renderer)
    : sink_(sink), clock_origin_(Clock::now()) {
  QuietenAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    FallBackToClock(SDL_GetError());
    return;
  }
  audio_subsystem_ = true;
  stream_ = std::make_unique<ToneStream>(std::move(renderer), sink_);
  progress_ = SDL_CreateSemaphore(0);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kSampleRateHz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceBufferSamples;
  want.callback = &ToneDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants, and the
  // callback keeps its exact 48 kHz timeline.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0 || progress_ == nullptr) {
    FallBackToClock(SDL_GetError());
    return;
  }
  lead_samples_ = have.samples;
  output_latency_ = std::chrono::duration_cast<Clock::duration>(DurationOfSamples(have.samples));
  SDL_PauseAudioDevice(device_, 0);
}

ToneDevice::~ToneDevice() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (progress_ != nullptr) SDL_DestroySemaphore(progress_);
  if (audio_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void ToneDevice::FallBackToClock(const std::string& reason) {
  uint64_t heard = 0;
  uint64_t timeline = 0;
  if (device_ != 0) {
    // Waits for a running callback, so that the counts are final.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    heard = stream_->device_samples();
    timeline = stream_->rendered_timeline_samples();
    // The silences owed: what the device told, and for the entries it never
    // took, the silence it was playing before the first of them, none before
    // the rest (the clock plays them on from there).
    uint64_t samples = 0;
    while (NextDrySpell(samples)) owed_spells_.push_back(samples);
    const uint64_t taken = stream_->taken_entries();
    for (; !dry_entries_.empty(); dry_entries_.pop_front()) {
      owed_spells_.push_back(dry_entries_.front() == taken ? stream_->current_dry_samples() : 0);
    }
  }
  // The clock goes on from where the device stopped: the session's sample,
  // and the silence in it.
  clock_origin_ =
      Clock::now() - std::chrono::duration_cast<Clock::duration>(DurationOfSamples(heard));
  clock_dry_samples_ = heard - timeline;
  std::fprintf(stderr, "orbit-music: no sound device (%s); the music plays silently\n",
               reason.empty() ? "unknown reason" : reason.c_str());
}

void ToneDevice::PublishBuffer(uint64_t first, uint64_t count, Clock::time_point when) {
  const uint32_t sequence = buffer_sequence_.load(std::memory_order_relaxed);
  buffer_sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  buffer_first_.store(first, std::memory_order_relaxed);
  buffer_count_.store(count, std::memory_order_relaxed);
  buffer_time_ns_.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count(),
      std::memory_order_relaxed);
  buffer_sequence_.store(sequence + 2, std::memory_order_release);
}

uint64_t ToneDevice::heard_samples() const {
  const Clock::time_point now = Clock::now();
  if (silent()) return now <= clock_origin_ ? 0 : SamplesIn(now - clock_origin_, false);
  uint64_t first = 0;
  uint64_t count = 0;
  int64_t time_ns = 0;
  for (;;) {
    const uint32_t before = buffer_sequence_.load(std::memory_order_acquire);
    first = buffer_first_.load(std::memory_order_relaxed);
    count = buffer_count_.load(std::memory_order_relaxed);
    time_ns = buffer_time_ns_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && buffer_sequence_.load(std::memory_order_relaxed) == before) break;
  }
  const int64_t since_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() -
      time_ns;
  if (count == 0 || since_ns <= 0) return first;
  // Whole samples of the time since, the buffer's length at most.
  return first + std::min(SamplesIn(std::chrono::nanoseconds(since_ns), false), count);
}

void ToneDevice::Callback(void* self, Uint8* bytes, int length) {
  auto* device = static_cast<ToneDevice*>(self);
  auto* samples = reinterpret_cast<int16_t*>(bytes);
  const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
  const Clock::time_point now = Clock::now();
  const uint64_t first = device->stream_->device_samples();
  if (device->sink_ != nullptr) {
    device->stream_->Render(samples, count, now + device->output_latency_);
  } else {
    device->stream_->Render(samples, count);
  }
  device->PublishBuffer(first, count, now);
  // Against the waiter's fence in Sleep: either it sees what was rendered
  // here, or this sees it waiting.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (device->waiter_.load(std::memory_order_relaxed) &&
      device->stream_->rendered_timeline_samples() >=
          device->wake_samples_.load(std::memory_order_relaxed) &&
      device->waiter_.exchange(false, std::memory_order_acq_rel)) {
    SDL_SemPost(device->progress_);
  }
}

ToneDevice::Clock::time_point ToneDevice::ClockTimeOfUnits(uint64_t units) const {
  return clock_origin_ + std::chrono::duration_cast<Clock::duration>(
                             DurationOfUnits(units) + DurationOfSamples(clock_dry_samples_));
}

ToneDevice::Queued ToneDevice::Enqueue(const Tone& tone) {
  const uint64_t start_units = queued_units_;
  queued_units_ += tone.duration_units;
  Queued queued;
  if (silent()) {
    // A timeline that has run out starts again now, as a dry device does,
    // after the silence up to now (to the sample, not before now).
    const Clock::time_point now = Clock::now();
    if (ClockTimeOfUnits(start_units) < now) {
      const uint64_t samples = SamplesIn(now - ClockTimeOfUnits(start_units), true);
      clock_dry_samples_ += samples;
      queued.after_dry = true;
      queued.dry_samples = samples;
    }
    if (sink_ != nullptr && SquareSynth::Sounds(tone.freq_hz) && tone.duration_units != 0) {
      sink_->OnToneSounding(tone.freq_hz, ClockTimeOfUnits(start_units),
                            ClockTimeOfUnits(queued_units_));
    }
    return queued;
  }
  if (!stream_->Push({tone, start_units})) {
    if (!ring_full_warned_) {
      // Only a caller that never waits can fill the ring; the entry is lost,
      // and the timeline skips it, so waits still end.
      std::fprintf(stderr, "orbit-music: the tone queue is full; a tone was dropped\n");
      ring_full_warned_ = true;
    }
    return queued;
  }
  if (stream_->DryAfterPush()) {
    dry_entries_.push_back(pushed_entries_);
    queued.after_dry = true;
  }
  ++pushed_entries_;
  return queued;
}

bool ToneDevice::NextDrySpell(uint64_t& samples) {
  if (silent()) {
    if (owed_spells_.empty()) return false;
    samples = owed_spells_.front();
    owed_spells_.pop_front();
    return true;
  }
  if (dry_entries_.empty()) {
    // Silences before entries that came in time after all: nobody waits for them.
    DrySpell spell;
    while (stream_->TakeDrySpell(spell)) {
    }
    held_spell_.reset();
    return false;
  }
  // Taken before the spells are read: every entry taken by then has its
  // silence among them.
  const uint64_t taken = stream_->taken_entries();
  for (;;) {
    const uint64_t entry = dry_entries_.front();
    if (!held_spell_) {
      DrySpell spell;
      if (stream_->TakeDrySpell(spell)) held_spell_ = spell;
    }
    if (held_spell_ && held_spell_->entry < entry) {
      held_spell_.reset();  // an entry the program did not wait for: it came in time
      continue;
    }
    if (held_spell_ && held_spell_->entry == entry) {
      samples = held_spell_->samples;
      held_spell_.reset();
    } else if (held_spell_ || taken > entry) {
      samples = 0;  // taken with no silence before it
    } else {
      return false;
    }
    dry_entries_.pop_front();
    return true;
  }
}

uint32_t ToneDevice::MillisUntilPlayed(uint64_t end_units) {
  // Waiting for what was never queued would never end.
  end_units = std::min(end_units, queued_units_);
  if (silent()) return CeilMillis(ClockTimeOfUnits(end_units) - Clock::now());
  const uint64_t target = SquareSynth::SampleAtUnits(end_units);
  const uint64_t rendered = stream_->rendered_timeline_samples();
  if (rendered + lead_samples_ >= target) return 0;
  wake_samples_.store(target - lead_samples_, std::memory_order_relaxed);
  const uint64_t missing = target - lead_samples_ - rendered;
  return std::max<uint32_t>(1, CeilMillis(DurationOfSamples(missing)));
}

bool ToneDevice::Sleep(uint32_t max_ms) {
  if (silent()) {
    SDL_Delay(max_ms);
    return false;
  }
  while (SDL_SemTryWait(progress_) == 0) {
  }
  waiter_.store(true, std::memory_order_relaxed);
  // Against the callback's fence: a buffer that got there after the last
  // look, before the flag was up, is seen here and not slept through.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const uint64_t wake_samples = wake_samples_.load(std::memory_order_relaxed);
  bool there = stream_->rendered_timeline_samples() >= wake_samples;
  // A post left over from an earlier sleep can end this one early: it got
  // there only if the device has rendered that far.
  if (!there) {
    there = SDL_SemWaitTimeout(progress_, max_ms) == 0 &&
            stream_->rendered_timeline_samples() >= wake_samples;
  }
  waiter_.store(false, std::memory_order_relaxed);
  // Spent: until the next look, any buffer the device finishes ends a sleep.
  if (there) {
    wake_samples_.store(stream_->rendered_timeline_samples() + 1, std::memory_order_relaxed);
  }
  return there;
}

void ToneDevice::HandleEvent(const SDL_Event& event) {
  if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.iscapture == 0 && device_ != 0 &&
      event.adevice.which == device_) {
    FallBackToClock("the device was removed");
  }
}

}  // namespace orbit::sdl
