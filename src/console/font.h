// The 8 x 16 character set of the console: the 256 glyphs of code page 437,
// converted at build time (font_convert.cpp) from the console font that the
// Debian package console-data ships.
#pragma once

#include <cstdint>

namespace orbit {

// One byte per glyph row, top row first; bit 7 is the leftmost pixel.
extern const uint8_t kFontGlyphs[256][16];

// For each CP437 code, the first code point that the font's unicode table
// lists for its glyph.
extern const char32_t kCp437Unicode[256];

// The Unicode character that a CP437 code shows (for the UTF-8 text dump).
char32_t Cp437ToUnicode(uint8_t code);

}  // namespace orbit
