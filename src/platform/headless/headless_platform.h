// Headless backend: implements Platform and ToneOutput in memory, with no
// window and no sound device. Keys come from a script, one per PollKey call;
// the clock is virtual (1 us per poll plus the duration of every sound), so a
// run is the same every time. Tests, benchmarks and batch renders use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orbit {

// One step of a key script: a key, or a number of polls that find no key.
struct ScriptStep {
  std::string key;  // empty for a pause
  uint32_t empty_polls = 0;
};

// Parses "M +2000 F2 Esc x". Throws std::invalid_argument naming the bad token.
std::vector<ScriptStep> ParseKeyScript(std::string_view script);

// Parses "HH:MM:SS.hh" (the hundredths optional) into microseconds since
// midnight; nullopt when malformed.
std::optional<int64_t> ParseClock(std::string_view text);

// Microseconds since midnight of the real local time of day.
int64_t RealTimeOfDayMicros();

class HeadlessPlatform : public Platform, public ToneOutput {
 public:
  HeadlessPlatform(std::vector<ScriptStep> script, int64_t start_micros);

  void AttachScreen(const Screen& screen) override { screen_ = &screen; }
  // The next key of the script; throws QuitRequest once it is used up.
  std::string PollKey() override;
  void WaitForInput() override {}
  int64_t TimeOfDayMicros() override;

  void Enqueue(const Tone& tone) override { queued_units_ += tone.duration_units; }
  void WaitPlayed(uint64_t end_units) override;

  // When set, running out of keys returns "" forever instead of quitting
  // (for tests that drive routines directly).
  void set_quit_when_done(bool quit) { quit_when_done_ = quit; }
  // Appends more keys to the script.
  void AddKeys(std::string_view script);

  // Called at every poll with the virtual time since the start of the run
  // (polls plus everything played), before the poll's key is handed out; a
  // video recorder follows the run's clock through it. Empty by default.
  void set_clock_observer(std::function<void(uint64_t elapsed_micros)> observer) {
    clock_observer_ = std::move(observer);
  }
  // Polls the whole script takes (a key is one, "+N" is N), for a progress display.
  uint64_t script_polls() const { return script_polls_; }

  uint64_t poll_count() const { return poll_count_; }
  uint64_t played_units() const { return played_units_; }
  const Screen* screen() const { return screen_; }

 private:
  std::vector<ScriptStep> script_;
  size_t next_step_ = 0;
  uint32_t empty_left_ = 0;
  bool quit_when_done_ = true;
  int64_t start_micros_;
  uint64_t poll_count_ = 0;
  uint64_t queued_units_ = 0;
  uint64_t played_units_ = 0;
  const Screen* screen_ = nullptr;
  uint64_t script_polls_ = 0;
  std::function<void(uint64_t)> clock_observer_;

  uint64_t ElapsedMicros() const;
};

}  // namespace orbit
