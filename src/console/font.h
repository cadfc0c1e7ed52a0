// The 8 x 16 character set of the console: the 256 glyphs of code page 437,
// converted at build time from a console font that Debian ships.
#pragma once

#include <cstdint>

namespace orbit {

// One byte per glyph row, top row first; bit 7 is the leftmost pixel.
extern const uint8_t kFontGlyphs[256][16];

// The Unicode character that a CP437 code shows (for the UTF-8 text dump).
char32_t Cp437ToUnicode(uint8_t code);

}  // namespace orbit
