// The one record of the user's settings and of the flags by which the parts
// of the program steer each other. Every field starts at zero or empty; the
// start-up gives them their values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orbit {

// The number of scales in the catalogue; tables indexed by scale have one
// more entry, since scales count from 1.
inline constexpr int kScaleCount = 21;

struct Settings {
  int16_t mapNumber = 0;      // 1..4, the map the main loop runs
  int16_t lastMapNumber = 0;  // map of the previous main-loop pass, 0 = none yet
  float plotRange = 0.0f;     // half-width of the square plotting window
  float gridCell = 0.0f;      // width of one note-grid cell in world units
  float gridOrigin = 0.0f;    // world coordinate of grid cell 0
  int16_t scaleIndex = 0;     // 1..kScaleCount
  int16_t noteOffset = 0;     // transposition in semitones, -12..24
  int16_t tempo = 0;          // quarter notes a minute, 40..250
  std::string styleText;      // "Normal  ", "Staccato" or "Legato  "
  int16_t improvMode = 0;     // 1 = improvised rhythm figures
  float musicOn = 0.0f;       // notes sound only while it equals 1.0
  int16_t symmetry = 0;       // 1, 2..10 rotational, 20..100 patterns
  int16_t running = 0;        // the main loop goes on while it is 1
  float nextOrbit = 0.0f;     // 1.0 ends the current orbit
  float restartOrbit = 0.0f;  // 1.0 starts the current orbit again
  std::string xFormat;
  std::string yFormat;
  std::array<std::string, kScaleCount + 1> scaleNames;  // index 1..kScaleCount
  // banner[line][position], line 1..4, position 1..15 (index 0 unused).
  std::array<std::array<int16_t, 16>, 5> banner{};
};

}  // namespace orbit
