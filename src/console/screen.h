// The 640 x 480, 16-colour screen as the console keeps it in memory: palette
// indices per pixel, plus the character last printed in each text cell (for
// the text dump). Backends only read it.
#pragma once

#include <array>
#include <cstdint>

namespace orbit {

struct Rgb {
  uint8_t r, g, b;
};

// The standard 16-colour palette of the graphics mode.
extern const std::array<Rgb, 16> kDefaultPalette;

struct Screen {
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kRows = 30;
  static constexpr int kColumns = 80;
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;
  static constexpr int16_t kTextMode = 0;
  static constexpr int16_t kGraphicsMode = 12;
  static constexpr int16_t kNoCharacter = -1;

  Screen() {
    text.fill(kNoCharacter);
    palette = kDefaultPalette;
  }

  int16_t mode = kTextMode;

  // Palette index of each pixel, row by row from the top-left.
  std::array<uint8_t, kWidth * kHeight> pixels{};

  // CP437 code of the character last printed in each cell, row by row;
  // -1 where none was printed or where it has been erased since.
  std::array<int16_t, kRows * kColumns> text{};

  // The 16 colours of the graphics mode.
  std::array<Rgb, 16> palette{};

  // Counts the changes to pixels, text cells, palette or mode. Only the
  // console writes it; a presenter remembers the count it last showed and
  // shows the screen again when the count has moved on.
  uint64_t change_count = 1;

  uint8_t& Pixel(int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }
  uint8_t Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }

  // The text cell at (row, column), both counted from 1.
  int16_t& Text(int row, int column) {
    return text[static_cast<size_t>(row - 1) * kColumns + static_cast<size_t>(column - 1)];
  }
  int16_t Text(int row, int column) const {
    return text[static_cast<size_t>(row - 1) * kColumns + static_cast<size_t>(column - 1)];
  }
};

}  // namespace orbit
