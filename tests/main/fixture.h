// A fresh system on the headless backend, started up as the program starts,
// with helpers to read the text grid back.
#pragma once

#include <memory>
#include <string>

#include "main/program.h"
#include "main/system.h"
#include "platform/headless/headless_platform.h"

namespace orbit::testing {

struct HeadlessSystem {
  explicit HeadlessSystem(const std::string& keys = "")
      : platform(ParseKeyScript(keys), 12 * 3600 * 1000000LL),
        sys(std::make_unique<System>(platform, platform)) {}

  // The characters at row, columns [column, column + count) as CP437 codes
  // (a blank where nothing is printed).
  std::string Text(int row, int column, int count) const {
    std::string out;
    const Screen& screen = sys->console.screen();
    for (int c = column; c < column + count; ++c) {
      const int16_t code = screen.text[static_cast<size_t>(row - 1) * Screen::kColumns + (c - 1)];
      out.push_back(code < 0 ? ' ' : static_cast<char>(code));
    }
    return out;
  }

  uint8_t Pixel(int x, int y) const { return sys->console.screen().Pixel(x, y); }

  HeadlessPlatform platform;
  std::unique_ptr<System> sys;
};

}  // namespace orbit::testing
