// Headless backend: the machine in memory, with no window and no sound device.
// Tests, benchmarks and batch renders use it.
//
// Implements:
//   [x] Platform::AttachScreen  keeps a pointer to the screen for whoever reads it
//   [x] Platform::PollKey       the next key of a script (key_codes.h names), one per call;
//                               once it is used up no key, and QuitRequest at the first
//                               poll with no key still waiting to be handled
//   [x] Platform::WaitForInput  returns at once
//   [x] Platform::TimeOfDayMicros  virtual: the start, plus 1 us per poll, plus the duration
//                               of everything played, so a run is the same every time
//   [x] ToneOutput::Enqueue, WaitPlayed  a silent timeline that advances the clock
//   [x] QuitRequest on Ctrl+C, SIGTERM, SIGHUP or SIGQUIT (platform/stop_signals.h)
// Does not implement: showing the screen, sound (the recorders in output/ write
// what was played), the real time of day (platform/time_of_day.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"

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

class HeadlessPlatform : public Platform, public ToneOutput {
 public:
  HeadlessPlatform(std::vector<ScriptStep> script, int64_t start_micros);

  void AttachScreen(const Screen& screen) override { screen_ = &screen; }
  // The next key of the script; throws QuitRequest once it is used up.
  std::string PollKey(bool key_waiting) override;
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
