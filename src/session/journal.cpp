#include "session/journal.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/file_names.h"
#include "session/key_script.h"

namespace orbit {
namespace {

constexpr size_t kBlockBytes = size_t{1} << 16;
// A block goes to the sink once it holds this much: a journal that survives
// a crash loses at most this much of its end (a second or so of a window
// session with the music off), for some 50 writes a second at most.
constexpr size_t kSinkBlockBytes = size_t{1} << 12;
// Lines stay short enough to read and to edit.
constexpr size_t kLineLength = 78;

// The "+N" steps of polls that found no key: a count past what a step holds
// goes out as several.
template <typename Write>
void ForEachPauseToken(uint64_t polls, Write write) {
  constexpr uint64_t kMaxStep = UINT32_MAX;
  while (polls > 0) {
    const uint64_t count = polls < kMaxStep ? polls : kMaxStep;
    write("+" + std::to_string(count));
    polls -= count;
  }
}

}  // namespace

std::string FileNameForJournal(const std::string& path, const std::string& journal) {
  if (path.empty()) return path;
  const std::filesystem::path file(AbsoluteName(path));
  if (journal == "-" || !file.is_absolute()) return file.string();
  const std::filesystem::path folder = std::filesystem::path(AbsoluteName(journal)).parent_path();
  auto in_folder = folder.begin();
  auto in_file = file.begin();
  while (in_folder != folder.end() && in_file != file.end() && *in_folder == *in_file) {
    ++in_folder;
    ++in_file;
  }
  if (in_folder != folder.end()) return file.string();
  std::filesystem::path below;
  for (; in_file != file.end(); ++in_file) {
    // Below the folder only when it never climbs out of it.
    if (*in_file == "..") return file.string();
    below /= *in_file;
  }
  return below.empty() ? file.string() : below.string();
}

std::string FileNamedInJournal(const std::string& name, const std::string& journal) {
  const std::filesystem::path given(name);
  if (name.empty() || given.is_absolute() || journal == "-") return name;
  const std::filesystem::path folder = std::filesystem::path(journal).parent_path();
  if (folder.empty()) return name;
  const std::filesystem::path beside = folder / given;
  std::error_code error;
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(given, error)) {
    return name;
  }
  return beside.string();
}

JournalingPlatform::JournalingPlatform(Platform& platform, ToneOutput& tones, JournalSink* sink)
    : platform_(platform), tones_(tones), sink_(sink) {
  platform_.SetTimelineObserver(this);
}

void JournalingPlatform::OnDry() {
  if (platform_.RecordsTime()) {
    // Told while the tone is queued: it starts where the music queued ends.
    FlushEmptyPolls();
    AppendTime(DryToken(queued_units_));
  }
  if (observer_ != nullptr) observer_->OnDry();
}

void JournalingPlatform::OnDrySamples(uint64_t samples) {
  if (platform_.RecordsTime()) {
    FlushEmptyPolls();
    AppendTime(SilenceToken(samples));
  }
  if (observer_ != nullptr) observer_->OnDrySamples(samples);
}

void JournalingPlatform::OnShown(uint64_t at_ms, bool in_wait) {
  if (platform_.RecordsTime()) {
    // The clock goes forward only; each time counts from the one before.
    const uint64_t ms = std::max(at_ms, shown_ms_);
    FlushEmptyPolls();
    // A pause past what a token holds (49 days) goes out as several.
    do {
      const auto step = static_cast<uint32_t>(std::min<uint64_t>(ms - shown_ms_, UINT32_MAX));
      AppendTime(ShownToken(step, in_wait));
      shown_ms_ += step;
    } while (shown_ms_ < ms);
  }
  if (observer_ != nullptr) observer_->OnShown(at_ms, in_wait);
}

void JournalingPlatform::SettleQuietPolls() {
  empty_polls_ += taken_quiet_polls_ - quiet_polls_;
  platform_.GiveBackQuietPolls(quiet_polls_);
  taken_quiet_polls_ = 0;
  quiet_polls_ = 0;
}

Key JournalingPlatform::NextKey(bool key_waiting) {
  SettleQuietPolls();
  const Key key = platform_.PollKey(key_waiting);
  if (key.empty()) [[likely]] {
    ++empty_polls_;
    taken_quiet_polls_ = platform_.TakeQuietPolls();
    quiet_polls_ = taken_quiet_polls_;
  } else {
    NoteKey(key);
  }
  return key;
}

int64_t JournalingPlatform::TimeOfDayMicros() {
  SettleQuietPolls();
  const int64_t micros = platform_.TimeOfDayMicros();
  // The playback's clock runs on by itself from the latest reading written:
  // a reading in the hundredth it arrives at needs no token, and one in
  // another hundredth a short one that moves it there.
  clock_.CountPolls(polls_written_ + empty_polls_ - clock_.polls());
  // A playback on the session's clock (from its first time step) counts its
  // polls as no time.
  if (timed_) clock_.StopCountingPolls();
  if (!clock_started_) {
    clock_started_ = true;
    FlushEmptyPolls();
    Append(ClockToken(micros));
    clock_.Set(micros);
    return micros;
  }
  const int64_t shift = HundredthsBetween(clock_.Reading(), micros);
  if (shift != 0) {
    FlushEmptyPolls();
    Append(ClockShiftToken(shift));
    clock_.Set(clock_.Shifted(shift));
  }
  return micros;
}

void JournalingPlatform::WaitPlayed(uint64_t end_units) {
  SettleQuietPolls();
  const uint64_t polls = polls_written_ + empty_polls_;
  if (polls != polls_at_last_wait_) {
    polls_at_last_wait_ = polls;
    waits_since_poll_ = 0;
  }
  ++waits_since_poll_;
  // Left set when the wait ends the run.
  in_wait_ = true;
  tones_.WaitPlayed(end_units);
  in_wait_ = false;
  clock_.CountPlayed(end_units);
}

void JournalingPlatform::NoteStopped() {
  // Outside a wait for the music the run stopped in a poll, or in a wait for
  // input, which plays back the same: nothing happens between it and the
  // next poll.
  SettleQuietPolls();
  NoteStop(StopWait());
}

std::string JournalingPlatform::Text() const {
  std::string text;
  size_t size = 0;
  for (const std::string& block : blocks_) size += block.size();
  text.reserve(size + 24);
  for (const std::string& option : options_) text += option + '\n';
  const size_t head = text.size();
  for (const std::string& block : blocks_) text += block;
  bool spaced = line_length_ > 0;
  ForEachPauseToken(EmptyPolls(), [&](const std::string& token) {
    if (spaced) text += ' ';
    text += token;
    spaced = true;
  });
  if (text.size() > head) text += '\n';
  return text;
}

std::string JournalingPlatform::TextStoppedHere() const {
  std::string text = Text();
  if (stopped_) return text;
  // The stop goes on the last line of tokens; Text ends every line.
  if (!blocks_.empty() || EmptyPolls() > 0) text.back() = ' ';
  return text + StopToken(StopWait()) + "\n";
}

std::string JournalingPlatform::StopToken(uint32_t wait) {
  return wait == 0 ? std::string("Stop") : "Stop:" + std::to_string(wait);
}

void JournalingPlatform::Finish() {
  if (sink_ == nullptr) return;
  std::string tail = Text();
  if (tail.empty() && sunk_body_bytes_ > 0) tail = "\n";
  blocks_.clear();
  options_.clear();
  sink_->Write(tail);
  sink_ = nullptr;
}

void JournalingPlatform::NoteKey(Key key) {
  FlushEmptyPolls();
  Append(KeyToken(key.Text()));
  ++polls_written_;
}

void JournalingPlatform::NoteStop(uint32_t wait) {
  if (stopped_) return;
  stopped_ = true;
  FlushEmptyPolls();
  Append(StopToken(wait));
}

void JournalingPlatform::FlushEmptyPolls() {
  ForEachPauseToken(empty_polls_, [&](const std::string& token) { Append(token); });
  polls_written_ += empty_polls_;
  empty_polls_ = 0;
}

void JournalingPlatform::AppendTime(std::string_view token) {
  timed_ = true;
  Append(token);
}

void JournalingPlatform::Append(std::string_view token) {
  const bool new_line = line_length_ > 0 && line_length_ + 1 + token.size() > kLineLength;
  const size_t needed = token.size() + 1;
  if (blocks_.empty() || blocks_.back().size() + needed > kBlockBytes) {
    blocks_.emplace_back().reserve(kBlockBytes);
  }
  std::string& block = blocks_.back();
  if (new_line) {
    block += '\n';
    line_length_ = 0;
  } else if (line_length_ > 0) {
    block += ' ';
    ++line_length_;
  }
  block += token;
  line_length_ += token.size();
  // Whole tokens only: a journal cut after a block ends in a complete token.
  if (sink_ != nullptr && block.size() >= kSinkBlockBytes) {
    // The head first, once.
    std::string head;
    for (const std::string& option : options_) head += option + '\n';
    options_.clear();
    if (!head.empty()) sink_->Write(head);
    sink_->Write(block);
    sunk_body_bytes_ += block.size();
    block.clear();
  }
}

}  // namespace orbit
