// The live MIDI output without a MIDI system: the ring from the sound
// callback, the sender's timetable on a fake clock, and the threaded output
// on a port that records what it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound/live_midi.h"
#include "sound/spsc_ring.h"
#include "tests/sound/fake_midi_port.h"

namespace orbit {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using std::chrono::hours;
using std::chrono::milliseconds;
using testing::FakeMidiPort;
using testing::MidiRecord;

Bytes On(uint8_t note) {
  return {0x90, note, kLiveMidiVelocity};
}
Bytes Off(uint8_t note) {
  return {0x80, note, 0};
}
const Bytes kAllNotesOff = {0xB0, 123, 0};

// ---------------------------------------------------------------------------
// The ring

struct Numbered {
  uint64_t value = 0;
};

TEST(SpscRing, KeepsOrderAcrossManyWrapsAndRefusesWhenFull) {
  SpscRing<Numbered, 8> ring;
  Numbered out;
  EXPECT_FALSE(ring.Pop(out));
  uint64_t pushed = 0;
  uint64_t popped = 0;
  // Fill levels that leave the slot index anywhere in the ring when it wraps.
  const int fills[] = {8, 3, 5, 1, 7, 8, 2, 6, 4, 8};
  for (int round = 0; round < 40; ++round) {
    const int fill = fills[round % 10];
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(ring.Push({pushed++}));
    EXPECT_EQ(ring.size(), static_cast<size_t>(fill));
    EXPECT_EQ(ring.free_slots(), static_cast<size_t>(8 - fill));
    if (fill == 8) {
      EXPECT_FALSE(ring.Push({999})) << "a ninth value in a ring of eight";
    }
    for (int i = 0; i < fill; ++i) {
      ASSERT_TRUE(ring.Pop(out));
      EXPECT_EQ(out.value, popped++);
    }
    EXPECT_FALSE(ring.Pop(out));
  }
  EXPECT_GT(pushed, 8u * 20) << "the indices went round the ring many times";
}

// A value that fills several cache lines, each word its number: one read
// before it is all written, or written over while it is read, shows as a mix
// of two numbers. The wide copy holds the two sides in that window longer, so
// that a fault in the ring's ordering shows in far fewer values.
struct Stamped {
  static constexpr size_t kWords = 64;
  uint64_t words[kWords] = {};
};

TEST(SpscRing, HandsEveryValueAcrossThreadsOnceAndInOrder) {
  SpscRing<Stamped, 16> ring;
  constexpr uint32_t kCount = 200000;
  // A side that finds the ring full or empty tries again a thousand times
  // (a few microseconds), then sleeps until the other side has moved on. The
  // tries keep each side at the ring's edge while the other works there,
  // where a fault of ordering shows; the sleep keeps a busy machine from
  // handing its cores to every other process in turn, as yielding in a loop
  // did (tens of seconds), and sleeping alone, once a ring's worth (seconds
  // on two loaded cores). The counts are looked at only before a sleep, so
  // that it is the ring's own ordering that carries the values.
  constexpr uint32_t kTries = 1000;
  std::atomic<uint32_t> pushed{0};
  std::atomic<uint32_t> popped{0};
  std::thread producer([&] {
    Stamped value;
    uint32_t misses = 0;
    std::fill(std::begin(value.words), std::end(value.words), 0);
    for (uint32_t i = 0; i < kCount;) {
      if (ring.Push(value)) {
        misses = 0;
        pushed.store(++i, std::memory_order_release);
        pushed.notify_one();
        std::fill(std::begin(value.words), std::end(value.words), i);
        continue;
      }
      if (++misses < kTries) continue;
      misses = 0;
      const uint32_t seen = popped.load(std::memory_order_acquire);
      if (i - seen >= ring.capacity()) popped.wait(seen, std::memory_order_acquire);
    }
  });
  uint32_t expected = 0;
  uint32_t mixed = 0;
  uint32_t out_of_order = 0;
  uint32_t misses = 0;
  while (expected < kCount) {
    Stamped out;
    if (!ring.Pop(out)) {
      if (++misses < kTries) continue;
      misses = 0;
      const uint32_t seen = pushed.load(std::memory_order_acquire);
      if (seen == expected) pushed.wait(seen, std::memory_order_acquire);
      continue;
    }
    misses = 0;
    const auto not_its_number = [&](uint64_t word) { return word != out.words[0]; };
    if (std::any_of(std::begin(out.words), std::end(out.words), not_its_number)) ++mixed;
    if (out.words[0] != expected) ++out_of_order;
    popped.store(++expected, std::memory_order_release);
    popped.notify_one();
  }
  producer.join();
  EXPECT_EQ(mixed, 0u) << "values read while they were written";
  EXPECT_EQ(out_of_order, 0u) << "values lost, repeated or out of order";
  EXPECT_EQ(ring.size(), 0u);
}

// ---------------------------------------------------------------------------
// The timetable, on a clock of its own

class RecordingPort final : public MidiPort {
 public:
  void Send(const uint8_t* bytes, size_t count) override {
    sent.emplace_back(bytes, bytes + count);
  }
  void Close() override { ++closes; }
  bool TakeConnectionChange() override { return std::exchange(connections_changed, false); }
  std::vector<Bytes> Take() { return std::exchange(sent, {}); }
  std::vector<Bytes> sent;
  int closes = 0;
  bool connections_changed = false;
};

class ScheduleTest : public ::testing::Test {
 protected:
  Clock::time_point At(int ms) const { return origin_ + milliseconds(ms); }
  void Add(LiveMidiKind kind, uint8_t note, int ms) { schedule_.Add({kind, note, At(ms)}); }

  Clock::time_point origin_ = Clock::now();
  LiveMidiSchedule schedule_;
  RecordingPort port_;
};

constexpr LiveMidiKind kOn = LiveMidiKind::kNoteOn;
constexpr LiveMidiKind kOff = LiveMidiKind::kNoteOff;

TEST_F(ScheduleTest, SendsEachEventOnlyOnceDueEarliestFirstWhateverTheOrderPosted) {
  // As the sound callback posts them: every note-on with its note-off, the
  // note-offs due long after later note-ons.
  Add(kOn, 60, 100);
  Add(kOff, 60, 190);
  Add(kOn, 62, 200);
  Add(kOff, 62, 290);
  Add(kOn, 64, 40);  // posted late, due earlier than everything
  Add(kOff, 64, 95);
  EXPECT_EQ(schedule_.next_due(), At(40));

  struct Step {
    int now_ms;
    std::vector<Bytes> sent;
    std::optional<int> next_due_ms;
  };
  const Step steps[] = {
      {39, {}, 40},
      {40, {On(64)}, 95},
      {99, {Off(64)}, 100},
      {100, {On(60)}, 190},
      {100, {}, 190},
      {250, {Off(60), On(62)}, 290},  // late: both at once, in their order
      {1000, {Off(62)}, std::nullopt},
  };
  for (const Step& step : steps) {
    schedule_.SendDue(At(step.now_ms), port_);
    EXPECT_EQ(port_.Take(), step.sent) << "at " << step.now_ms << " ms";
    const std::optional<Clock::time_point> expected =
        step.next_due_ms ? std::optional(At(*step.next_due_ms)) : std::nullopt;
    EXPECT_EQ(schedule_.next_due(), expected) << "at " << step.now_ms << " ms";
  }
  EXPECT_EQ(schedule_.pending(), 0u);
}

TEST_F(ScheduleTest, EndsANoteBeforeStrikingTheNextAtTheSameMoment) {
  // Legato: one tone ends exactly where the next begins, twice on one pitch.
  Add(kOn, 69, 0);
  Add(kOff, 69, 100);
  Add(kOn, 69, 100);
  Add(kOff, 69, 200);
  Add(kOn, 70, 200);
  Add(kOn, 71, 300);  // two events of one kind at one time keep their order
  Add(kOn, 72, 300);
  schedule_.SendDue(At(300), port_);
  EXPECT_EQ(port_.Take(),
            (std::vector<Bytes>{On(69), Off(69), On(69), Off(69), On(70), On(71), On(72)}));
  EXPECT_TRUE(schedule_.sounding(69) == false && schedule_.sounding(70));
}

TEST_F(ScheduleTest, SilencingEndsWhatSoundsDropsWhatIsPendingAndSendsAllNotesOff) {
  Add(kOn, 60, 0);
  Add(kOff, 60, 50);
  Add(kOn, 64, 60);
  Add(kOff, 64, 500);  // still sounding when the run ends
  Add(kOn, 67, 600);   // never started
  Add(kOff, 67, 700);
  schedule_.SendDue(At(100), port_);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{On(60), Off(60), On(64)}));
  schedule_.SilenceAll(port_);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{Off(64), kAllNotesOff}));
  EXPECT_EQ(schedule_.pending(), 0u);
  EXPECT_FALSE(schedule_.sounding(64));
  schedule_.SendDue(At(10000), port_);
  EXPECT_TRUE(port_.Take().empty()) << "nothing of before the silence comes after it";
}

// A synthesiser that connects while the music plays hears the voice right
// before our next note-on: not at the moment it connects (a note may sound),
// not before every note (a program change can cost a synthesiser a patch
// load), and without a voice chosen nothing is resent.
TEST_F(ScheduleTest, SendsTheVoiceAgainBeforeTheNextNoteOnAfterAConnectionChange) {
  const MidiVoice marimba{12, 0};
  const Bytes kMarimba[] = {{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 12}};
  Add(kOn, 60, 0);
  Add(kOff, 60, 100);
  Add(kOn, 62, 100);
  Add(kOff, 62, 200);
  Add(kOn, 64, 200);
  Add(kOff, 64, 300);
  schedule_.SendDue(At(0), port_, marimba);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{On(60)})) << "no change, no voice";
  port_.connections_changed = true;  // in the middle of note 60
  schedule_.SendDue(At(50), port_, marimba);
  EXPECT_TRUE(port_.Take().empty()) << "nothing new is due in the middle of a note";
  schedule_.SendDue(At(100), port_, marimba);
  EXPECT_EQ(port_.Take(),
            (std::vector<Bytes>{Off(60), kMarimba[0], kMarimba[1], kMarimba[2], On(62)}));
  schedule_.SendDue(At(200), port_, marimba);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{Off(62), On(64)})) << "once for each change";
  port_.connections_changed = true;
  schedule_.SendDue(At(300), port_, std::nullopt);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{Off(64)})) << "a note-off brings no voice";
  Add(kOn, 65, 400);
  schedule_.SendDue(At(400), port_, std::nullopt);
  EXPECT_EQ(port_.Take(), (std::vector<Bytes>{On(65)})) << "no voice chosen, nothing to resend";
}

// Tuned, a synthesiser that connects later needs the bend range as well as
// the voice, or it would bend by its own range; it goes out after the voice.
TEST_F(ScheduleTest, SendsTheBendRangeAgainBeforeABentNoteAfterAConnectionChange) {
  const MidiVoice marimba{12, 0};
  const std::vector<Bytes> range = {{0xB0, 101, 0}, {0xB0, 100, 0},   {0xB0, 6, 2},
                                    {0xB0, 38, 0},  {0xB0, 101, 127}, {0xB0, 100, 127}};
  schedule_.Add({kOn, 69, At(0), 7551});
  schedule_.Add({kOff, 69, At(100)});
  schedule_.Add({kOn, 60, At(100), 8192});
  port_.connections_changed = true;
  schedule_.SendDue(At(0), port_, marimba);
  std::vector<Bytes> expected = {{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 12}};
  expected.insert(expected.end(), range.begin(), range.end());
  expected.push_back({0xE0, 0x7F, 0x3A});
  expected.push_back(On(69));
  EXPECT_EQ(port_.Take(), expected);
  port_.connections_changed = true;
  schedule_.SendDue(At(100), port_, std::nullopt);
  expected = {Off(69)};
  expected.insert(expected.end(), range.begin(), range.end());
  expected.push_back({0xE0, 0x00, 0x40});
  expected.push_back(On(60));
  EXPECT_EQ(port_.Take(), expected) << "no voice chosen: the bend range alone";
}

TEST(PortNameMatches, FindsTheTextInAnyCase) {
  const struct {
    const char* name;
    const char* wanted;
    bool matches;
  } kCases[] = {
      {"fluidsynth-midi:midi_00", "FLUID", true},  // JACK's name of FluidSynth's port
      {"FLUID Synth (1234):Synth input port (1234:0) 128:0", "FLUID", true},  // ALSA's
      {"FLUID Synth", "fluid synth", true},
      {"Midi Through:Midi Through Port-0 14:0", "through port", true},
      {"orbit-dump:input", "FLUID", false},
      {"fluidsynth", "fluidsynthx", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PortNameMatches(c.name, c.wanted), c.matches) << c.name << " / " << c.wanted;
  }
}

// ---------------------------------------------------------------------------
// The output with its sender thread

class LiveMidiOutTest : public ::testing::Test {
 protected:
  LiveMidiOutTest()
      : record_(std::make_shared<MidiRecord>()),
        out_(std::make_unique<LiveMidiOut>(std::make_unique<FakeMidiPort>(record_), "fake")) {}

  std::shared_ptr<MidiRecord> record_;
  std::unique_ptr<LiveMidiOut> out_;
};

TEST_F(LiveMidiOutTest, SendsWhatIsDueWithoutBeingAskedAndSilencesOnceWhenClosed) {
  const Clock::time_point past = Clock::now() - milliseconds(10);
  // 440 Hz and 262 Hz as heard, and a tone only a bat could hear.
  out_->OnToneSounding(440, past, past + milliseconds(1));
  out_->OnToneSounding(30000, past, past + milliseconds(2));
  out_->OnToneSounding(262, past + milliseconds(2), past + milliseconds(3));
  ASSERT_TRUE(record_->WaitForMessages(4)) << "the sender never sent what was due";
  EXPECT_EQ(record_->Bytes(), (std::vector<Bytes>{On(69), Off(69), On(60), Off(60)}));
  EXPECT_EQ(out_->port_name(), "fake");

  out_->Close();
  out_->Close();
  out_.reset();  // the destructor closes too, but only once
  EXPECT_EQ(record_->Bytes(), (std::vector<Bytes>{On(69), Off(69), On(60), Off(60), kAllNotesOff}));
  EXPECT_EQ(record_->closes, 1);
}

TEST_F(LiveMidiOutTest, ClosingEndsASoundingNoteAndDropsNotesNotYetHeard) {
  const Clock::time_point now = Clock::now();
  out_->OnToneSounding(440, now - milliseconds(5), now + hours(1));  // sounding
  ASSERT_TRUE(record_->WaitForMessages(1));
  out_->OnToneSounding(880, now + hours(1), now + hours(2));  // queued, not heard yet
  out_->Close();
  EXPECT_EQ(record_->Bytes(), (std::vector<Bytes>{On(69), Off(69), kAllNotesOff}));
  EXPECT_FALSE(out_->Post({LiveMidiKind::kNoteOn, 60, now})) << "nothing is taken once closed";
}

TEST_F(LiveMidiOutTest, ARepeatedPitchReportedEarlyIsNotCutOffByTheToneBefore) {
  // The second callback woke a millisecond early: its tone seems to start
  // before the last one ends. Sent as reported, the first tone's note-off
  // would end the second tone's note at once.
  const Clock::time_point t = Clock::now() - milliseconds(500);
  out_->OnToneSounding(262, t, t + milliseconds(100));
  out_->OnToneSounding(262, t + milliseconds(99), t + milliseconds(200));
  // Reported wholly inside the last, and of no length: nothing to hear.
  out_->OnToneSounding(330, t + milliseconds(150), t + milliseconds(160));
  out_->OnToneSounding(392, t + milliseconds(300), t + milliseconds(300));
  out_->OnToneSounding(440, t + milliseconds(300), t + milliseconds(301));
  ASSERT_TRUE(record_->WaitForMessages(6));
  out_->Close();
  EXPECT_EQ(record_->Bytes(),
            (std::vector<Bytes>{On(60), Off(60), On(60), Off(60), On(69), Off(69), kAllNotesOff}));
}

TEST_F(LiveMidiOutTest, TheVoiceGoesOutAtOnceClampedToMidisRange) {
  const struct {
    MidiVoice voice;
    std::vector<Bytes> sent;
  } cases[] = {
      {{0, -1}, {{0xC0, 0}}},
      {{80, -1}, {{0xC0, 80}}},  // the square lead: no bank
      {{12, 0}, {{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 12}}},
      {{19, 8}, {{0xB0, 0, 8}, {0xB0, 32, 0}, {0xC0, 19}}},
      {{200, 300}, {{0xB0, 0, 127}, {0xB0, 32, 0}, {0xC0, 127}}},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    out_->SelectVoice(c.voice);
    expected += c.sent.size();
    ASSERT_TRUE(record_->WaitForMessages(expected));
    const std::vector<Bytes> all = record_->Bytes();
    EXPECT_EQ(std::vector<Bytes>(all.end() - static_cast<std::ptrdiff_t>(c.sent.size()), all.end()),
              c.sent)
        << "program " << int{c.voice.program} << ", bank " << c.voice.bank;
  }
}

// A port that greets listeners who join by itself (JACK's) is told what to
// greet them with: the voice in force, and once tuned the bend range after it.
TEST_F(LiveMidiOutTest, APortThatGreetsByItselfHasTheVoiceAndTheBendRange) {
  const std::vector<Bytes> bend_range = {{0xB0, 101, 0}, {0xB0, 100, 0},   {0xB0, 6, 2},
                                         {0xB0, 38, 0},  {0xB0, 101, 127}, {0xB0, 100, 127}};
  auto greeting = [&] {
    const std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->greeting;
  };
  out_->SelectVoice({12, 0});
  EXPECT_EQ(greeting(), (std::vector<Bytes>{{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 12}}));
  out_->BendToFrequencies();
  std::vector<Bytes> expected = {{0xB0, 0, 0}, {0xB0, 32, 0}, {0xC0, 12}};
  expected.insert(expected.end(), bend_range.begin(), bend_range.end());
  EXPECT_EQ(greeting(), expected);
  out_->SelectVoice({80, -1});
  expected = {{0xC0, 80}};
  expected.insert(expected.end(), bend_range.begin(), bend_range.end());
  EXPECT_EQ(greeting(), expected);
}

// Tuned: the bend range goes out at once, then each note on the key nearest
// its tone with the bend that brings it there just before its note-on; a
// pitch past MIDI's reach sends nothing.
TEST_F(LiveMidiOutTest, BendsEachNoteToItsToneWhenTuned) {
  out_->BendToFrequencies();
  ASSERT_TRUE(record_->WaitForMessages(6));
  EXPECT_EQ(record_->Bytes(), (std::vector<Bytes>{{0xB0, 101, 0},
                                                  {0xB0, 100, 0},
                                                  {0xB0, 6, 2},
                                                  {0xB0, 38, 0},
                                                  {0xB0, 101, 127},
                                                  {0xB0, 100, 127}}));
  const Clock::time_point past = Clock::now() - milliseconds(10);
  // 436.04 Hz (a just sixth above middle C) is key 69 less 15.64 cents:
  // 8192 - 641 = 7551, sent as its low and high seven bits, 0x7F 0x3A.
  out_->OnToneSounding(436.0426088343, past, past + milliseconds(1));
  out_->OnToneSounding(15000, past + milliseconds(1), past + milliseconds(2));
  out_->OnToneSounding(261.6255653005986, past + milliseconds(2), past + milliseconds(3));
  ASSERT_TRUE(record_->WaitForMessages(12));
  out_->Close();
  const std::vector<Bytes> sent = record_->Bytes();
  const std::vector<Bytes> notes(sent.begin() + 6, sent.end());
  EXPECT_EQ(
      notes,
      (std::vector<Bytes>{
          {0xE0, 0x7F, 0x3A}, On(69), Off(69), {0xE0, 0x00, 0x40}, On(60), Off(60), kAllNotesOff}));
}

TEST_F(LiveMidiOutTest, AFullRingRefusesWholeTonesAndCountsThem) {
  // Hold the sender inside Send so that nothing drains the ring.
  record_->SetGate(false);
  const Clock::time_point now = Clock::now();
  ASSERT_TRUE(out_->Post({LiveMidiKind::kNoteOn, 50, now}));
  ASSERT_TRUE(record_->WaitForSenderAtGate());
  const Clock::time_point later = now + hours(1);
  for (size_t i = 0; i + 1 < LiveMidiOut::kRingCapacity; ++i) {
    ASSERT_TRUE(out_->Post({LiveMidiKind::kNoteOn, 51, later})) << i;
  }
  // One slot left: a tone needs two, and half a tone would hang its note.
  out_->OnToneSounding(440, later, later + milliseconds(1));
  EXPECT_EQ(out_->dropped_events(), 2u);
  EXPECT_TRUE(out_->Post({LiveMidiKind::kNoteOff, 51, later}));
  EXPECT_FALSE(out_->Post({LiveMidiKind::kNoteOff, 51, later}));
  EXPECT_EQ(out_->dropped_events(), 3u);

  record_->SetGate(true);
  out_->Close();
  const std::vector<Bytes> sent = record_->Bytes();
  EXPECT_EQ(sent, (std::vector<Bytes>{On(50), Off(50), kAllNotesOff}));
}

// ---------------------------------------------------------------------------
// Opening on this machine, whatever MIDI system it has

TEST(OpenLiveMidi, GivesEitherASenderOrOneWarningLine) {
  LiveMidiOpen opened = OpenLiveMidi(OpenMidiPort(std::nullopt));
  if (opened.out) {
    EXPECT_TRUE(opened.warning.empty()) << opened.warning;
    EXPECT_EQ(opened.out->port_name(), "orbit-music:out");
    opened.out->SelectVoice({0, -1});
    opened.out->Close();
  } else {
    EXPECT_FALSE(opened.warning.empty());
    EXPECT_EQ(opened.warning.find('\n'), std::string::npos) << opened.warning;
  }
}

TEST(OpenLiveMidi, NamesTheTextNoPortContains) {
  const std::string missing = "no port is called this 7c1e";
  LiveMidiOpen opened = OpenLiveMidi(OpenMidiPort(missing));
  EXPECT_EQ(opened.out, nullptr);
  EXPECT_EQ(opened.warning.find('\n'), std::string::npos) << opened.warning;
  // Where a system runs it says which text matched nothing; where none runs,
  // why it could not be reached (test_live_midi_unreachable.cpp covers that).
  const bool alsa_down = opened.warning.find("ALSA: error creating") != std::string::npos;
  const bool jack_down =
      opened.warning.find("JACK: no JACK server is running") != std::string::npos;
  if (!alsa_down || !jack_down) {
    EXPECT_NE(opened.warning.find(missing), std::string::npos) << opened.warning;
  }
}

}  // namespace
}  // namespace orbit
