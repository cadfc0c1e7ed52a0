// What a port that delivers in cycles (JACK's) writes in each cycle: the
// messages in order, and the greeting (voice, bend range) before the first
// note-on that a listener who has just joined hears, however the cycles,
// the connection counts and the server's announcements fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/midi_cycle_feed.h"

namespace orbit {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kBankMsb = {0xB0, 0, 0};
const Bytes kBankLsb = {0xB0, 32, 0};
const Bytes kMarimba = {0xC0, 12};
const std::vector<Bytes> kVoice = {kBankMsb, kBankLsb, kMarimba};

Bytes NoteOn(uint8_t note) {
  return {0x90, note, 100};
}
Bytes NoteOff(uint8_t note) {
  return {0x80, note, 0};
}

// One step: what the sender hands over, or one cycle and what it writes.
struct Step {
  std::vector<Bytes> sent;       // messages, in order
  bool greeting = false;         // then: the voice becomes the greeting
  int connections = -1;          // >= 0: a cycle with this many connections
  uint64_t announced = 0;        // the server's announcements so far
  size_t room = 100;             // messages the cycle's buffer takes
  std::vector<Bytes> written{};  // what the cycle must write
};

std::vector<Bytes> Then(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

MidiCycleRecord VoiceGreeting() {
  MidiCycleRecord greeting;
  for (const Bytes& message : kVoice) {
    greeting.sizes[greeting.count] = static_cast<uint8_t>(message.size());
    std::copy(message.begin(), message.end(), greeting.bytes[greeting.count]);
    ++greeting.count;
  }
  return greeting;
}

// The voice as the output selects it: sent to whoever listens, then the greeting.
Step SelectVoice() {
  return {kVoice, true};
}
Step Sent(std::vector<Bytes> messages) {
  return {std::move(messages)};
}
Step Cycle(int connections, uint64_t announced, std::vector<Bytes> written, size_t room = 100) {
  return {{}, false, connections, announced, room, std::move(written)};
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(MidiCycleFeed, GreetsEachListenerThatJoinsBeforeItsFirstNoteOnOnly) {
  const std::vector<Case> cases = {
      {"joins in the very cycle that delivers a note-on: the voice first",
       {SelectVoice(), Cycle(0, 0, kVoice), Sent({NoteOn(60)}), Cycle(0, 0, {NoteOn(60)}),
        Sent({NoteOff(60), NoteOn(62)}),
        Cycle(1, 0, Then({NoteOff(60)}, Then(kVoice, {NoteOn(62)}))),
        Sent({NoteOff(62), NoteOn(64)}), Cycle(1, 1, {NoteOff(62), NoteOn(64)})}},
      {"joins in the middle of a note: the voice waits for the next note-on",
       {SelectVoice(), Sent({NoteOn(60)}), Cycle(0, 0, Then(kVoice, {NoteOn(60)})), Cycle(1, 1, {}),
        Sent({NoteOff(60)}), Cycle(1, 1, {NoteOff(60)}), Sent({NoteOn(62)}),
        Cycle(1, 1, Then(kVoice, {NoteOn(62)}))}},
      {"listening when the voice is selected: it is not sent twice",
       {Cycle(1, 1, {}), SelectVoice(), Sent({NoteOn(60)}), Cycle(1, 1, Then(kVoice, {NoteOn(60)})),
        Sent({NoteOff(60), NoteOn(62)}), Cycle(1, 1, {NoteOff(60), NoteOn(62)})}},
      {"the server announces the connection a cycle early: greeted once",
       {SelectVoice(), Cycle(0, 0, kVoice), Cycle(0, 1, {}), Sent({NoteOn(60)}),
        Cycle(1, 1, Then(kVoice, {NoteOn(60)})), Sent({NoteOff(60), NoteOn(62)}),
        Cycle(1, 1, {NoteOff(60), NoteOn(62)})}},
      {"a second listener joins: greeted again; one leaves: nothing",
       {SelectVoice(), Cycle(1, 1, kVoice), Sent({NoteOn(60), NoteOff(60)}),
        Cycle(1, 1, {NoteOn(60), NoteOff(60)}), Sent({NoteOn(62)}),
        Cycle(2, 2, Then(kVoice, {NoteOn(62)})), Sent({NoteOff(62)}), Cycle(1, 2, {NoteOff(62)}),
        Sent({NoteOn(64)}), Cycle(1, 2, {NoteOn(64)})}},
      {"a listener in another's place within one cycle: greeted once the announcement is a cycle "
       "old",
       {SelectVoice(), Cycle(1, 1, kVoice), Sent({NoteOn(60), NoteOff(60)}),
        Cycle(1, 2, {NoteOn(60), NoteOff(60)}), Sent({NoteOn(62)}),
        Cycle(1, 2, Then(kVoice, {NoteOn(62)})), Sent({NoteOff(62), NoteOn(64)}),
        Cycle(1, 2, {NoteOff(62), NoteOn(64)})}},
      {"a full buffer: the rest waits for the next cycle, in order, the voice whole",
       {SelectVoice(), Cycle(0, 0, kVoice), Sent({NoteOn(60), NoteOff(60), NoteOn(62)}),
        Cycle(1, 1, {kBankMsb}, 1),
        Cycle(1, 1, Then(kVoice, {NoteOn(60), NoteOff(60), NoteOn(62)}))}},
      {"a bent note: the voice before its pitch bend, the bend next to its note-on",
       {SelectVoice(), Cycle(0, 0, kVoice), Sent({{0xE0, 0x4E, 0x33}, NoteOn(60)}),
        Cycle(1, 1, Then(kVoice, {{0xE0, 0x4E, 0x33}, NoteOn(60)}))}},
      {"a note-on of velocity 0 is a note-off: no greeting for it",
       {SelectVoice(), Cycle(0, 0, kVoice), Sent({{0x90, 60, 0}}), Cycle(1, 1, {{0x90, 60, 0}}),
        Sent({NoteOn(62)}), Cycle(1, 1, Then(kVoice, {NoteOn(62)}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiCycleFeed feed;
    int cycle = 0;
    for (const Step& step : c.steps) {
      for (const Bytes& message : step.sent) {
        ASSERT_TRUE(feed.Push(message.data(), message.size()));
      }
      if (step.greeting) {
        ASSERT_TRUE(feed.PushGreeting(VoiceGreeting()));
      }
      if (step.connections < 0) continue;
      ++cycle;
      std::vector<Bytes> written;
      feed.Cycle(step.connections, step.announced, [&](const uint8_t* bytes, size_t count) {
        if (written.size() == step.room) return false;
        written.emplace_back(bytes, bytes + count);
        return true;
      });
      EXPECT_EQ(written, step.written) << "cycle " << cycle;
    }
    EXPECT_EQ(feed.waiting(), 0u);
  }
}

TEST(MidiCycleFeed, RefusesMessagesItCannotCarryAndCountsWhatWaits) {
  MidiCycleFeed feed;
  const uint8_t sysex[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_FALSE(feed.Push(sysex, sizeof sysex));
  EXPECT_FALSE(feed.Push(sysex, 0));
  MidiCycleRecord too_long;
  too_long.count = MidiCycleRecord::kMaxMessages + 1;
  EXPECT_FALSE(feed.PushGreeting(too_long));
  const Bytes note = NoteOn(60);
  size_t pushed = 0;
  while (feed.Push(note.data(), note.size())) ++pushed;
  EXPECT_EQ(pushed, MidiCycleFeed::kCapacity);
  EXPECT_EQ(feed.waiting(), MidiCycleFeed::kCapacity);
  // A cycle that takes one message leaves the next one carried: still waiting.
  size_t written = 0;
  feed.Cycle(0, 0, [&](const uint8_t*, size_t) { return written++ == 0; });
  EXPECT_EQ(feed.waiting(), MidiCycleFeed::kCapacity - 1);
  feed.Cycle(0, 0, [](const uint8_t*, size_t) { return true; });
  EXPECT_EQ(feed.waiting(), 0u);
}

}  // namespace
}  // namespace orbit
