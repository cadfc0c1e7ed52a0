#include "os/messages.h"

#include <cstdio>

namespace orbit {
namespace {

// Walks text as a terminal would be shown it: shown(run) for each stretch of
// printable ASCII or whole UTF-8 characters above the C1 controls, hidden(byte)
// for every other byte (control characters, bytes that are not UTF-8).
template <typename Shown, typename Hidden>
void SplitPrintable(std::string_view text, Shown shown, Hidden hidden) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown(text.substr(i, 1));
      ++i;
      continue;
    }
    size_t length = byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (byte >= 0xF5) length = 0;
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (whole && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) whole = false;
    if (whole) {
      shown(text.substr(i, length));
      i += length;
    } else {
      hidden(byte);
      ++i;
    }
  }
}

bool AllPrintable(std::string_view text) {
  bool all = true;
  SplitPrintable(
      text, [](std::string_view) {}, [&](unsigned char) { all = false; });
  return all;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  SplitPrintable(
      text, [&](std::string_view run) { out.append(run); },
      [&](unsigned char byte) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      });
  return out;
}

std::string ShellWord(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-./:,+@%") == std::string_view::npos;
  if (plain) return std::string(text);
  if (AllPrintable(text)) {
    std::string quoted = "'";
    for (const char c : text) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    return quoted + "'";
  }
  // A byte that must not reach the terminal is written as printf's octal
  // escape, and printf makes the word again when the command runs. A command
  // substitution drops the line breaks it ends with: those follow it quoted.
  // "!" goes octal too, as bash's history expansion looks inside the double quotes.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  std::string format;
  SplitPrintable(
      text.substr(0, end),
      [&](std::string_view run) {
        if (run == "'") {
          format += "'\\''";
        } else if (run == "\\") {
          format += "\\\\";
        } else if (run == "%") {
          format += "%%";
        } else if (run == "!") {
          format += "\\041";
        } else {
          format.append(run);
        }
      },
      [&](unsigned char byte) {
        char octal[6];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        format += octal;
      });
  std::string word = end > 0 ? "\"$(printf '" + format + "')\"" : std::string();
  if (end < text.size()) {
    // Newlines quoted as they are: a line break is no escape sequence.
    word += "'" + std::string(text.substr(end)) + "'";
  }
  return word;
}

void Complain(const std::string& message) {
  std::fprintf(stderr, "orbit-music: %s\n", Printable(message).c_str());
}

}  // namespace orbit
