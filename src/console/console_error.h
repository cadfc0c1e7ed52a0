// The console's and the music player's one error type. It carries the text
// the user sees: "Illegal function call" or "Overflow".
#pragma once

#include <stdexcept>

namespace orbit {

inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kOverflow = "Overflow";

class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orbit
