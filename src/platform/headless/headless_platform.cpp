#include "platform/headless/headless_platform.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "console/key_codes.h"
#include "platform/stop_signals.h"

namespace orbit {
namespace {

ScriptStep ParseToken(std::string_view token) {
  // One rule for every byte, as in the window: a printable ASCII character is
  // its own key; the others have names or are no key at all.
  if (token.size() == 1 && token[0] > ' ' && token[0] < 0x7F) return {std::string(token), 0};
  for (const keys::NamedKey& named : keys::kNamedKeys) {
    if (named.name == token) return {named.Key(), 0};
  }
  if (token[0] == '+') {
    uint32_t count = 0;
    const char* first = token.data() + 1;
    const char* last = token.data() + token.size();
    auto [end, error] = std::from_chars(first, last, count);
    if (error == std::errc() && end == last) return {std::string(), count};
  }
  throw std::invalid_argument("bad key in script: \"" + std::string(token) + "\"");
}

}  // namespace

std::vector<ScriptStep> ParseKeyScript(std::string_view script) {
  std::vector<ScriptStep> steps;
  size_t pos = 0;
  while (pos < script.size()) {
    if (script[pos] == ' ' || script[pos] == '\t' || script[pos] == '\n') {
      ++pos;
      continue;
    }
    size_t end = script.find_first_of(" \t\n", pos);
    if (end == std::string_view::npos) end = script.size();
    steps.push_back(ParseToken(script.substr(pos, end - pos)));
    pos = end;
  }
  return steps;
}

std::optional<int64_t> ParseClock(std::string_view text) {
  // HH:MM:SS with an optional .hh
  auto number = [&](size_t at, size_t len, int limit) -> std::optional<int> {
    if (at + len > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    if (value >= limit) return std::nullopt;
    return value;
  };
  if (text.size() != 8 && text.size() != 11) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  auto h = number(0, 2, 24), m = number(3, 2, 60), s = number(6, 2, 60);
  std::optional<int> hundredths = 0;
  if (text.size() == 11) {
    if (text[8] != '.') return std::nullopt;
    hundredths = number(9, 2, 100);
  }
  if (!h || !m || !s || !hundredths) return std::nullopt;
  return ((static_cast<int64_t>(*h) * 60 + *m) * 60 + *s) * 1000000 + *hundredths * 10000;
}

namespace {

uint64_t PollsOf(const ScriptStep& step) {
  return step.key.empty() ? step.empty_polls : 1;
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(std::vector<ScriptStep> script, int64_t start_micros)
    : script_(std::move(script)), start_micros_(start_micros) {
  for (const ScriptStep& step : script_) script_polls_ += PollsOf(step);
}

void HeadlessPlatform::AddKeys(std::string_view script) {
  for (ScriptStep& step : ParseKeyScript(script)) {
    script_polls_ += PollsOf(step);
    script_.push_back(std::move(step));
  }
}

std::string HeadlessPlatform::PollKey(bool key_waiting) {
  ++poll_count_;
  if (StopSignal() != 0) throw QuitRequest{};
  if (clock_observer_) clock_observer_(ElapsedMicros());
  if (empty_left_ > 0) {
    --empty_left_;
    return std::string();
  }
  while (next_step_ < script_.size()) {
    const ScriptStep& step = script_[next_step_++];
    if (!step.key.empty()) return step.key;
    if (step.empty_polls > 0) {
      empty_left_ = step.empty_polls - 1;
      return std::string();
    }
  }
  // Used up: no more keys, and the run ends once the last key has been handled.
  if (quit_when_done_ && !key_waiting) throw QuitRequest{};
  return std::string();
}

uint64_t HeadlessPlatform::ElapsedMicros() const {
  return poll_count_ + UnitsToTicks(played_units_, kMicrosPerSecond);
}

int64_t HeadlessPlatform::TimeOfDayMicros() {
  constexpr int64_t kMicrosPerDay = 86400LL * 1000000;
  return (start_micros_ + static_cast<int64_t>(ElapsedMicros())) % kMicrosPerDay;
}

void HeadlessPlatform::WaitPlayed(uint64_t end_units) {
  if (end_units > played_units_) played_units_ = end_units;
}

}  // namespace orbit
