// The text of the error an action raises, or "no error": a console error
// unless the test names another type.
#pragma once

#include <string>

#include "console/console_error.h"

namespace orbit {

template <typename Error = ConsoleError>
std::string ErrorText(auto&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace orbit
