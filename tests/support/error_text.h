// The text of the console error an action raises, or "no error".
#pragma once

#include <string>

#include "console/console_error.h"

namespace orbit {

inline std::string ErrorText(auto&& action) {
  try {
    action();
  } catch (const ConsoleError& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace orbit
