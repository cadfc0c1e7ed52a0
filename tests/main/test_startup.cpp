// Start-up values, the main loop's map changes and the end of the run.
#include <gtest/gtest.h>

#include "console/console_error.h"
#include "output/screen_files.h"
#include "tests/support/headless_system.h"

namespace orbit {
namespace {

using testing::HeadlessSystem;

TEST(StartUp, SettingsTakeTheirStartValues) {
  HeadlessSystem h;
  StartUp(*h.sys);
  const Settings& s = h.sys->settings;
  EXPECT_EQ(s.mapNumber, 1);
  EXPECT_EQ(s.lastMapNumber, 0);
  EXPECT_EQ(s.plotRange, 22.0f);
  EXPECT_EQ(s.scaleIndex, 1);
  EXPECT_EQ(s.noteOffset, 0);
  EXPECT_EQ(s.tempo, 120);
  EXPECT_EQ(s.styleText, "Normal  ");
  EXPECT_EQ(s.improvMode, 0);
  EXPECT_EQ(s.musicOn, 0.0f);
  EXPECT_EQ(s.symmetry, 1);
  EXPECT_EQ(s.running, 1);
  EXPECT_EQ(s.nextOrbit, 0.0f);
  EXPECT_EQ(s.restartOrbit, 0.0f);
  EXPECT_EQ(s.xFormat, "x = ###.######");
  EXPECT_EQ(s.yFormat, "y = ###.######");
  EXPECT_EQ(s.scaleNames[1], "Major      ");
  EXPECT_EQ(s.scaleNames[15], "HarmonicII");
  EXPECT_EQ(s.scaleNames[21], "13 #11     ");
  // The display stays in text mode until the first redraw.
  EXPECT_EQ(h.sys->console.screen().mode, Screen::kTextMode);
}

TEST(StartUp, MusicPlayerIsSetForForegroundSixteenthsAtTheTempo) {
  HeadlessSystem h;
  StartUp(*h.sys);
  const MusicPlayer& player = h.sys->player;
  EXPECT_EQ(player.tempo(), 120);
  EXPECT_EQ(player.default_length(), 16);
  EXPECT_EQ(player.articulation(), Articulation::kNormal);
  EXPECT_TRUE(player.foreground());
  EXPECT_EQ(player.timeline_units(), 0u) << "no note may sound before the music is switched on";
}

TEST(StartUp, BannerHoldsFourLinesOfFifteenPrintableCharacters) {
  HeadlessSystem h;
  StartUp(*h.sys);
  for (int line = 1; line <= 4; ++line) {
    for (int position = 1; position <= 15; ++position) {
      const int16_t code = h.sys->settings.banner[line][position];
      EXPECT_GE(code, 32);
      EXPECT_LT(code, 127);
    }
  }
}

TEST(SetGridScale, CellIsTheWindowOverFifteenStoredAsSingle) {
  struct Case {
    float range;
    float cell;
  };
  const Case cases[] = {{22.0f, 2.9333334f}, {1.0f, 0.13333334f}, {5.0f, 0.6666667f}, {6.0f, 0.8f}};
  for (const Case& c : cases) {
    HeadlessSystem h;
    SetGridScale(*h.sys, c.range);
    EXPECT_EQ(h.sys->settings.gridOrigin, -c.range);
    EXPECT_FLOAT_EQ(h.sys->settings.gridCell, c.cell) << c.range;
    EXPECT_EQ(h.sys->settings.gridCell, static_cast<float>(2.0L * c.range / 15.0L)) << c.range;
  }
}

TEST(MainLoop, FirstPassCountsAsAChangeOfMap) {
  HeadlessSystem h("+1");
  StartUp(*h.sys);
  h.sys->settings.symmetry = 7;  // the first pass must reset it
  EXPECT_THROW(MainLoop(*h.sys), QuitRequest);
  const Settings& s = h.sys->settings;
  EXPECT_EQ(s.symmetry, 1);
  EXPECT_EQ(s.lastMapNumber, 1);
  EXPECT_EQ(s.gridOrigin, -22.0f);
  EXPECT_FLOAT_EQ(s.gridCell, 2.9333334f);
  EXPECT_EQ(h.sys->console.screen().mode, Screen::kGraphicsMode);
}

TEST(MainLoop, ChangeOfMapResetsSymmetryAndRescalesTheGrid) {
  // Symmetry 3, then F2: map 2 starts without symmetry on the window of range 1.
  HeadlessSystem h("3 +5 F2 +5");
  StartUp(*h.sys);
  EXPECT_THROW(MainLoop(*h.sys), QuitRequest);
  const Settings& s = h.sys->settings;
  EXPECT_EQ(s.mapNumber, 2);
  EXPECT_EQ(s.plotRange, 1.0f);
  EXPECT_EQ(s.symmetry, 1);
  EXPECT_FLOAT_EQ(s.gridCell, 0.13333334f);
  EXPECT_EQ(s.gridOrigin, -1.0f);
  EXPECT_EQ(h.Text(22, 74, 3), " 1 ");
}

TEST(MainLoop, SameMapKeepsSymmetry) {
  for (const char* keys : {"3 +5 F1 +5", "3 +5 Space +5"}) {
    HeadlessSystem h(keys);
    StartUp(*h.sys);
    EXPECT_THROW(MainLoop(*h.sys), QuitRequest);
    EXPECT_EQ(h.sys->settings.symmetry, 3) << keys;
    EXPECT_EQ(h.Text(22, 74, 3), " 3 ") << keys;
  }
}

TEST(EndOfRun, ShowsTheMessageWaitsForAKeyAndReturnsToTextMode) {
  HeadlessSystem h("Esc +3");
  StartUp(*h.sys);
  // The script runs out while the program waits for the last key.
  EXPECT_THROW(MainLoop(*h.sys), QuitRequest);
  EXPECT_EQ(h.Text(2, 2, 21), "Hit any key to end...");
  EXPECT_EQ(h.sys->console.screen().mode, Screen::kGraphicsMode);

  HeadlessSystem ended("q +3 x");
  StartUp(*ended.sys);
  EXPECT_EQ(MainLoop(*ended.sys), 0);
  EXPECT_EQ(ended.sys->console.screen().mode, Screen::kTextMode);
  EXPECT_EQ(ended.Text(2, 2, 21), std::string(21, ' ')) << "text mode starts blank";
}

}  // namespace
}  // namespace orbit
