// A started-up system on the headless backend, with a trace of every point
// the plotter shows and of every note the player plays.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/music_player.h"
#include "main/program.h"
#include "main/system.h"
#include "platform/headless/headless_platform.h"
#include "plot/plot.h"

namespace orbit::music_testing {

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
    previousObserver_ = SetShowObserver(&trace_);
    UseRange(22.0f);
  }
  ~SystemTest() override { SetShowObserver(previousObserver_); }

  // As the main loop does on a change of map.
  void UseRange(float range) {
    sys_.settings.plotRange = range;
    SetGridScale(sys_, range);
    DrawScreen(sys_, range);
  }

  // The characters at row, columns [column, column + count), a blank where
  // nothing is printed.
  std::string Text(int row, int column, int count) const {
    std::string out;
    const Screen& screen = sys_.console.screen();
    for (int c = column; c < column + count; ++c) {
      const int16_t code = screen.text[static_cast<size_t>(row - 1) * Screen::kColumns + (c - 1)];
      out.push_back(code < 0 ? ' ' : static_cast<char>(code));
    }
    return out;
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

 private:
  ShowObserver* previousObserver_ = nullptr;
};

}  // namespace orbit::music_testing
