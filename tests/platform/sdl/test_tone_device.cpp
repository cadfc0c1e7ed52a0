// The tone device on a real SDL audio driver (the disk driver, which plays in
// real time into a file) and its clock-timed fallback without a device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sdl/sdl_audio.h"
#include "sound/square_synth.h"
#include "sound/tone_renderer.h"
#include "sound/tone_sink.h"
#include "tests/platform/sdl/audio_onsets.h"

namespace orbit::sdl {
namespace {

using std::chrono::steady_clock;

// A hang is the fault these guard against, not slowness: far beyond any run.
constexpr auto kHangLimit = std::chrono::seconds(60);

// What WaitPlayed does, without the window.
void WaitPlayed(ToneDevice& device, uint64_t end_units) {
  const auto give_up = steady_clock::now() + kHangLimit;
  while (const uint32_t ms = device.MillisUntilPlayed(end_units)) {
    ASSERT_LT(steady_clock::now(), give_up) << "the device never played up to " << end_units;
    device.Sleep(std::min<uint32_t>(ms, 5));
  }
}

void WaitDry(ToneDevice& device, uint64_t dry_samples) {
  const auto give_up = steady_clock::now() + kHangLimit;
  while (device.dry_samples() < dry_samples) {
    ASSERT_LT(steady_clock::now(), give_up) << "the device stopped calling back";
    device.Sleep(5);
  }
}

class DiskDevice : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "tone_device_" + std::to_string(::getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");  // real time, one buffer's length per buffer
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::vector<int16_t> Written() const {
    std::ifstream file(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
  }

  std::string path_;
};

// Stops the device at the start of each entry that begins at one of the held
// units, until the test lets it go on: the test can then queue the rest of a
// part behind that entry, however long that takes on a busy machine, and read
// the device's counts while they stand still.
class EntryHold {
 public:
  explicit EntryHold(std::vector<uint64_t> held_units) : held_units_(std::move(held_units)) {}

  // The device thread, as the entry begins.
  void Reached(uint64_t start_units) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::find(held_units_.begin(), held_units_.end(), start_units) == held_units_.end()) return;
    held_at_ = start_units;
    changed_.notify_all();
    changed_.wait_for(lock, kHangLimit, [&] { return !held_at_ || open_; });
    held_at_.reset();
  }
  // True once the device stands at the entry that begins at start_units.
  bool WaitHeldAt(uint64_t start_units) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHangLimit, [&] { return held_at_ == start_units; });
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_at_.reset();
    changed_.notify_all();
  }
  // Holds nothing more, so that the device can close whatever the test did.
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  const std::vector<uint64_t> held_units_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<uint64_t> held_at_;
  bool open_ = false;
};

// The square wave, stopping where the hold says.
class HeldSquare final : public ToneRenderer {
 public:
  explicit HeldSquare(EntryHold& hold) : hold_(hold) {}
  void Begin(const Tone& tone, uint64_t start_units) override {
    synth_.Begin(tone, start_units);
    hold_.Reached(start_units);
  }
  size_t Render(int16_t* out, size_t max_samples) override {
    return synth_.Render(out, max_samples);
  }
  uint64_t remaining_samples() const override { return synth_.remaining_samples(); }

 private:
  SquareSynth synth_;
  EntryHold& hold_;
};

TEST_F(DiskDevice, PlaysTheTimelineGaplesslyAndStartsAgainAtOnceAfterRunningDry) {
  const std::vector<Tone> part_a = {{440, 40}, {0, 6}, {262, 43}, {0, 6},
                                    {880, 20}, {0, 3}, {523, 10}, {0, 2}};
  const std::vector<Tone> part_b = {{330, 40}, {0, 10}, {660, 43}, {0, 1}};
  uint64_t part_a_units = 0;
  for (const Tone& tone : part_a) part_a_units += tone.duration_units;
  // The device stands at the first entry of each part while the test queues
  // the rest behind it: so each part plays without a gap, and every entry
  // after the first finds the device with sound.
  EntryHold hold({0, part_a_units});
  std::vector<uint64_t> note_starts_a, note_starts_b;
  uint64_t units = 0;
  // What the device says of the silences it played, in order, and its clock.
  std::vector<uint64_t> told;
  std::vector<bool> after_dry;
  // Its count of silence as each part begins.
  uint64_t dry_before_a = 0;
  uint64_t dry_before_b = 0;
  uint64_t heard_before = 0;
  uint64_t heard_after = 0;
  {
    ToneDevice device(nullptr, std::make_unique<HeldSquare>(hold));
    const struct OpenOnExit {
      EntryHold& hold;
      ~OpenOnExit() { hold.Open(); }
    } open_on_exit{hold};
    ASSERT_FALSE(device.silent()) << "SDL's disk driver did not open";
    auto tell = [&] {
      uint64_t samples = 0;
      while (device.NextDrySpell(samples)) told.push_back(samples);
    };
    auto queue = [&](const std::vector<Tone>& part, std::vector<uint64_t>& note_starts,
                     uint64_t& dry_before) {
      const uint64_t part_start = units;
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i].freq_hz != 0) note_starts.push_back(units);
        after_dry.push_back(device.Enqueue(part[i]).after_dry);
        units += part[i].duration_units;
        if (i != 0) continue;
        ASSERT_TRUE(hold.WaitHeldAt(part_start)) << "the device never began the part";
        dry_before = device.dry_samples();
      }
      hold.Release();
    };
    queue(part_a, note_starts_a, dry_before_a);
    if (HasFatalFailure()) return;
    EXPECT_EQ(device.queued_units(), units);
    WaitPlayed(device, units);
    tell();
    // The lead: the device still has the last buffer or so to render.
    WaitDry(device, device.dry_samples() + 4 * kDeviceBufferSamples);
    heard_before = device.heard_samples();
    queue(part_b, note_starts_b, dry_before_b);
    if (HasFatalFailure()) return;
    WaitPlayed(device, units);
    tell();
    WaitDry(device, device.dry_samples() + 2 * kDeviceBufferSamples);
    tell();  // the last entries, taken within the lead after the wait
    heard_after = device.heard_samples();
  }  // closing the device completes the file

  const std::vector<int16_t> written = Written();
  const std::vector<size_t> onsets = Onsets(written, 100);
  ASSERT_EQ(onsets.size(), note_starts_a.size() + note_starts_b.size());
  // Each part runs dry-to-dry, so it starts at a buffer's first sample; within
  // it every note sits exactly where the unit timeline puts it.
  const size_t offset_a = onsets[0] - SquareSynth::SampleAtUnits(note_starts_a[0]);
  const size_t offset_b =
      onsets[note_starts_a.size()] - SquareSynth::SampleAtUnits(note_starts_b[0]);
  EXPECT_EQ(onsets[0] % kDeviceBufferSamples, 0u);
  EXPECT_EQ(onsets[note_starts_a.size()] % kDeviceBufferSamples, 0u);
  EXPECT_GE(offset_b, offset_a + 3 * kDeviceBufferSamples) << "the dry spell shifts the timeline";
  for (size_t i = 0; i < note_starts_a.size(); ++i) {
    EXPECT_EQ(onsets[i], offset_a + SquareSynth::SampleAtUnits(note_starts_a[i])) << "note " << i;
  }
  for (size_t i = 0; i < note_starts_b.size(); ++i) {
    EXPECT_EQ(onsets[note_starts_a.size() + i],
              offset_b + SquareSynth::SampleAtUnits(note_starts_b[i]))
        << "note " << i << " after the dry spell";
  }
  // Nothing sounds between the parts but the parts themselves.
  const uint64_t end_a = offset_a + SquareSynth::SampleAtUnits(part_a_units);
  for (size_t s = end_a; s < onsets[note_starts_a.size()]; ++s) ASSERT_EQ(written[s], 0) << s;
  // The silence in the file between the parts is the silence the device
  // counted.
  EXPECT_EQ(offset_b - offset_a, dry_before_b - dry_before_a);
  // Before the device's first callback the file holds what SDL wrote while it
  // was still paused (its thread can get there first on a busy machine):
  // whole buffers of silence, before the session's first sample.
  ASSERT_GE(offset_a, dry_before_a);
  const uint64_t lead_in = offset_a - dry_before_a;
  EXPECT_EQ(lead_in % kDeviceBufferSamples, 0u) << lead_in;

  // The first entry of part b found the device dry, and so did part a's
  // unless it came before the device's first look; the rest, queued while the
  // device stood at the first, did not.
  for (size_t i = 1; i < part_a.size(); ++i) EXPECT_FALSE(after_dry[i]) << "entry " << i;
  ASSERT_TRUE(after_dry[part_a.size()]);
  for (size_t i = part_a.size() + 1; i < after_dry.size(); ++i) {
    EXPECT_FALSE(after_dry[i]) << "entry " << i;
  }
  // The silences it told are the ones it played: before each part, all of
  // them (none for a first entry that came in time after all).
  ASSERT_EQ(told.size(), static_cast<size_t>(std::count(after_dry.begin(), after_dry.end(), true)));
  uint64_t silence_a = 0;
  uint64_t silence_b = 0;
  for (size_t i = 0, t = 0; i < after_dry.size(); ++i) {
    if (!after_dry[i]) continue;
    (i < part_a.size() ? silence_a : silence_b) += told[t++];
  }
  EXPECT_EQ(silence_a, dry_before_a);
  EXPECT_EQ(silence_b, offset_b - offset_a);
  // Its clock: where it is in what it plays, counting the silence (the
  // session's samples are the file's after the lead-in).
  EXPECT_GE(heard_before + lead_in, end_a);
  EXPECT_LE(heard_before + lead_in, onsets[note_starts_a.size()]);
  EXPECT_GT(heard_after, heard_before);
  EXPECT_LE(heard_after + lead_in, written.size());
}

// A wait for the music looks (MillisUntilPlayed), then sleeps. The buffer
// that gets it there may come between the two, before the sleeper is
// waiting: the sleep must end at once all the same, not at the next buffer
// or its limit (the next note would be queued a buffer late, and the device
// could run dry). The device stands at the second entry meanwhile, so no
// later buffer can end the sleep instead.
TEST_F(DiskDevice, ASleepEndsWhenTheDeviceGotThereBetweenTheLookAndTheSleep) {
  // Entry a ends on sample 1482: the buffer that renders 0..1023 brings it
  // within the lead of one buffer; the next stands at b, which starts there.
  const uint64_t a_units = 12;
  ASSERT_EQ(SquareSynth::SampleAtUnits(a_units), 1482u);
  // However long the device is held, a sleep this long ends on its own.
  constexpr uint32_t kSleepMs = 2000;
  struct Case {
    const char* name;
    bool release_before_sleep;  // else from another thread, as the sleep may have begun
  };
  for (const Case& c : {Case{"the buffer came before the sleep", true},
                        Case{"the buffer comes while it sleeps", false}}) {
    SCOPED_TRACE(c.name);
    EntryHold hold({0, a_units});
    ToneDevice device(nullptr, std::make_unique<HeldSquare>(hold));
    const struct OpenOnExit {
      EntryHold& hold;
      ~OpenOnExit() { hold.Open(); }
    } open_on_exit{hold};
    ASSERT_FALSE(device.silent()) << "SDL's disk driver did not open";
    device.Enqueue({440, static_cast<uint32_t>(a_units)});
    ASSERT_TRUE(hold.WaitHeldAt(0)) << "the device never began entry a";
    device.Enqueue({262, 40});
    // The look, with nothing of entry a rendered yet.
    ASSERT_GT(device.MillisUntilPlayed(a_units), 0u);
    std::thread releaser;
    if (c.release_before_sleep) {
      hold.Release();
      ASSERT_TRUE(hold.WaitHeldAt(a_units)) << "the device never came to entry b";
    } else {
      releaser = std::thread([&hold] { hold.Release(); });
    }
    EXPECT_TRUE(device.Sleep(kSleepMs)) << "slept through the buffer that got there";
    if (releaser.joinable()) releaser.join();
    EXPECT_EQ(device.MillisUntilPlayed(a_units), 0u);
    ASSERT_TRUE(hold.WaitHeldAt(a_units));
    hold.Open();
  }
}

TEST(ClockTimedToneDevice, WithoutASoundDeviceWarnsOnceAndTimesTheTimelineByTheClock) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  ToneDevice device;
  const std::string warning = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(device.silent());
  EXPECT_EQ(warning.find("orbit-music: no sound device"), 0u) << warning;
  EXPECT_EQ(warning.find('\n'), warning.size() - 1) << "one line: " << warning;

  EXPECT_EQ(device.MillisUntilPlayed(0), 0u);
  // 388800 units are 1001.02 s: the wait is that long, less what has passed.
  device.Enqueue({440, 388000});
  device.Enqueue({0, 800});
  const uint32_t until_end_ms = device.MillisUntilPlayed(388800);
  EXPECT_LE(until_end_ms, 1001018u);
  EXPECT_GT(until_end_ms, 990000u);
  const uint32_t until_first_ms = device.MillisUntilPlayed(388000);
  EXPECT_LT(until_first_ms, until_end_ms);
  EXPECT_GE(until_first_ms, until_end_ms - 2061u);  // 800 units are 2.06 s
  // Nothing was queued beyond the end, so waiting for more ends with it.
  EXPECT_LE(device.MillisUntilPlayed(10000000), until_end_ms);
  EXPECT_EQ(device.dry_samples(), 0u);
}

// Keeps what the device reports, from whichever thread it reports on.
struct SoundingLog final : ToneSoundingSink {
  struct Heard {
    double freq_hz;
    Clock::time_point on;
    Clock::time_point off;
  };
  void OnToneSounding(double freq_hz, Clock::time_point on, Clock::time_point off) override {
    const std::lock_guard<std::mutex> lock(mutex);
    heard.push_back({freq_hz, on, off});
  }
  std::mutex mutex;
  std::vector<Heard> heard;
};

TEST_F(DiskDevice, TellsItsSinkOfEachNoteAsItIsRenderedNotAsItIsQueued) {
  // A rest longer than a buffer leads: the device stands at its start while
  // the notes are queued, so the callbacks that render them all read their
  // clock after the device is let go. (A callback reads its clock before it
  // takes its first entry: without the hold, one that had read it just before
  // the notes came would rightly time the first of them before they were
  // queued.)
  constexpr uint32_t kLeadUnits = 40;
  ASSERT_GT(SquareSynth::SampleAtUnits(kLeadUnits), kDeviceBufferSamples);
  const std::vector<Tone> tones = {{0, kLeadUnits}, {440, 40},  {0, 6}, {262, 43},
                                   {30000, 5},      {880, 200}, {0, 3}};
  EntryHold hold({0});
  SoundingLog log;
  steady_clock::time_point let_go_at;
  {
    ToneDevice device(&log, std::make_unique<HeldSquare>(hold));
    const struct OpenOnExit {
      EntryHold& hold;
      ~OpenOnExit() { hold.Open(); }
    } open_on_exit{hold};
    ASSERT_FALSE(device.silent()) << "SDL's disk driver did not open";
    uint64_t units = 0;
    for (const Tone& tone : tones) {
      device.Enqueue(tone);
      units += tone.duration_units;
      if (units != kLeadUnits) continue;
      ASSERT_TRUE(hold.WaitHeldAt(0)) << "the device never began the lead";
    }
    let_go_at = steady_clock::now();
    hold.Release();
    WaitPlayed(device, units);
    WaitDry(device, device.dry_samples() + 2 * kDeviceBufferSamples);
  }
  ASSERT_EQ(log.heard.size(), 3u) << "rests and a pitch the rate cannot carry are no notes";
  const uint32_t freqs[] = {440, 262, 880};
  uint64_t units = 0;
  size_t note = 0;
  for (const Tone& tone : tones) {
    // The lead began a buffer, so each note lies where the timeline puts it
    // in the buffer that rendered it; its times are counted from that
    // buffer's start.
    const uint64_t in_buffer = SquareSynth::SampleAtUnits(units) % kDeviceBufferSamples;
    const uint64_t length =
        SquareSynth::SampleAtUnits(units + tone.duration_units) - SquareSynth::SampleAtUnits(units);
    units += tone.duration_units;
    if (tone.freq_hz == 0 || tone.freq_hz >= kSampleRateHz / 2) continue;
    const SoundingLog::Heard& heard = log.heard[note];
    EXPECT_EQ(heard.freq_hz, freqs[note]);
    EXPECT_EQ(heard.off - heard.on,
              DurationOfSamples(in_buffer + length) - DurationOfSamples(in_buffer))
        << "note " << note;
    // Heard at the earliest one buffer after the callback that rendered it,
    // which came after the device was let go, later than the notes were queued.
    EXPECT_GE(heard.on,
              let_go_at + DurationOfSamples(kDeviceBufferSamples) + DurationOfSamples(in_buffer))
        << "note " << note;
    ++note;
  }
}

TEST(ClockTimedToneDevice, TellsItsSinkOfEachNoteOnTheClocksTimeline) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SoundingLog log;
  testing::internal::CaptureStderr();
  ToneDevice device(&log);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(device.silent());
  const steady_clock::time_point before = steady_clock::now();
  device.Enqueue({440, 200});
  device.Enqueue({0, 50});
  device.Enqueue({523, 100});
  device.Enqueue({24000, 100});  // silent at 48 kHz
  device.Enqueue({659, 0});      // no length
  ASSERT_EQ(log.heard.size(), 2u);
  EXPECT_EQ(log.heard[0].freq_hz, 440.0);
  EXPECT_EQ(log.heard[1].freq_hz, 523u);
  EXPECT_GE(log.heard[0].on, before);
  const auto at = [&](uint64_t units) {
    return log.heard[0].on +
           std::chrono::duration_cast<steady_clock::duration>(DurationOfUnits(units));
  };
  EXPECT_EQ(log.heard[0].off, at(200));
  EXPECT_EQ(log.heard[1].on, at(250));
  EXPECT_EQ(log.heard[1].off, at(350));
}

TEST(DurationOfUnits, CountsUnitsOf3072Over1193180Seconds) {
  EXPECT_EQ(DurationOfUnits(0).count(), 0);
  EXPECT_EQ(DurationOfUnits(1193180).count(), int64_t{3072} * 1000000000);
  EXPECT_EQ(DurationOfUnits(200).count(), 514926498);  // a quarter note at tempo 120
  // Three days of units, far beyond what a product of 64 bits would carry.
  const uint64_t days = uint64_t{3} * 86400 * 1193180 / 3072;
  EXPECT_NEAR(static_cast<double>(DurationOfUnits(days).count()), 3 * 86400e9, 1e7);
}

}  // namespace
}  // namespace orbit::sdl
