// The main program: start-up, the main loop, the screen layout and the
// keyboard commands.
#pragma once

#include <string>

#include "main/system.h"

namespace orbit {

// Start-up: fills the settings, the banner and the scale names, builds the
// note grids and sets up the music player. Leaves running = 1.
void StartUp(System& sys);

// Sends the tempo string and "MF L16 mn" to the music player.
void InitMusic(System& sys);

// gridOrigin = -range, gridCell = 2 range / 15.
void SetGridScale(System& sys, float range);

// The main loop, then the end of the run; returns the exit status.
int MainLoop(System& sys);

// StartUp followed by MainLoop.
int RunProgram(System& sys);

// Lays out the whole screen and sets the plotting window to -range..range.
void DrawScreen(System& sys, float range);

// The tempo string: "T =" and a reference to settings.tempo.
std::string TempoString(System& sys);

// Interprets one non-empty key.
void HandleKey(System& sys, const std::string& key);

}  // namespace orbit
