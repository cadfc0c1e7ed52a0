// The x87 unit's own sine, cosine and rounding to integer, in extended
// precision, for the per-point paths. The library's sinl and cosl reduce every
// argument beyond pi/4 with a multi-word pi, which costs about eight times the
// x87 instruction; fsin, fcos and fsincos reduce with the unit's internal
// 66-bit pi, which is exact to well below the last bit of a single for the
// arguments the maps and the rotations see (a few hundred at most). Results
// may differ from sinl's in the last bits of the 64-bit mantissa.
//
// On x86-64 these are the instructions; elsewhere they fall back to the
// library's long double functions, with the same meaning.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace orbit {

struct SinCos {
  long double sin;
  long double cos;
};

#if defined(__x86_64__)

// fsin, fcos and fsincos take |x| < 2^63 only; beyond that (and for NaN and
// infinities) the library does the work.
inline constexpr long double kX87TrigLimit = 0x1p63L;

inline long double X87Sin(long double x) {
  if (!(std::fabs(x) < kX87TrigLimit)) return std::sin(x);
  long double result;
  asm("fsin" : "=t"(result) : "0"(x));
  return result;
}

inline long double X87Cos(long double x) {
  if (!(std::fabs(x) < kX87TrigLimit)) return std::cos(x);
  long double result;
  asm("fcos" : "=t"(result) : "0"(x));
  return result;
}

// Both from one reduction: fsincos leaves the cosine on top of the stack and
// the sine below it.
inline SinCos X87SinCos(long double x) {
  if (!(std::fabs(x) < kX87TrigLimit)) return {std::sin(x), std::cos(x)};
  long double sine;
  long double cosine;
  asm("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
  return {sine, cosine};
}

// Nearest integer, halves to even, in the unit's default rounding mode (which
// the program never changes). NaN, infinities and values beyond the 64-bit
// range give INT64_MIN, the unit's "integer indefinite".
inline int64_t X87RoundToInt64(long double x) {
  int64_t result;
  asm("fistpll %0" : "=m"(result) : "t"(x) : "st");
  return result;
}

#else

inline long double X87Sin(long double x) {
  return std::sin(x);
}

inline long double X87Cos(long double x) {
  return std::cos(x);
}

inline SinCos X87SinCos(long double x) {
  return {std::sin(x), std::cos(x)};
}

inline int64_t X87RoundToInt64(long double x) {
  // llrint's result is unspecified where it does not fit: answer as the x87 does.
  if (!(std::fabs(x) < 0x1p62L)) return std::numeric_limits<int64_t>::min();
  return std::llrint(x);
}

#endif

}  // namespace orbit
