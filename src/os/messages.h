// What the program says on its standard error: every message made safe for
// a terminal first, since it may quote a file name or a script token.
#pragma once

#include <string>
#include <string_view>

namespace orbit {

// text with control characters and bytes that are not UTF-8 shown as \xNN,
// so that a message never sends a terminal an escape sequence.
std::string Printable(std::string_view text);

// text as one word of a POSIX shell command (sh, bash, zsh) that a person may
// paste: as it is when no shell would change it, else in single quotes, and a
// word with bytes that Printable would hide made again by printf from octal
// escapes, so that the command names the very bytes and still sends a
// terminal nothing but printable text.
std::string ShellWord(std::string_view text);

// "orbit-music: message" on standard error, made printable.
void Complain(const std::string& message);

}  // namespace orbit
