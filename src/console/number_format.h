// The console's two number formats, as pure functions so that tests can read
// them directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbit {

// Free number format: " " or "-", the digits, one trailing blank.
std::string FormatNumber(int16_t value);
std::string FormatNumber(int32_t value);
std::string FormatNumber(float value);

// Picture format: literal text, then a field of "#" before "." and "#" after
// it ("x = ###.######"). Halves round away from zero; a number too wide for
// its field is written in full after a "%".
std::string FormatPicture(std::string_view picture, double value);

}  // namespace orbit
