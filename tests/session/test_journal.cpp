// The journal of a run played back on the headless backend: the same notes,
// the same screen, the same settings, and the same journal again, however the
// run ended. The machine recorded is unlike the headless one: its clock jumps
// about and it stops the run inside a wait for the music, as a window does
// when it is closed while a note sounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "main/program.h"
#include "output/heard_sound.h"
#include "output/heard_timeline.h"
#include "platform/headless/headless_platform.h"
#include "session/journal.h"
#include "session/key_script.h"
#include "session/script_clock.h"
#include "system/system.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

// Keys at chosen polls (counted from 1), a clock that jumps by an irregular
// number of microseconds at each reading, and a stop after a chosen poll: at
// the next poll or wait for input (stop_in_wait 0), or in that wait for the
// music after it. With a sound device, it tells the session's clock as a
// window does: a picture shown now and then at a poll and in a wait for the
// music, tones that find the device dry, the length of that silence told at
// once or some calls later, and the end.
class WindowLikeMachine : public Platform, public ToneOutput {
 public:
  enum class Ending { kQuitRequest, kCutShort };

  std::map<uint64_t, std::string> keys;
  uint64_t stop_after_poll = UINT64_MAX;
  uint32_t stop_in_wait = 0;
  Ending ending = Ending::kQuitRequest;
  bool sound_device = false;
  // For kCutShort: what the backend calls before the process would end.
  std::function<void()> last_words;

  void AttachScreen(const Screen&) override { Show(false); }
  Key NextKey(bool) override {
    // A stop meant for a wait that never came ends the run at the next poll.
    if (StopsNow(0) || polls_ > stop_after_poll) Stop();
    ++polls_;
    waits_ = 0;
    TellTime(polls_ % 37 == 0, false);
    const auto key = keys.find(polls_);
    return key == keys.end() ? Key() : Key::FromText(key->second);
  }
  void WaitForInput() override {
    if (StopsNow(0)) Stop();
    TellTime(true, false);
  }
  int64_t TimeOfDayMicros() override {
    clock_ = (clock_ * 48271 + 987654321) % kMicrosPerDay;
    return clock_;
  }
  void Enqueue(const Tone&) override {
    if (!sound_device || timeline_ == nullptr || ++tones_ % 5 != 0) return;
    timeline_->OnDry();
    owed_.push_back((tones_ * 7919) % 50000);
    // Known at once, as with no device: told after those owed before it.
    if (tones_ % 3 == 0) TellOwed(owed_.size());
  }
  void WaitPlayed(uint64_t) override {
    ++waits_;
    if (StopsNow(waits_)) Stop();
    TellTime(waits_ % 2 == 0, true);
  }
  void SetTimelineObserver(TimelineObserver* observer) override { timeline_ = observer; }
  bool RecordsTime() const override { return sound_device; }
  uint64_t EndTimeline() override {
    if (!sound_device) return 0;
    // A silence still owed at the end is one the device never saw the end of.
    if (!owed_.empty()) owed_.pop_back();
    TellTime(true, false);
    return ms_ * 48;
  }

 private:
  // Some calls tell the silences owed, in turn; some show the screen.
  void TellTime(bool show, bool in_wait) {
    if (!sound_device || timeline_ == nullptr) return;
    ms_ += 1 + (polls_ * 13 + waits_) % 40;
    if ((polls_ + waits_) % 3 == 0) TellOwed(1);
    if (show) timeline_->OnShown(ms_, in_wait);
  }
  void TellOwed(size_t count) {
    for (; count > 0 && !owed_.empty(); --count) {
      timeline_->OnDrySamples(owed_.front());
      owed_.pop_front();
    }
  }
  void Show(bool in_wait) {
    if (sound_device && timeline_ != nullptr) timeline_->OnShown(ms_, in_wait);
  }

  TimelineObserver* timeline_ = nullptr;
  uint64_t ms_ = 3;
  uint64_t tones_ = 0;
  std::deque<uint64_t> owed_;

  bool StopsNow(uint32_t wait) const { return polls_ == stop_after_poll && stop_in_wait == wait; }
  void Stop() {
    if (ending == Ending::kCutShort) last_words();
    throw QuitRequest{};
  }

  uint64_t polls_ = 0;
  uint32_t waits_ = 0;
  int64_t clock_ = 37LL * 3600 * 1000000 % kMicrosPerDay + 123457;
};

struct NoteLog : MusicListener {
  void OnNote(const NoteEvent& note) override {
    char line[96];
    std::snprintf(line, sizeof line, "%llu,%d,%.4f,%u,%u\n",
                  static_cast<unsigned long long>(note.start_units), note.note, note.freq_hz,
                  note.sound_units, note.silence_units);
    text += line;
  }
  std::string text;
};

// What the outputs of the heard clock hear, one line each, and the sound as
// the WAV recorder renders it.
struct HeardLog : HeardListener {
  void OnHeardTone(const Tone& tone, uint64_t start_units, uint64_t start_sample) override {
    text += "tone " + std::to_string(tone.duration_units) + " " + std::to_string(start_units) +
            " " + std::to_string(start_sample) + "\n";
    sound.Place(tone, start_units, start_sample);
  }
  void OnHeardUntil(uint64_t sample) override {
    sound.RenderUntil(sample, [this](const int16_t* samples, size_t count) {
      rendered.insert(rendered.end(), samples, samples + count);
    });
  }
  HeardSound sound;
  std::vector<int16_t> rendered;
  void OnHeardNote(const NoteEvent& note, HeardTime on, HeardTime off) override {
    text += "note " + std::to_string(note.note) + " " + Moment(on) + " " + Moment(off) + "\n";
  }
  void OnHeardTempo(int tempo, HeardTime at) override {
    text += "tempo " + std::to_string(tempo) + " " + Moment(at) + "\n";
  }
  void OnShown(uint64_t sample) override { text += "shown " + std::to_string(sample) + "\n"; }
  void OnHeardEnd(HeardTime end) override { text += "end " + Moment(end) + "\n"; }
  static std::string Moment(HeardTime at) {
    return std::to_string(at.units) + "+" + std::to_string(at.dry_samples);
  }
  std::string text;
};

struct JournaledRun {
  std::string notes;
  std::string heard;
  std::vector<int16_t> sound;
  bool recorded = false;
  std::unique_ptr<Screen> screen;
  std::string journal;
  bool quit = false;
  int16_t map = 0, symmetry = 0, tempo = 0, scale = 0;
};

// The program from its start on platform, with a journal between them.
// setup may take the journal's text itself (into run.journal); otherwise it
// is taken when the run has ended.
// end ends the session's clock (once), as the program does before it writes
// its outputs.
JournaledRun RunJournaled(
    Platform& platform, ToneOutput& tones,
    std::function<void(JournalingPlatform&, JournaledRun&, std::function<void()> end)> setup =
        nullptr) {
  JournaledRun run;
  JournalingPlatform journal(platform, tones);
  auto sys = std::make_unique<System>(journal, journal);
  NoteLog log;
  sys->player.AddListener(&log);
  // The outputs hear the run on the session's clock, as the program's do.
  HeardTimeline heard;
  HeardLog heard_log;
  heard.AddListener(&heard_log);
  heard.set_recorded(journal.RecordsTime());
  sys->player.AddListener(&heard);
  journal.SetTimelineObserver(&heard);
  bool ended = false;
  auto end = [&] {
    if (ended) return;
    ended = true;
    const uint64_t end_sample = journal.EndTimeline();
    heard.Finish(end_sample, journal.RecordsTime());
  };
  if (setup) setup(journal, run, end);
  try {
    RunProgram(*sys);
  } catch (const QuitRequest&) {
    journal.NoteStopped();
    run.quit = true;
  }
  end();
  run.notes = log.text;
  run.heard = heard_log.text;
  run.sound = heard_log.rendered;
  run.recorded = journal.RecordsTime();
  run.screen = std::make_unique<Screen>(sys->console.screen());
  if (run.journal.empty()) run.journal = journal.Text();
  const Settings& s = sys->settings;
  run.map = s.mapNumber;
  run.symmetry = s.symmetry;
  run.tempo = s.tempo;
  run.scale = s.scaleIndex;
  return run;
}

JournaledRun Replay(const std::string& journal) {
  HeadlessPlatform headless(ParseKeyScript(journal, KeyScriptSource::kFile), 0);
  return RunJournaled(headless, headless);
}

void ExpectSameRun(const JournaledRun& live, const JournaledRun& replay) {
  EXPECT_EQ(replay.quit, live.quit);
  EXPECT_EQ(replay.notes, live.notes);
  // On the recorded clock of a sound device, the outputs hear the same; a
  // machine without one keeps no time of its own, which its playback's
  // virtual clock does.
  if (live.recorded) {
    EXPECT_EQ(replay.heard, live.heard) << "the outputs hear it otherwise";
    EXPECT_TRUE(replay.sound == live.sound) << "the sound differs";
  }
  EXPECT_TRUE(replay.screen->pixels == live.screen->pixels) << "the pixels differ";
  EXPECT_TRUE(replay.screen->text == live.screen->text) << "the text differs";
  EXPECT_EQ(replay.screen->mode, live.screen->mode);
  EXPECT_EQ(replay.map, live.map);
  EXPECT_EQ(replay.symmetry, live.symmetry);
  EXPECT_EQ(replay.tempo, live.tempo);
  EXPECT_EQ(replay.scale, live.scale);
  // Played back and journaled again, the run writes the same journal.
  EXPECT_EQ(replay.journal, live.journal);
}

// A session: music on, maps, symmetries, tempo, scale, improvising, a new
// orbit, the key # and a key with neither character nor name.
std::map<uint64_t, std::string> SessionKeys() {
  return {{3, "m"},
          {40, keys::Extended(keys::kF3)},
          {70, "@"},
          {95, keys::Extended(keys::kHome)},
          {120, "#"},
          {150, keys::Extended(keys::kRight)},
          {180, "i"},
          {210, " "},
          {240, keys::Extended(keys::kF2)},
          {260, "5"},
          {290, "\x07"},
          {310, "s"},
          {330, keys::Extended(keys::kEnd)}};
}

TEST(Journal, ARunPlaysBackExactlyHoweverItEnded) {
  using Ending = WindowLikeMachine::Ending;
  const struct {
    const char* name;
    uint64_t stop_after_poll;
    uint32_t stop_in_wait;
    Ending ending;
    std::map<uint64_t, std::string> more_keys;
    const char* last_token;
  } cases[] = {
      {"closed in a note", 400, 2, Ending::kQuitRequest, {}, "Stop:2"},
      {"closed in the first wait", 401, 1, Ending::kQuitRequest, {}, "Stop:1"},
      {"closed at a poll", 400, 0, Ending::kQuitRequest, {}, "Stop"},
      {"display lost in a note", 400, 2, Ending::kCutShort, {}, "Stop:2"},
      {"display lost at a poll", 400, 0, Ending::kCutShort, {}, "Stop"},
      {"ended by its keys", UINT64_MAX, 0, Ending::kQuitRequest, {{400, "q"}, {420, "x"}}, "x"},
      {"closed waiting for the last key", 410, 0, Ending::kQuitRequest, {{400, "q"}}, "Stop"},
      {"stopped in music off", 80, 0, Ending::kQuitRequest, {{5, "m"}}, "Stop"},
  };
  int dry_told = 0;
  int silence_told = 0;
  for (const auto& c : cases) {
    for (const bool sound_device : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (sound_device ? ", with a sound device" : ""));
      WindowLikeMachine machine;
      machine.keys = SessionKeys();
      for (const auto& [poll, key] : c.more_keys) machine.keys[poll] = key;
      machine.stop_after_poll = c.stop_after_poll;
      machine.stop_in_wait = c.stop_in_wait;
      machine.ending = c.ending;
      machine.sound_device = sound_device;
      const JournaledRun live = RunJournaled(
          machine, machine,
          [&](JournalingPlatform& journal, JournaledRun& run, std::function<void()> end) {
            // As the program entry does when the display is lost: note the
            // end and write the journal, then the process ends.
            machine.last_words = [&journal, &run, end] {
              journal.NoteStopped();
              end();
              run.journal = journal.Text();
            };
          });
      const std::string& text = live.journal;
      // With a sound device, the session's end comes after the stop.
      const size_t last_at = text.rfind(c.last_token);
      ASSERT_NE(last_at, std::string::npos) << text;
      const std::string after = text.substr(last_at + std::string(c.last_token).size());
      if (sound_device) {
        // Silences told at the end, and the session's last time.
        const size_t end_at = after.rfind(" >");
        ASSERT_NE(end_at, std::string::npos) << text;
        EXPECT_EQ(after.find_first_not_of("0123456789", end_at + 2), after.size() - 1) << text;
        for (size_t at = after.find(' '); at < end_at; at = after.find(' ', at + 1)) {
          EXPECT_EQ(after.substr(at, 9), " Silence:") << text;
        }
        EXPECT_EQ(text.substr(0, 2), ">3") << "the session's clock comes first";
        dry_told += text.find(" Dry:") != std::string::npos;
        silence_told += text.find(" Silence:") != std::string::npos;
        EXPECT_NE(text.find(" ~"), std::string::npos);
      } else {
        EXPECT_EQ(after, "\n");
        EXPECT_EQ(text.front(), '@') << "the first reading of the clock comes first";
        EXPECT_EQ(text.find_first_of(">~"), std::string::npos) << "no time of its own to record";
      }
      EXPECT_TRUE(text[last_at - 1] == ' ' || text[last_at - 1] == '\n');
      ExpectSameRun(live, Replay(text));
      // Ending where the keys leave the run is no stop at all.
      EXPECT_EQ(live.quit, c.stop_after_poll != UINT64_MAX);
    }
  }
  // The runs with music wrote silences of the device.
  EXPECT_GE(dry_told, 7);
  EXPECT_GE(silence_told, 7);
}

TEST(Journal, WritesRunsOfEmptyPollsKeysClockReadingsAndTheStop) {
  // The clock step stands for a machine whose clock jumps ahead.
  HeadlessPlatform headless(ParseKeyScript("+3 M +2 Hash @00:00:01.234567 Space +1 F2 +4"), 0);
  headless.set_quit_when_done(false);
  JournalingPlatform journal(headless, headless);
  EXPECT_EQ(journal.Text(), "");
  for (int i = 0; i < 3; ++i) journal.PollKey(false);
  EXPECT_EQ(journal.Text(), "+3\n");
  EXPECT_EQ(journal.PollKey(false), Key::Character('M'));
  journal.PollKey(false);
  EXPECT_EQ(journal.TimeOfDayMicros(), 5);  // five polls on a clock from midnight
  journal.PollKey(false);
  journal.PollKey(false);
  journal.PollKey(false);
  // The playback's clock would read 8 us: the hundredth 1.23 s is 123 after it.
  EXPECT_EQ(journal.TimeOfDayMicros(), 1234567);
  // As the playback's clock has it from there on: no token.
  EXPECT_EQ(journal.TimeOfDayMicros(), 1234567);
  for (int i = 0; i < 8; ++i) journal.PollKey(false);
  journal.WaitPlayed(10);
  journal.WaitPlayed(20);
  // Eight polls and 20 units of music later (51492 us), in the hundredth that
  // the playback's clock reaches from 1.23 s: no token either.
  EXPECT_EQ(journal.TimeOfDayMicros(), 1234567 + 8 + 51492);
  journal.NoteStopped();
  journal.NoteStopped();  // once
  EXPECT_EQ(journal.Text(), "+3 M +1 @00:00:00.000005 +1 Hash Space @+123 +1 F2 +6 Stop\n");
}

TEST(Journal, OpensWithTheRunsOptionsEachOnALine) {
  HeadlessPlatform headless(ParseKeyScript("M +2"), 0);
  headless.set_quit_when_done(false);
  JournalingPlatform journal(headless, headless);
  journal.SetOptions({"--voice=marimba", "--soundfont=/usr/share/sounds/sf2/default-GM.sf2"});
  EXPECT_EQ(journal.Text(), "--voice=marimba\n--soundfont=/usr/share/sounds/sf2/default-GM.sf2\n");
  for (int i = 0; i < 3; ++i) journal.PollKey(false);
  journal.NoteStopped();
  const std::string text = journal.Text();
  EXPECT_EQ(text, "--voice=marimba\n--soundfont=/usr/share/sounds/sf2/default-GM.sf2\nM +2 Stop\n");
  std::vector<ScriptOption> options;
  EXPECT_EQ(ParseKeyScript(text, KeyScriptSource::kFile, &options).size(), 3u);
  EXPECT_EQ(options.size(), 2u);
}

// A machine that finds no key and whose clock reads the given times in turn.
struct ReadingsMachine : Platform, ToneOutput {
  std::vector<int64_t> readings;
  size_t next = 0;
  void AttachScreen(const Screen&) override {}
  Key NextKey(bool) override { return Key(); }
  void WaitForInput() override {}
  int64_t TimeOfDayMicros() override { return readings.at(next++); }
  void Enqueue(const Tone&) override {}
  void WaitPlayed(uint64_t) override {}
};

TEST(Journal, WritesAReadingOnlyWhereThePlaybacksClockWouldGiveAnotherHundredth) {
  // Readings one poll apart; the playback's clock goes on from the first at
  // 1 us a poll, and from each reading written at the start of its hundredth.
  const int64_t kNoon = 12LL * 3600 * 1000000;
  const struct {
    const char* name;
    std::vector<int64_t> readings;
    const char* journal;
  } cases[] = {
      {"slower than the playback", {kNoon, kNoon, kNoon, kNoon}, "@12:00:00.000000 +3\n"},
      {"within the hundredth", {kNoon + 1000, kNoon + 5000, kNoon + 9999}, "@12:00:00.001000 +2\n"},
      {"into the next hundredths",
       {kNoon, kNoon + 10000, kNoon + 25000, kNoon + 27000},
       "@12:00:00.000000 +1 @+1 +1 @+1 +1\n"},
      {"back in time", {kNoon + 500000, kNoon}, "@12:00:00.500000 +1 @-50\n"},
      {"over midnight", {kMicrosPerDay - 20000, 5000}, "@23:59:59.980000 +1 @+2\n"},
      {"half a day on", {0, kNoon + 5}, "@00:00:00.000000 +1 @+4320000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadingsMachine machine;
    machine.readings = c.readings;
    JournalingPlatform journal(machine, machine);
    for (size_t i = 0; i < c.readings.size(); ++i) {
      if (i > 0) journal.PollKey(false);
      journal.TimeOfDayMicros();
    }
    EXPECT_EQ(journal.Text(), c.journal);
    // Played back, every reading falls in the machine's hundredth.
    HeadlessPlatform playback(ParseKeyScript(journal.Text()), 0);
    playback.set_quit_when_done(false);
    for (size_t i = 0; i < c.readings.size(); ++i) {
      if (i > 0) playback.PollKey(false);
      EXPECT_EQ(HundredthOfDay(playback.TimeOfDayMicros()), HundredthOfDay(c.readings[i]))
          << "reading " << i;
    }
  }
}

// A window's session: its clock's first time comes with its first picture,
// and its polls take no time of the journal's clock or of its playback's.
TEST(Journal, OnASessionsRecordedClockPollsTakeNoTime) {
  struct SessionMachine : ReadingsMachine {
    TimelineObserver* timeline = nullptr;
    void AttachScreen(const Screen&) override { timeline->OnShown(0, false); }
    void SetTimelineObserver(TimelineObserver* observer) override { timeline = observer; }
    bool RecordsTime() const override { return true; }
  };
  const int64_t kNoon = 12LL * 3600 * 1000000;
  const struct {
    const char* name;
    std::vector<int64_t> readings;  // 100000 polls apart
    const char* journal;
  } cases[] = {
      {"within the hundredth",
       {kNoon, kNoon + 2000, kNoon + 9999},
       ">0 @12:00:00.000000 +200000\n"},
      {"a hundredth a step",
       {kNoon + 5000, kNoon + 15000, kNoon + 19000, kNoon + 21000},
       ">0 @12:00:00.005000 +100000 @+1 +200000 @+1\n"},
      {"back in time", {kNoon + 500000, kNoon}, ">0 @12:00:00.500000 +100000 @-50\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionMachine machine;
    machine.readings = c.readings;
    JournalingPlatform journal(machine, machine);
    const Screen screen{};
    journal.AttachScreen(screen);
    for (size_t i = 0; i < c.readings.size(); ++i) {
      for (int poll = 0; i > 0 && poll < 100000; ++poll) journal.PollKey(false);
      journal.TimeOfDayMicros();
    }
    EXPECT_EQ(journal.Text(), c.journal);
    // Played back, every reading falls in the session's hundredth.
    HeadlessPlatform playback(ParseKeyScript(journal.Text()), 0);
    playback.set_quit_when_done(false);
    playback.AttachScreen(screen);
    for (size_t i = 0; i < c.readings.size(); ++i) {
      for (int poll = 0; i > 0 && poll < 100000; ++poll) playback.PollKey(false);
      EXPECT_EQ(HundredthOfDay(playback.TimeOfDayMicros()), HundredthOfDay(c.readings[i]))
          << "reading " << i;
    }
  }
}

// Long pauses go by mostly as the backend's quiet polls; the journal counts
// every one of them, wherever a key, a clock reading, a note or the end comes.
TEST(Journal, CountsEveryPollOfLongPauses) {
  HeadlessPlatform headless(ParseKeyScript("+10000 M +5000 +3 Space +9000"), 0);
  headless.set_quit_when_done(false);
  JournalingPlatform journal(headless, headless);
  auto polls = [&](int n) {
    for (int i = 0; i < n; ++i) journal.PollKey(false);
  };
  polls(4097);
  EXPECT_EQ(journal.TimeOfDayMicros(), 4097);
  polls(5903);
  EXPECT_EQ(journal.PollKey(false), Key::Character('M'));
  polls(2500);
  journal.WaitPlayed(10);  // a note in a run of empty polls splits nothing
  polls(2503);
  EXPECT_EQ(journal.PollKey(false), Key::Character(' '));
  polls(8191);
  EXPECT_EQ(journal.Text(), "+4097 @00:00:00.004097 +5903 M +5003 Space +8191\n");
  journal.NoteStopped();
  EXPECT_EQ(journal.Text(), "+4097 @00:00:00.004097 +5903 M +5003 Space +8191 Stop\n");
  EXPECT_EQ(headless.poll_count(), 4097u + 5903 + 1 + 5003 + 1 + 8191);
}

TEST(Journal, LongSessionsBreakIntoLinesAndBlocks) {
  HeadlessPlatform headless({}, 0);
  headless.set_quit_when_done(false);
  for (int i = 0; i < 40000; ++i) headless.AddKeys("a +1 Hash");
  JournalingPlatform journal(headless, headless);
  for (int i = 0; i < 120000; ++i) journal.PollKey(false);
  const std::string text = journal.Text();
  size_t longest = 0;
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    longest = std::max(longest, end - at);
    ++lines;
    at = end + 1;
  }
  EXPECT_LE(longest, 78u);
  EXPECT_GT(text.size(), size_t{1} << 18);  // several blocks
  std::string expected;
  for (int i = 0; i < 40000; ++i) expected += "a +1 Hash ";
  std::string flat = text;
  for (char& c : flat) c = c == '\n' ? ' ' : c;
  EXPECT_EQ(flat, expected);
  EXPECT_GT(lines, 1000u);
}

// Collects what a journal hands its sink, and each piece apart.
struct RecordingSink : JournalSink {
  void Write(std::string_view text) override { pieces.emplace_back(text); }
  std::vector<std::string> pieces;
};

// Streamed to a sink as it grows, a journal is the same text as one kept in
// memory, however the run ends: in pieces of whole tokens, so that the text
// up to any piece is a script that plays as far as it goes.
TEST(Journal, AStreamedJournalIsTheSameTextInPiecesOfWholeTokens) {
  struct Case {
    const char* name;
    const char* script;
    int polls;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"pauses at the end", "+5", 5},
      // Some thirty pieces: the text up to each piece is parsed anew, so the
      // cost grows with the square of the length.
      {"long", "a +1 Hash @12:00:00.5 Space +3", 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in_memory;
    RecordingSink sink;
    for (JournalSink* to : {static_cast<JournalSink*>(nullptr), static_cast<JournalSink*>(&sink)}) {
      HeadlessPlatform headless({}, 0);
      headless.set_quit_when_done(false);
      for (int i = 0; i < c.polls; i += 6) headless.AddKeys(c.script);
      JournalingPlatform journal(headless, headless, to);
      for (int i = 0; i < c.polls; ++i) {
        journal.PollKey(false);
        if (i % 7 == 0) journal.TimeOfDayMicros();
      }
      journal.NoteStopped();
      if (to == nullptr) {
        in_memory = journal.Text();
      } else {
        journal.Finish();
      }
    }
    std::string streamed;
    for (const std::string& piece : sink.pieces) {
      streamed += piece;
      if (streamed.size() < in_memory.size()) {
        // The text so far ends after a whole token and parses as a script.
        EXPECT_NO_THROW(ParseKeyScript(streamed, KeyScriptSource::kFile));
        const char next = in_memory[streamed.size()];
        EXPECT_TRUE(next == ' ' || next == '\n') << "a piece ends inside a token";
      }
    }
    EXPECT_EQ(streamed, in_memory);
    if (c.polls > 10000) {
      EXPECT_GT(sink.pieces.size(), 10u) << "streamed in many pieces";
    }
  }
}

TEST(JournalFiles, AFileBesideTheJournalIsKeptRelativeToItAnyOtherAbsolute) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* path;
    const char* journal;
    std::string kept;
  };
  const Case cases[] = {
      // In the journal's folder or below it: relative to that folder.
      {"/s/a.scl", "/s/j.keys", "a.scl"},
      {"/s/scales/a.scl", "/s/j.keys", "scales/a.scl"},
      {"/s/./scales/./a.scl", "/s/./j.keys", "scales/a.scl"},
      {"/a.scl", "/j.keys", "a.scl"},
      // Elsewhere: absolute, as given.
      {"/t/a.scl", "/s/j.keys", "/t/a.scl"},
      {"/s2/a.scl", "/s/j.keys", "/s2/a.scl"},
      {"/s/a.scl", "/s/sub/j.keys", "/s/a.scl"},
      {"/usr/share/sounds/sf2/default-GM.sf2", "/s/j.keys", "/usr/share/sounds/sf2/default-GM.sf2"},
      // A ".." may climb out of a symlinked folder: never relative, kept.
      {"/s/link/../a.scl", "/s/j.keys", "/s/link/../a.scl"},
      // Relative names against the working folder, on both sides.
      {"a.scl", "j.keys", "a.scl"},
      {"./a.scl", "j.keys", "a.scl"},
      {"sub/a.scl", "j.keys", "sub/a.scl"},
      {"a.scl", "sub/j.keys", here + "/a.scl"},
      {"sub/a.scl", "sub/j.keys", "a.scl"},
      {"/t/a.scl", "j.keys", "/t/a.scl"},
      // Standard output has no folder: always absolute.
      {"a.scl", "-", here + "/a.scl"},
      {"/s/a.scl", "-", "/s/a.scl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameForJournal(c.path, c.journal), c.kept)
        << c.path << " with the journal " << c.journal;
  }
}

// The working folder for one test, and back.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

TEST(JournalFiles, ARelativeNameIsFoundBesideTheJournalThenWhereTheRenderRuns) {
  testing::TempFolder folder;
  // The render runs in render/; the journal lies in session/.
  std::filesystem::create_directories(folder.path() / "render");
  folder.Write("session/j.keys", "+1\n");
  folder.Write("session/both.scl", "!\n");
  folder.Write("session/beside.scl", "!\n");
  folder.Write("render/both.scl", "!\n");
  folder.Write("render/old.scl", "!\n");
  const std::string session = folder.File("session");
  const InFolder in_render(folder.path() / "render");
  struct Case {
    const char* name;
    std::string journal;
    std::string read;
  };
  const Case cases[] = {
      {"beside.scl", session + "/j.keys", session + "/beside.scl"},
      {"both.scl", session + "/j.keys", session + "/both.scl"},
      {"beside.scl", "../session/j.keys", "../session/beside.scl"},
      // Only where the render runs: an older journal, played as it was.
      {"old.scl", session + "/j.keys", "old.scl"},
      // Nowhere: beside the journal, which the error will name.
      {"none.scl", session + "/j.keys", session + "/none.scl"},
      // Absolute, a journal in the working folder, standard input: as written.
      {"/t/a.scl", session + "/j.keys", "/t/a.scl"},
      {"beside.scl", "j.keys", "beside.scl"},
      {"beside.scl", "-", "beside.scl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNamedInJournal(c.name, c.journal), c.read)
        << c.name << " in the journal " << c.journal;
  }
}

}  // namespace
}  // namespace orbit
