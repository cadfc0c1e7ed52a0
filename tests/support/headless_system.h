// A fresh system on the headless backend, started up as the program starts,
// with helpers to read the text grid back.
#pragma once

#include <memory>
#include <string>

#include "controls/draw_screen.h"
#include "controls/handle_key.h"
#include "main/program.h"
#include "platform/headless/headless_platform.h"
#include "system/system.h"

namespace orbit::testing {

// The characters at row, columns [column, column + count) as CP437 codes, with
// unprinted where nothing is printed.
inline std::string ScreenText(const Screen& screen, int row, int column, int count,
                              char unprinted = ' ') {
  std::string out;
  for (int c = column; c < column + count; ++c) {
    const int16_t code = screen.text[static_cast<size_t>(row - 1) * Screen::kColumns + (c - 1)];
    out.push_back(code < 0 ? unprinted : static_cast<char>(code));
  }
  return out;
}

struct HeadlessSystem {
  explicit HeadlessSystem(const std::string& keys = "")
      : platform(ParseKeyScript(keys), 12 * 3600 * 1000000LL),
        sys(std::make_unique<System>(platform, platform)) {}

  std::string Text(int row, int column, int count) const {
    return ScreenText(sys->console.screen(), row, column, count);
  }

  uint8_t Pixel(int x, int y) const { return sys->console.screen().Pixel(x, y); }

  HeadlessPlatform platform;
  std::unique_ptr<System> sys;
};

}  // namespace orbit::testing
