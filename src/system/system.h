// Everything that lives for the whole run, in one object: the settings, the
// note grids, the console and the music player. Every routine reaches the
// system through it, so a test can build a fresh one.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "console/music_player.h"
#include "console/platform.h"
#include "system/settings.h"

namespace orbit {

// [scale 1..kScaleCount][row 0..15][column 0..15]; layer 0 is unused.
using NoteGrid = std::array<std::array<std::array<int16_t, 16>, 16>, kScaleCount + 1>;

// Told of every point and image just before the plotter shows it, with the
// exact coordinates it is drawn and sounded at. Lets tests and tracers follow
// the images without reading them back from pixels; while none is set the cost
// is one pointer test per shown point.
class ShowObserver {
 public:
  virtual ~ShowObserver() = default;
  virtual void OnShow(float x, float y, int16_t colour) = 0;
};

struct System {
  System(Platform& platform, ToneOutput& tone_output) : console(platform), player(tone_output) {}

  Settings settings;
  NoteGrid firstNoteGrid{};
  NoteGrid secondNoteGrid{};
  Console console;
  MusicPlayer player;
  ShowObserver* showObserver = nullptr;
};

}  // namespace orbit
