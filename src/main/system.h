// Everything that lives for the whole run, in one object: the settings, the
// note grids, the console and the music player. Every routine reaches the
// system through it, so a test can build a fresh one.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "console/music_player.h"
#include "main/settings.h"
#include "platform/platform.h"

namespace orbit {

// [scale 1..21][row 0..15][column 0..15]; layer 0 is unused.
using NoteGrid = std::array<std::array<std::array<int16_t, 16>, 16>, 22>;

struct System {
  System(Platform& platform, ToneOutput& tone_output) : console(platform), player(tone_output) {}

  Settings settings;
  NoteGrid firstNoteGrid{};
  NoteGrid secondNoteGrid{};
  Console console;
  MusicPlayer player;
};

}  // namespace orbit
