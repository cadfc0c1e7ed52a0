// Whole runs of the program on the headless backend, steered by key scripts.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/headless_system.h"

namespace orbit {
namespace {

using testing::HeadlessSystem;

struct NoteLog : MusicListener {
  void OnNote(const NoteEvent& note) override { notes.push_back(note); }
  std::vector<NoteEvent> notes;
};

TEST(EndToEnd, EveryKindOfKeySteersTheRunningSystem) {
  HeadlessSystem h(
      "F2 +50 F3 +50 F4 +50 Space +50 Enter +50 5 +50 "
      "M +40 Up +40 PgDn +40 Home +40 Right +40 I +40 S +40 Esc +3");
  NoteLog log;
  h.sys->player.AddListener(&log);
  StartUp(*h.sys);
  // The script runs out while the program waits for its last key.
  EXPECT_THROW(MainLoop(*h.sys), QuitRequest);

  const Settings& s = h.sys->settings;
  EXPECT_EQ(s.mapNumber, 4);
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.symmetry, 5);
  EXPECT_EQ(h.Text(2, 2, 21), "Hit any key to end...");
  EXPECT_EQ(h.Text(20, 65, 13), "offset = -11 ");
  EXPECT_EQ(h.Text(21, 65, 11), "Improv Mode");
  EXPECT_EQ(h.Text(22, 65, 12), "Symmetry: 5 ");
  EXPECT_EQ(h.Text(23, 65, 12), "Tempo = 130 ");
  EXPECT_EQ(h.Text(24, 65, 13), "2 Aeolean    ");
  EXPECT_EQ(h.Text(25, 65, 15), "Style: Staccato");
  EXPECT_EQ(h.Text(27, 65, 4), "x = ");
  EXPECT_EQ(h.Text(28, 65, 4), "y = ");

  // The notes follow the keys: sixteenths at tempo 120, normal (43 + 6), then
  // at tempo 130 (d = 46: 40 + 5), then staccato (34 + 11).
  ASSERT_GT(log.notes.size(), 20u);
  EXPECT_EQ(log.notes.front().sound_units, 43u);
  EXPECT_EQ(log.notes.front().silence_units, 6u);
  bool tempo_130_normal = false;
  for (const NoteEvent& note : log.notes) {
    tempo_130_normal |= note.sound_units == 40 && note.silence_units == 5;
  }
  EXPECT_TRUE(tempo_130_normal);
  const NoteEvent& last = log.notes.back();
  EXPECT_EQ(last.sound_units, 34u);
  EXPECT_EQ(last.silence_units, 11u);
  for (size_t i = 1; i < log.notes.size(); ++i) {
    const NoteEvent& before = log.notes[i - 1];
    EXPECT_EQ(log.notes[i].start_units,
              before.start_units + before.sound_units + before.silence_units)
        << "notes follow each other without gap or overlap";
  }

  HeadlessSystem ended("Esc +3 x");
  StartUp(*ended.sys);
  EXPECT_EQ(MainLoop(*ended.sys), 0);
  EXPECT_EQ(ended.sys->console.screen().mode, Screen::kTextMode);
}

TEST(EndToEnd, QuitFollowedByAnOrbitKeyInTheSamePassGoesOn) {
  // With the music on, the note output polls the key after the orbit loop's
  // own; it is handled first. Space (loop) then Q (note output) handles Q and
  // then Space, so the program goes on; the other way round it stops.
  HeadlessSystem goes_on("M Space Q");
  StartUp(*goes_on.sys);
  EXPECT_THROW(MainLoop(*goes_on.sys), QuitRequest);
  EXPECT_EQ(goes_on.sys->settings.running, 1);
  EXPECT_NE(goes_on.Text(2, 2, 21), "Hit any key to end...");

  HeadlessSystem stops("M Q Space");
  StartUp(*stops.sys);
  EXPECT_THROW(MainLoop(*stops.sys), QuitRequest);
  EXPECT_EQ(stops.sys->settings.running, 0);
  EXPECT_EQ(stops.Text(2, 2, 21), "Hit any key to end...");
}

}  // namespace
}  // namespace orbit
