// The console's two number formats, as pure functions so that tests can read
// them directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orbit {

// The exact decimal value of a finite double: magnitude = digits x 10^exponent,
// digits without leading or trailing zeros ("" for zero).
struct ExactDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
ExactDecimal ToExactDecimal(double value);

// Rounds the magnitude to keep_digits leading digits, halves away from zero
// (a first dropped digit of 5 or more rounds up, since the digits are exact).
// keep_digits <= 0 keeps nothing: the result is zero or one unit of the first
// dropped position.
ExactDecimal RoundToDigits(const ExactDecimal& value, int keep_digits);

// Free number format: " " for zero or a positive number, "-" for a negative
// one, the digits, one trailing blank. An integer shows all its digits.
std::string FormatNumber(int16_t value);
std::string FormatNumber(int32_t value);
// A single is rounded to 7 significant digits (halves away from zero, like the
// picture format), trailing zeros dropped; fixed notation ("1234567", ".5",
// "-.25") when the last kept digit is at most 7 places after the point and at
// most 7 digits stand before it, else E notation ("1.234568E+07", "1E-08").
// A non-finite value, which a single of the system never holds, raises
// ConsoleError("Overflow").
std::string FormatNumber(float value);

// Picture format: literal text, then a field of I "#" before "." and D "#"
// after it ("x = ###.######"); text after the field is written as it stands.
// The number is rounded to D decimals, halves away from zero, on its exact
// binary value; sign and integer digits are right-aligned in I positions, with
// a "0" before the point when the integer part is 0 and a position is free; a
// number too wide for its field is written in full after a "%". A rounded zero
// has no sign. A picture without "#" raises ConsoleError("Illegal function
// call"); a non-finite value raises ConsoleError("Overflow").
std::string FormatPicture(std::string_view picture, double value);

}  // namespace orbit
