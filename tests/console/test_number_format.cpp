// The free number format and the picture format, as pure functions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "console/console_error.h"
#include "console/number_format.h"
#include "tests/support/error_text.h"

namespace orbit {
namespace {

TEST(ExactDecimal, ExpandsTheBinaryValueExactly) {
  const ExactDecimal tenth = ToExactDecimal(0.1);
  EXPECT_EQ(tenth.digits, "1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(tenth.exponent, -55);
  EXPECT_FALSE(tenth.negative);

  const ExactDecimal minus_half = ToExactDecimal(-0.5);
  EXPECT_EQ(minus_half.digits, "5");
  EXPECT_EQ(minus_half.exponent, -1);
  EXPECT_TRUE(minus_half.negative);

  const ExactDecimal large = ToExactDecimal(1e22);  // exactly representable
  EXPECT_EQ(large.digits, "1");
  EXPECT_EQ(large.exponent, 22);

  const ExactDecimal max = ToExactDecimal(std::numeric_limits<double>::max());
  EXPECT_EQ(max.digits.substr(0, 17), "17976931348623157");
  EXPECT_EQ(static_cast<int>(max.digits.size()) + max.exponent, 309);

  const ExactDecimal tiny = ToExactDecimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.digits.substr(0, 13), "4940656458412");
  EXPECT_EQ(static_cast<int>(tiny.digits.size()) + tiny.exponent, -323);

  EXPECT_TRUE(ToExactDecimal(0.0).digits.empty());
  EXPECT_TRUE(ToExactDecimal(-0.0).digits.empty());
}

TEST(ExactDecimal, RoundsHalvesAwayFromZeroAndCarries) {
  const ExactDecimal nines = RoundToDigits(ToExactDecimal(-9.995), 3);  // -9.99499999...
  EXPECT_EQ(nines.digits, "999");
  const ExactDecimal carried =
      RoundToDigits(ToExactDecimal(-0.9995), 3);  // -0.99950000000000005...
  EXPECT_EQ(carried.digits, "1");
  EXPECT_EQ(carried.exponent, 0);
  EXPECT_TRUE(carried.negative);
  const ExactDecimal up = RoundToDigits(ToExactDecimal(0.07), 0);  // one unit of 0.1
  EXPECT_EQ(up.digits, "1");
  EXPECT_EQ(up.exponent, -1);
  EXPECT_TRUE(RoundToDigits(ToExactDecimal(0.04), 0).digits.empty());
  EXPECT_TRUE(RoundToDigits(ToExactDecimal(0.9), -1).digits.empty());
}

TEST(FreeFormat, IntegersShowAllTheirDigits) {
  struct Case {
    int32_t value;
    const char* text;
  };
  for (const Case& c : {Case{0, " 0 "}, Case{2, " 2 "}, Case{120, " 120 "}, Case{-12, "-12 "},
                        Case{32767, " 32767 "}, Case{-32768, "-32768 "}}) {
    EXPECT_EQ(FormatNumber(static_cast<int16_t>(c.value)), c.text) << c.value;
  }
  EXPECT_EQ(FormatNumber(int32_t{1234567890}), " 1234567890 ");
  EXPECT_EQ(FormatNumber(std::numeric_limits<int32_t>::min()), "-2147483648 ");
}

TEST(FreeFormat, SinglesTable) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      // the documented examples
      {2.0f, " 2 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {1234567.0f, " 1234567 "},
      {12345678.0f, " 1.234568E+07 "},
      {0.00000001f, " 1E-08 "},
      // zero and signs
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {-2.0f, "-2 "},
      {10.0f, " 10 "},
      // seven significant digits of the exact value, trailing zeros dropped
      {0.1f, " .1 "},
      {1.0f / 3.0f, " .3333333 "},
      {123.456f, " 123.456 "},
      {-1.5f, "-1.5 "},
      // halves of the seventh digit go away from zero
      {1234567.5f, " 1234568 "},
      {1234568.5f, " 1234569 "},
      {-1234568.5f, "-1234569 "},
      {1.9999999f, " 2 "},  // 2 - 2^-23: the carry runs through six nines
      // the limits of fixed notation
      {1e-7f, " .0000001 "},
      {0.0000123f, " .0000123 "},
      {1.5e-7f, " 1.5E-07 "},
      {9999999.0f, " 9999999 "},
      {10000000.0f, " 1E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {-1e20f, "-1E+20 "},
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
  }
}

TEST(FreeFormat, NonFiniteSingleIsOverflow) {
  EXPECT_EQ(ErrorText([] { FormatNumber(std::numeric_limits<float>::infinity()); }), kOverflow);
  EXPECT_EQ(ErrorText([] { FormatNumber(std::nanf("")); }), kOverflow);
}

TEST(PictureFormat, FieldTable) {
  struct Case {
    const char* picture;
    double value;
    const char* text;
  };
  const Case cases[] = {
      // the documented examples of the field alone
      {"###.######", 1.5, "  1.500000"},
      {"###.######", -0.5, " -0.500000"},
      {"###.######", -22.0, "-22.000000"},
      {"#.######", 0.5, "0.500000"},
      {"#.######", -0.5, "-.500000"},
      {"#.######", -1.5, "%-1.500000"},
      // the pictures of the program, literal text first
      {"x = ###.######", 0.0, "x =   0.000000"},
      {"y = ###.######", 21.25, "y =  21.250000"},
      {"a = #.######", 1.25, "a = 1.250000"},
      {"a = ##.#####", -1.25, "a = -1.25000"},
      {"a = ##.####", 10.5, "a = 10.5000"},
      {"a = ##.####", -0.03, "a = -0.0300"},
      // exact halves of the last decimal go away from zero
      {"###.######", 0.0078125, "  0.007813"},
      {"###.######", -0.0078125, " -0.007813"},
      {"a = ##.#####", 0.015625, "a =  0.01563"},
      {"a = ##.####", 0.03125, "a =  0.0313"},
      // rounding looks at the exact binary value, not at value x 10^D
      {"###.######", 999.9999995, "999.999999"},  // 999.99999949999994...
      {"#.##", 2.675, "2.67"},                    // 2.67499999999999982...
      {"###.######", 1.0000005, "  1.000001"},    // 1.00000050000000007...
      // a value that rounds to zero has no sign
      {"###.######", -0.0000001, "  0.000000"},
      {"###.######", -0.0, "  0.000000"},
      // too wide for the field: in full after "%", also when rounding widens it
      {"###.######", 1000.0, "%1000.000000"},
      {"###.######", -100.0, "%-100.000000"},
      {"###.######", 999.9999996, "%1000.000000"},
      {"a = #.######", 22.5, "a = %22.500000"},
      // fields without integer places or without decimals, text after the field
      {".###", 0.25, ".250"},
      {".###", -0.25, "%-.250"},
      {"##", 2.5, " 3"},
      {"n = ##.# units", 3.14159, "n =  3.1 units"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPicture(c.picture, c.value), c.text) << c.picture << " " << c.value;
  }
}

TEST(PictureFormat, Errors) {
  EXPECT_EQ(ErrorText([] { FormatPicture("x = ", 1.0); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorText([] { FormatPicture("###.##", std::numeric_limits<double>::infinity()); }),
            kOverflow);
  EXPECT_EQ(ErrorText([] { FormatPicture("###.##", std::nan("")); }), kOverflow);
}

}  // namespace
}  // namespace orbit
