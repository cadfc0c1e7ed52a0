// Placeholder until the generated font lands.
#include "console/font.h"
namespace orbit {
const uint8_t kFontGlyphs[256][16] = {};
char32_t Cp437ToUnicode(uint8_t code) { return code < 32 ? U' ' : code; }
}  // namespace orbit
