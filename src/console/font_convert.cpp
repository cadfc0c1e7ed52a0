// Build-time tool: turns an uncompressed PSF1 console font of 256 glyphs of
// 8 x 16 pixels with a unicode table into the C++ source of the console's
// character set (kFontGlyphs) and its CP437-to-Unicode table (kCp437Unicode).
//
//   font_convert <font.psf> <output.cpp>
//
// The glyphs are taken in code order, so the font must be one laid out as
// code page 437 (Debian's default8x16 is). For each glyph the first single
// code point of its unicode entry is taken; sequences are skipped.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphCount = 256;
constexpr int kGlyphHeight = 16;
constexpr size_t kHeaderBytes = 4;
constexpr uint8_t kMagic0 = 0x36;
constexpr uint8_t kMagic1 = 0x04;
constexpr uint8_t kMode512 = 0x01;
constexpr uint8_t kModeHasTable = 0x02;
constexpr uint16_t kStartSequence = 0xFFFE;
constexpr uint16_t kEndOfGlyph = 0xFFFF;

struct Failure {
  std::string message;
};

std::vector<uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{std::string("cannot open ") + path};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", width, value);
  return text;
}

std::string Convert(const std::vector<uint8_t>& psf) {
  if (psf.size() < kHeaderBytes || psf[0] != kMagic0 || psf[1] != kMagic1) {
    throw Failure{"not a PSF1 font"};
  }
  const uint8_t mode = psf[2];
  const uint8_t height = psf[3];
  if ((mode & kMode512) != 0) throw Failure{"the font has 512 glyphs; 256 are needed"};
  if ((mode & kModeHasTable) == 0) throw Failure{"the font has no unicode table"};
  if (height != kGlyphHeight) throw Failure{"the glyphs are not 16 pixels high"};
  const size_t table_start = kHeaderBytes + static_cast<size_t>(kGlyphCount) * kGlyphHeight;
  if (psf.size() < table_start) throw Failure{"the font ends inside its glyphs"};

  std::array<uint32_t, kGlyphCount> unicode{};
  size_t at = table_start;
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    bool found = false;
    bool in_sequences = false;
    for (;;) {
      if (at + 2 > psf.size()) throw Failure{"the unicode table ends early"};
      const uint16_t entry = static_cast<uint16_t>(psf[at] | (psf[at + 1] << 8));
      at += 2;
      if (entry == kEndOfGlyph) break;
      if (entry == kStartSequence) in_sequences = true;
      if (!in_sequences && !found) {
        unicode[glyph] = entry;
        found = true;
      }
    }
    if (!found) throw Failure{"glyph " + std::to_string(glyph) + " has no code point"};
  }

  std::ostringstream out;
  out << "// Generated at build time by font_convert from a PSF1 console font. Do not edit.\n"
         "#include \"console/font.h\"\n\n"
         "namespace orbit {\n\n"
         "const uint8_t kFontGlyphs[256][16] = {\n";
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    out << "    {";
    for (int row = 0; row < kGlyphHeight; ++row) {
      out << (row == 0 ? "" : ", ") << Hex(psf[kHeaderBytes + glyph * kGlyphHeight + row], 2);
    }
    out << "},  // " << glyph << "\n";
  }
  out << "};\n\n"
         "const char32_t kCp437Unicode[256] = {\n";
  for (int glyph = 0; glyph < kGlyphCount; glyph += 8) {
    out << "   ";
    for (int i = glyph; i < glyph + 8; ++i) out << " " << Hex(unicode[i], 4) << ",";
    out << "\n";
  }
  out << "};\n\n"
         "}  // namespace orbit\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: font_convert <font.psf> <output.cpp>\n");
    return 2;
  }
  try {
    const std::string source = Convert(ReadAll(argv[1]));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) throw Failure{std::string("cannot write ") + argv[2]};
  } catch (const Failure& failure) {
    std::fprintf(stderr, "font_convert: %s: %s\n", argv[1], failure.message.c_str());
    return 1;
  }
  return 0;
}
