#include "output/screen_files.h"

#include <stb_image_write.h>

#include <stdexcept>

#include "console/font.h"

namespace orbit {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

std::vector<uint8_t> ScreenToRgb(const Screen& screen) {
  std::vector<uint8_t> rgb(static_cast<size_t>(Screen::kWidth) * Screen::kHeight * 3, 0);
  if (screen.mode != Screen::kGraphicsMode) return rgb;
  for (size_t i = 0; i < screen.pixels.size(); ++i) {
    const Rgb& c = screen.palette[screen.pixels[i] & 15];
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  return rgb;
}

void WriteScreenshotPng(const Screen& screen, const OutputTarget& target) {
  const std::vector<uint8_t> rgb = ScreenToRgb(screen);
  std::string png;
  if (stbi_write_png_to_func(AppendBytes, &png, Screen::kWidth, Screen::kHeight, 3, rgb.data(),
                             Screen::kWidth * 3) == 0) {
    throw OutputError("cannot encode the screenshot for \"" + target.path + "\"");
  }
  WriteOutput(target, png);
}

std::string TextDump(const Screen& screen) {
  std::string out;
  for (int row = 0; row < Screen::kRows; ++row) {
    for (int column = 0; column < Screen::kColumns; ++column) {
      const int16_t code = screen.text[static_cast<size_t>(row) * Screen::kColumns + column];
      AppendUtf8(out, code < 0 ? U' ' : Cp437ToUnicode(static_cast<uint8_t>(code)));
    }
    out.push_back('\n');
  }
  return out;
}

void WriteTextDump(const Screen& screen, const OutputTarget& target) {
  WriteOutput(target, TextDump(screen));
}

}  // namespace orbit
