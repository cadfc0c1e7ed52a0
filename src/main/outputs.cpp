#include "main/outputs.h"

#include <stb_image_write.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "console/font.h"

namespace orbit {
namespace {

[[noreturn]] void FailOn(const std::string& path, int error) {
  throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(error));
}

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

std::string TemporaryPathFor(const std::string& path) {
  return path + ".part-" + std::to_string(::getpid());
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temp = TemporaryPathFor(path);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) FailOn(path, errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    std::remove(temp.c_str());
    FailOn(path, written ? errno : write_error);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    FailOn(path, error);
  }
}

void CheckWritable(const std::string& path) {
  const std::string temp = TemporaryPathFor(path);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) FailOn(path, errno);
  std::fclose(file);
  std::remove(temp.c_str());
}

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

void WriteScreenshotPng(const Screen& screen, const std::string& path) {
  const std::vector<uint8_t> rgb = ScreenToRgb(screen);
  std::string png;
  if (stbi_write_png_to_func(AppendBytes, &png, Screen::kWidth, Screen::kHeight, 3, rgb.data(),
                             Screen::kWidth * 3) == 0) {
    throw std::runtime_error("cannot encode the screenshot for \"" + path + "\"");
  }
  WriteFileAtomically(path, png);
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

void WriteTextDump(const Screen& screen, const std::string& path) {
  WriteFileAtomically(path, TextDump(screen));
}

}  // namespace orbit
