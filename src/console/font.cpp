// The tables themselves are generated into the build tree (font_glyphs.cpp).
#include "console/font.h"

namespace orbit {

char32_t Cp437ToUnicode(uint8_t code) {
  return kCp437Unicode[code];
}

}  // namespace orbit
