#include "platform/headless/headless_platform.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>

namespace orbit {
namespace {

struct NamedKey {
  std::string_view name;
  unsigned char code;
  bool extended;  // "\0" + scan code
};

constexpr NamedKey kNamedKeys[] = {
    {"Space", ' ', false},   {"Enter", 13, false}, {"Esc", 27, false}, {"Tab", 9, false},
    {"Backspace", 8, false}, {"F1", 59, true},     {"F2", 60, true},   {"F3", 61, true},
    {"F4", 62, true},        {"F5", 63, true},     {"F6", 64, true},   {"F7", 65, true},
    {"F8", 66, true},        {"F9", 67, true},     {"F10", 68, true},  {"F11", 133, true},
    {"F12", 134, true},      {"Home", 71, true},   {"Up", 72, true},   {"PgUp", 73, true},
    {"Left", 75, true},      {"Right", 77, true},  {"End", 79, true},  {"Down", 80, true},
    {"PgDn", 81, true},      {"Ins", 82, true},    {"Del", 83, true}};

ScriptStep ParseToken(std::string_view token) {
  if (token.size() == 1) return {std::string(token), 0};
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == token) {
      std::string key = named.extended ? std::string(1, '\0') : std::string();
      key.push_back(static_cast<char>(named.code));
      return {key, 0};
    }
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

int64_t RealTimeOfDayMicros() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  return ((static_cast<int64_t>(local.tm_hour) * 60 + local.tm_min) * 60 + local.tm_sec) * 1000000 +
         micros;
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

std::string HeadlessPlatform::PollKey() {
  ++poll_count_;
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
  if (quit_when_done_) throw QuitRequest{};
  return std::string();
}

uint64_t HeadlessPlatform::ElapsedMicros() const {
  return poll_count_ + played_units_ * kUnitNumerator * 1000000 / kUnitDenominator;
}

int64_t HeadlessPlatform::TimeOfDayMicros() {
  constexpr int64_t kMicrosPerDay = 86400LL * 1000000;
  return (start_micros_ + static_cast<int64_t>(ElapsedMicros())) % kMicrosPerDay;
}

void HeadlessPlatform::WaitPlayed(uint64_t end_units) {
  if (end_units > played_units_) played_units_ = end_units;
}

}  // namespace orbit
