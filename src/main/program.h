// The main program: start-up and the main loop.
#pragma once

#include "system/system.h"

namespace orbit {

// Start-up: fills the settings, the banner and the scale names, builds the
// note grids and sets up the music player. Leaves running = 1.
void StartUp(System& sys);

// Sends the tempo string and "MF L16 mn" to the music player.
void InitMusic(System& sys);

// gridOrigin = -half_width, gridCell = 2 half_width / 15.
void SetGridScale(System& sys, float half_width);

// The main loop, then the end of the run; returns the exit status.
int MainLoop(System& sys);

// StartUp followed by MainLoop.
int RunProgram(System& sys);

}  // namespace orbit
