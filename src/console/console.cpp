// Placeholder until the console lands.
#include "console/console.h"

namespace orbit {

const std::array<Rgb, 16> kDefaultPalette = {{{0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
                                               {170, 0, 0}, {170, 0, 170}, {170, 85, 0},
                                               {170, 170, 170}, {85, 85, 85}, {85, 85, 255},
                                               {85, 255, 85}, {85, 255, 255}, {255, 85, 85},
                                               {255, 85, 255}, {255, 255, 85}, {255, 255, 255}}};

Console::Console(Platform& platform) : platform_(platform) { platform_.AttachScreen(screen_); }
void Console::SetGraphicsMode(int16_t mode) { screen_.mode = mode; }
void Console::SetViewport(int16_t, int16_t, int16_t, int16_t) {}
void Console::SetWorldWindow(float, float, float, float, Orientation) {}
void Console::SetPixel(float, float, int16_t) {}
int16_t Console::ReadPixel(float, float) { return 0; }
void Console::DrawBox(float, float, float, float, int16_t) {}
void Console::ClearViewport() {}
void Console::MoveCursor(int16_t, int16_t) {}
void Console::SetTextColour(int16_t) {}
void Console::PrintText(std::string_view, bool) {}
void Console::PrintNumber(int16_t, bool) {}
void Console::PrintNumber(float, bool) {}
void Console::PrintFormatted(std::string_view, double, bool) {}
float Console::Random() { return 0.5f; }
void Console::SeedRandom(double) {}
float Console::ClockSeconds() { return 0.0f; }

}  // namespace orbit
