// A started-up system on the headless backend, with a trace of every point
// the plotter shows and of every note the player plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/music_player.h"
#include "music/play_point.h"
#include "platform/headless/headless_platform.h"
#include "system/system.h"
#include "tests/support/headless_system.h"

namespace orbit::testing {

struct Shown {
  float x;
  float y;
  int16_t colour;
  std::vector<int16_t> notes;              // notes played while this point was the latest shown
  std::vector<int16_t> pixelsDuringNotes;  // its pixel while each of those notes played
};

// Notes and shown points in the order they happen. A note belongs to the
// latest shown point, since the plotter sounds a point right after it is set
// white.
class Trace : public MusicListener, public ShowObserver {
 public:
  explicit Trace(System& sys) : sys_(sys) {}

  void OnNote(const NoteEvent& note) override {
    notes.push_back(note);
    offsetsDuringNotes.push_back(sys_.settings.noteOffset);
    if (!shown.empty()) {
      shown.back().notes.push_back(note.note);
      shown.back().pixelsDuringNotes.push_back(
          sys_.console.ReadPixel(shown.back().x, shown.back().y));
    }
  }
  void OnShow(float x, float y, int16_t colour) override {
    shown.push_back({x, y, colour, {}, {}});
  }

  std::vector<int16_t> NoteNumbers() const {
    std::vector<int16_t> numbers;
    for (const NoteEvent& note : notes) numbers.push_back(note.note);
    return numbers;
  }

  void Clear() {
    notes.clear();
    offsetsDuringNotes.clear();
    shown.clear();
  }

  std::vector<NoteEvent> notes;
  std::vector<int16_t> offsetsDuringNotes;
  std::vector<Shown> shown;

 private:
  System& sys_;
};

// The program as it stands after start-up and the first redraw of a map,
// silent, scale 1, no symmetry.
class SystemTest : public ::testing::Test {
 protected:
  SystemTest() : platform_({}, 0), sys_(platform_, platform_), trace_(sys_) {
    platform_.set_quit_when_done(false);
    StartUp(sys_);
    sys_.player.AddListener(&trace_);
    sys_.showObserver = &trace_;
    UseRange(22.0f);
  }

  // As the main loop does on a change of map.
  void UseRange(float range) {
    sys_.settings.plotRange = range;
    SetGridScale(sys_, range);
    DrawScreen(sys_, range);
  }

  std::string Text(int row, int column, int count) const {
    return ScreenText(sys_.console.screen(), row, column, count);
  }

  // The values the console's random source gives from program start.
  static std::vector<float> FreshRandoms(int count) {
    HeadlessPlatform platform({}, 0);
    Console console(platform);
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(console.Random());
    return values;
  }

  HeadlessPlatform platform_;
  System sys_;
  Trace trace_;
};

}  // namespace orbit::testing
