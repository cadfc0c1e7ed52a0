// Placeholder until the console lands.
#include "console/number_format.h"

namespace orbit {
std::string FormatNumber(int16_t value) { return FormatNumber(static_cast<int32_t>(value)); }
std::string FormatNumber(int32_t value) {
  return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}
std::string FormatNumber(float value) { return " " + std::to_string(value) + " "; }
std::string FormatPicture(std::string_view picture, double) { return std::string(picture); }
}  // namespace orbit
