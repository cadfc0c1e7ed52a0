// The headless backend playing the steps that a journal writes: clock
// readings set to the microsecond, and the run stopped at the poll or the
// wait for the music where it stopped before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/headless/headless_platform.h"
#include "sound/square_synth.h"

namespace orbit {
namespace {

constexpr int64_t kTen = 10LL * 3600 * 1000000;         // 10:00:00
constexpr int64_t kSet = kTen + 14 * 1000000 + 437501;  // 10:00:14.437501

HeadlessPlatform Play(const char* script) {
  return HeadlessPlatform(ParseKeyScript(script), kTen);
}

TEST(HeadlessClock, AClockStepSetsTheNextReadingAndTheClockGoesOnFromThere) {
  HeadlessPlatform platform = Play("@10:00:14.437501 +3 a");
  EXPECT_EQ(platform.TimeOfDayMicros(), kSet);
  platform.PollKey(false);
  platform.PollKey(false);
  EXPECT_EQ(platform.TimeOfDayMicros(), kSet + 2);  // 1 us a poll
  platform.WaitPlayed(388);  // 388 units of 3072 / 1193180 s: about a second of music
  const int64_t after_music = platform.TimeOfDayMicros();
  EXPECT_GT(after_music, kSet + 2 + 990000);
  EXPECT_LT(after_music, kSet + 2 + 1001000);
  EXPECT_EQ(platform.PollKey(false), Key());
  EXPECT_EQ(platform.PollKey(false), Key::Character('a'));
}

TEST(HeadlessClock, WithoutClockStepsTheClockIsTheVirtualOne) {
  HeadlessPlatform platform = Play("+3 @23:59:59.999999");
  platform.set_quit_when_done(false);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen);
  platform.PollKey(false);
  // The step stands after three polls: a reading after one is not it.
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 1);
  platform.PollKey(false);
  platform.PollKey(false);
  const int64_t last = 24LL * 3600 * 1000000 - 1;
  EXPECT_EQ(platform.TimeOfDayMicros(), last);
  platform.PollKey(false);  // and over midnight
  EXPECT_EQ(platform.TimeOfDayMicros(), 0);
}

TEST(HeadlessClock, ClockStepsThatPollsGoPastWaitForTheirReadingsInTurn) {
  HeadlessPlatform platform = Play("a @10:00:14.437501 @10:00:00.000001 b");
  platform.set_quit_when_done(false);
  EXPECT_EQ(platform.PollKey(false), Key::Character('a'));
  EXPECT_EQ(platform.PollKey(false), Key::Character('b'));
  EXPECT_EQ(platform.PollKey(false), Key());
  EXPECT_EQ(platform.TimeOfDayMicros(), kSet);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 1);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 1);  // no poll since
}

TEST(HeadlessClock, AShiftStepMovesTheReadingByWholeHundredthsFromTheClocksOwn) {
  HeadlessPlatform platform = Play("+2 @+3 +1 @-1 +5 @+0");
  platform.set_quit_when_done(false);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen);
  platform.PollKey(false);
  platform.PollKey(false);
  // The clock would read 10:00:00.000002: three hundredths on, at their start.
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 30000);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 30000);  // and goes on from there
  platform.PollKey(false);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 20000);  // a hundredth back from .030001
  for (int i = 0; i < 5; ++i) platform.PollKey(false);
  EXPECT_EQ(platform.TimeOfDayMicros(), kTen + 20000);  // the start of its own hundredth
}

// Most polls of a long pause are answered without the backend (quiet polls),
// yet the clock, the poll count, the script's place and an observer that
// comes in between see every poll, at any place within the pause.
TEST(HeadlessClock, EveryPollOfALongPauseCountsWhereverItIsLookedAt) {
  const uint64_t looks[] = {1, 2, 4095, 4096, 4097, 4098, 8193, 9999, 10000};
  for (const uint64_t polls : looks) {
    HeadlessPlatform platform = Play("+10000 a");
    for (uint64_t i = 0; i < polls; ++i) ASSERT_EQ(platform.PollKey(false), Key()) << i;
    EXPECT_EQ(platform.poll_count(), polls);
    EXPECT_EQ(platform.TimeOfDayMicros(), kTen + static_cast<int64_t>(polls)) << polls;
    std::vector<uint64_t> seen;
    platform.set_clock_observer([&](uint64_t sample) { seen.push_back(sample); });
    for (uint64_t i = polls; i < 10000; ++i) ASSERT_EQ(platform.PollKey(false), Key()) << i;
    EXPECT_EQ(platform.PollKey(false), Key::Character('a')) << polls;
    ASSERT_EQ(seen.size(), 10001 - polls) << "the observer sees every poll after it came";
    // The time heard: 1 us a poll with nothing sounding, to the whole sample.
    EXPECT_EQ(seen.front(), (polls + 1) * 48 / 1000);
    EXPECT_EQ(seen.back(), 10001u * 48 / 1000);
  }
}

// What the backend tells of the session's clock, one word each.
struct TimelineLog : TimelineObserver {
  void OnDry() override { said.push_back("Dry"); }
  void OnDrySamples(uint64_t samples) override {
    said.push_back("Silence:" + std::to_string(samples));
  }
  void OnShown(uint64_t at_ms, bool in_wait) override {
    said.push_back((in_wait ? "~" : ">") + std::to_string(at_ms));
  }
  std::vector<std::string> said;
};

// Headless, the music's own length while it plays, and 1 us a poll while
// nothing sounds: polls with the music off are that much silence before the
// next note, kept to the whole sample (48 a millisecond), so that the poll or
// two between two notes are none.
TEST(HeadlessHeardClock, PollsWithoutMusicAreMicrosecondsOfSilence) {
  const struct {
    uint32_t polls_before;   // before the first note
    uint32_t polls_between;  // between the first and the second
    uint64_t silence_before, silence_between;
  } cases[] = {
      {0, 0, 0, 0}, {2, 2, 0, 0}, {20, 21, 0, 1}, {21, 1000, 1, 48}, {3000000, 1, 144000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.polls_before) + " and " + std::to_string(c.polls_between));
    HeadlessPlatform platform({}, 0);
    platform.set_quit_when_done(false);
    TimelineLog log;
    platform.SetTimelineObserver(&log);
    std::vector<std::string> expected;
    auto note = [&](uint64_t silence, uint64_t end_units) {
      if (silence > 0) {
        expected.push_back("Dry");
        expected.push_back("Silence:" + std::to_string(silence));
      }
      platform.Enqueue({440, 43});
      platform.Enqueue({0, 6});
      platform.WaitPlayed(end_units);
    };
    for (uint32_t i = 0; i < c.polls_before; ++i) platform.PollKey(false);
    note(c.silence_before, 49);
    for (uint32_t i = 0; i < c.polls_between; ++i) platform.PollKey(false);
    note(c.silence_between, 98);
    EXPECT_EQ(log.said, expected);
    EXPECT_FALSE(platform.RecordsTime());
    const uint64_t music = SquareSynth::SampleAtUnits(98);
    EXPECT_EQ(platform.heard_samples(), music + c.silence_before + c.silence_between);
    // After the music, the run's end is where its polls leave it.
    for (int i = 0; i < 1000; ++i) platform.PollKey(false);
    EXPECT_EQ(platform.EndTimeline(), music + c.silence_before + c.silence_between + 48);
  }
}

// A journal of a window session: its first time step puts the backend on the
// recorded clock, and each step goes to the call it was written in: a
// present of a poll's to a poll, one of a wait's to a wait for the music, a
// Dry to the tone queued, the length of a silence to whichever call comes.
TEST(HeadlessHeardClock, AJournalsTimeStepsGoToTheCallsTheyWereWrittenIn) {
  HeadlessPlatform platform(
      ParseKeyScript(">5 +2 >20 +1 Dry:43 Dry:86 ~30 Silence:4800 +1 Silence:0 @+1 ~10 Stop:1 >7"),
      0);
  TimelineLog log;
  platform.SetTimelineObserver(&log);
  Screen screen;
  platform.AttachScreen(screen);
  EXPECT_TRUE(platform.RecordsTime());
  EXPECT_EQ(log.said, (std::vector<std::string>{">5"}));
  platform.PollKey(false);
  platform.PollKey(false);
  platform.WaitPlayed(0);       // a wait takes no present of a poll's
  platform.Enqueue({440, 43});  // nor does a tone, nor a Dry behind one (at unit 0)
  EXPECT_EQ(log.said.size(), 1u);
  EXPECT_EQ(platform.PollKey(false), Key());
  EXPECT_EQ(log.said, (std::vector<std::string>{">5", ">25"}));
  platform.Enqueue({440, 43});
  platform.Enqueue({0, 43});  // each tone its own Dry, by where it starts
  EXPECT_EQ(log.said, (std::vector<std::string>{">5", ">25", "Dry", "Dry"}));
  platform.WaitPlayed(129);
  EXPECT_EQ(log.said, (std::vector<std::string>{">5", ">25", "Dry", "Dry", "~55", "Silence:4800"}));
  platform.PollKey(false);
  // The silence's length goes to the reading of the clock, and the reading is
  // its own: four polls and 129 units of music, one hundredth on.
  const int64_t own = 4 + static_cast<int64_t>(UnitsToTicks(129, kMicrosPerSecond));
  EXPECT_EQ(platform.TimeOfDayMicros(), (own / 10000 + 1) * 10000);
  EXPECT_EQ(log.said.back(), "Silence:0");
  EXPECT_THROW(platform.WaitPlayed(129), QuitRequest);
  EXPECT_EQ(log.said.back(), "~65");
  // The session's end: its last time, after the stop.
  EXPECT_EQ(platform.EndTimeline(), 72u * 48);
  EXPECT_EQ(log.said.back(), ">72");
}

// Ctrl+C taken at the first look of the wait for a tone queued after the
// device ran dry, before the device told how long it had been dry: the window
// tells that silence at the session's end, after the stop. The end still
// owes it to the recordings, before the session's last time.
TEST(HeadlessHeardClock, TheSilenceToldAfterTheStopGoesToTheSessionsEnd) {
  HeadlessPlatform platform(ParseKeyScript(">5 +1 Dry:0 Stop:1 Silence:960 >40"), 0);
  TimelineLog log;
  platform.SetTimelineObserver(&log);
  Screen screen;
  platform.AttachScreen(screen);
  platform.PollKey(false);
  platform.Enqueue({440, 43});
  EXPECT_THROW(platform.WaitPlayed(43), QuitRequest);
  EXPECT_EQ(log.said, (std::vector<std::string>{">5", "Dry"}));
  EXPECT_EQ(platform.EndTimeline(), 45u * 48);
  EXPECT_EQ(log.said, (std::vector<std::string>{">5", "Dry", "Silence:960", ">45"}));
}

// Calls a run makes, one letter each: p polls, w waits for the music, i waits
// for input, c reads the clock.
int CallsUntilStopped(HeadlessPlatform& platform, const std::string& calls) {
  for (size_t i = 0; i < calls.size(); ++i) {
    try {
      switch (calls[i]) {
        case 'p':
          platform.PollKey(false);
          break;
        case 'w':
          platform.WaitPlayed(1000 * (i + 1));
          break;
        case 'i':
          platform.WaitForInput();
          break;
        case 'c':
          platform.TimeOfDayMicros();
          break;
      }
    } catch (const QuitRequest&) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TEST(HeadlessStop, TheRunStopsAtThePollOrTheWaitWhereTheScriptSays) {
  const struct {
    const char* script;
    const char* calls;
    int stopped_at;  // index into calls; -1: not stopped
  } cases[] = {
      {"+2 Stop", "pwwpwwp", 6},
      {"+2 Stop", "ppwwwi", 5},  // a wait for input stands for the next poll
      {"+2 Stop:1", "ppwp", 2},  // in the first wait after the second poll
      {"+2 Stop:3", "ppwwwww", 4},
      {"+2 Stop:3", "pwwwpwwp", 7},  // the waits before the last poll do not count
      {"+2 Stop:2", "ppcwcwc", 5},   // clock readings between waits are no polls
      {"+2 @10:00:00 Stop:2", "ppwcw", 4},
      {"+2 Stop:2", "ppwp", 3},  // a poll in place of the wait: stopped there
      {"x Stop:1", "wwwpw", 4},
      {"Stop:2", "wwp", 1},  // waits before any poll
      {"+2 x", "ppwwwwp", -1},
  };
  for (const auto& c : cases) {
    HeadlessPlatform platform = Play(c.script);
    platform.set_quit_when_done(false);
    EXPECT_EQ(CallsUntilStopped(platform, c.calls), c.stopped_at) << c.script << " / " << c.calls;
  }
}

TEST(HeadlessStop, AStopAfterALongPauseComesAtItsPlace) {
  const struct {
    const char* script;
    bool wait_after;  // a wait for the music after the pause's last poll
    int polls_before_stop;
  } cases[] = {
      {"+5000 Stop", false, 5000}, {"+5000 Stop:1", true, 5000}, {"+4096 Stop", false, 4096}};
  for (const auto& c : cases) {
    HeadlessPlatform platform = Play(c.script);
    for (int i = 0; i < c.polls_before_stop; ++i) {
      ASSERT_NO_THROW(platform.PollKey(false)) << c.script << " poll " << i;
      // Now and then a note, which looks into the pause.
      if (i % 1000 == 999 && i + 1 < c.polls_before_stop) {
        ASSERT_NO_THROW(platform.WaitPlayed(static_cast<uint64_t>(i))) << c.script;
      }
    }
    if (c.wait_after) {
      EXPECT_THROW(platform.WaitPlayed(2), QuitRequest) << c.script;
    } else {
      EXPECT_THROW(platform.PollKey(false), QuitRequest) << c.script;
    }
  }
}

TEST(HeadlessStop, AWaitThatStopsHasNotPlayed) {
  HeadlessPlatform platform = Play("+1 Stop:1");
  platform.PollKey(false);
  EXPECT_THROW(platform.WaitPlayed(500), QuitRequest);
  EXPECT_EQ(platform.played_units(), 0u);
}

}  // namespace
}  // namespace orbit
