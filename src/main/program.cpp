#include "main/program.h"

#include <string_view>

#include "controls/draw_screen.h"
#include "controls/handle_key.h"
#include "maps/maps.h"
#include "music/scales.h"

namespace orbit {
namespace {

// Four lines of 15 characters at the top of the side panel.
constexpr std::string_view kBannerText =
    "  ORBIT  MUSIC "
    " chaos in tune "
    "  four maps &  "
    "   21 scales   ";
static_assert(kBannerText.size() == 60);
static_assert(kScaleCount == 21, "the banner counts the scales");

// Half-width of the plotting window of maps 1 to 4.
constexpr float kPlotRanges[5] = {0.0f, 22.0f, 1.0f, 5.0f, 6.0f};

void RunOrbit(System& sys, int16_t map, float range) {
  switch (map) {
    case 1:
      RunMap1(sys, range);
      break;
    case 2:
      RunMap2(sys, range);
      break;
    case 3:
      RunMap3(sys, range);
      break;
    case 4:
      RunMap4(sys, range);
      break;
    default:
      break;
  }
}

}  // namespace

void InitMusic(System& sys) {
  sys.settings.tempo = 120;
  sys.player.PlayMusic(TempoString(sys));
  sys.player.PlayMusic("MF L16 mn");
}

void SetGridScale(System& sys, float range) {
  // The width is stored as a single before the division, as is the quotient.
  const float width = static_cast<float>(static_cast<long double>(range) - (-range));
  sys.settings.gridOrigin = -range;
  sys.settings.gridCell = static_cast<float>(static_cast<long double>(width) / 15);
}

void StartUp(System& sys) {
  Settings& s = sys.settings;
  s.noteOffset = 0;
  s.styleText = "Normal  ";
  s.xFormat = "x = ###.######";
  s.yFormat = "y = ###.######";
  for (int k = 1; k <= kScaleCount; ++k) s.scaleNames[k] = std::string(kScaleCatalogue[k].name);
  size_t next = 0;
  for (int line = 1; line <= 4; ++line) {
    for (int position = 1; position <= 15; ++position) {
      s.banner[line][position] = static_cast<unsigned char>(kBannerText[next++]);
    }
  }
  s.plotRange = 22.0f;
  s.musicOn = 0.0f;
  s.improvMode = 0;
  s.mapNumber = 1;
  s.lastMapNumber = 0;
  s.symmetry = 1;
  BuildNoteGrids(sys, 2);
  // After the grids, so the program starts on scale 1 whatever the builder did.
  s.scaleIndex = 1;
  InitMusic(sys);
  s.running = 1;
}

int MainLoop(System& sys) {
  Settings& s = sys.settings;
  while (s.running == 1) {
    const int16_t map = s.mapNumber;
    s.plotRange = kPlotRanges[map];
    if (map != s.lastMapNumber) {
      // A new map starts without symmetry, on a grid rescaled to its window.
      s.symmetry = 1;
      SetGridScale(sys, s.plotRange);
      s.lastMapNumber = map;
    }
    DrawScreen(sys, s.plotRange);
    RunOrbit(sys, map, s.plotRange);
  }

  sys.console.MoveCursor(2, 2);
  sys.console.PrintText("Hit any key to end...", true);
  // The waiting key is discarded; between polls the platform sleeps.
  while (sys.console.PollKey().empty()) sys.console.platform().WaitForInput();
  sys.console.SetGraphicsMode(Screen::kTextMode);
  return 0;
}

int RunProgram(System& sys) {
  StartUp(sys);
  return MainLoop(sys);
}

}  // namespace orbit
