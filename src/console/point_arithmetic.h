// How the per-point code evaluates an expression that it rounds to single or
// to a pixel. Such an expression is written once, as a lambda templated on
// its arithmetic type W,
//
//   Arith::Single([&]<class W>() { return W(a) * x + y; })
//
// and an arithmetic evaluates it:
//
// - WideArithmetic in long double, as written: every intermediate in long
//   double, rounded once where it is assigned. This defines the orbits.
// - SureArithmetic first in double, carrying a bound on how far that double
//   may lie from the long double result (SureDouble). Where no rounding
//   boundary (a midpoint between two singles, or the half between two
//   pixels) lies within the bound, the double rounds exactly as the long
//   double does; where one may, the expression is evaluated again in long
//   double. Its results are WideArithmetic's in every case, only faster where
//   long double is slow: WebAssembly's is a 128-bit type done in software,
//   tens of times the cost of a double.
//
// PointArithmetic is the one the program uses: WideArithmetic where long
// double is the x87's own, SureArithmetic in the WebAssembly build.
//
// Why the bound holds. Each operation of SureDouble adds the rounding of its
// own double result (at most half an ulp, 2^-53 of its magnitude) to what
// its operands carry, propagated by the operation; the library's double sine
// is within an ulp, taken as four, and a small absolute term covers the
// long double sine's own reduction. The long double evaluation rounds too,
// but at 2^-64 (x87) or 2^-113 (binary128) per operation, a tiny fraction of
// the double's; the decision asks for a distance of twice the bound to the
// boundary, which covers it and the roundings made in working out the bound
// itself. An overflow or NaN anywhere makes the bound infinite or NaN, and
// every test on it fails: the long double decides. Results below 2^-100 or
// above 2^100 in magnitude are left to the long double too, so the single
// is normal and a double's underflow (absolute errors of 2^-1074) is far
// below any distance that decides.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>

#include "console/double_bits.h"
#include "console/x87_math.h"

namespace orbit {

struct WideArithmetic {
  template <class Fn>
  [[gnu::always_inline]] static float Single(Fn&& fn) {
    return static_cast<float>(fn.template operator()<long double>());
  }
  // Nearest integer, halves to even (see X87RoundToInt64).
  template <class Fn>
  [[gnu::always_inline]] static int64_t Pixel(Fn&& fn) {
    return X87RoundToInt64(fn.template operator()<long double>());
  }
};

// How far a long double may lie from its nearest double: zero only where it
// is that double.
inline double NarrowingBound(long double x, double nearest) {
  if (static_cast<long double>(nearest) == x) return 0.0;
  return std::fmax(0x1p-53 * std::fabs(nearest), 0x1p-1022);
}

// A long double constant that the per-point code reads over and over (map
// 2's sine and cosine): in the WebAssembly build it is kept with its nearest
// double too, so that a SureDouble does not narrow it in software each time.
#if defined(__wasm__)
struct WideConstant {
  WideConstant() = default;
  WideConstant(long double x)  // NOLINT: stands for the long double itself
      : wide(x), nearest(static_cast<double>(x)), bound(NarrowingBound(x, nearest)) {}
  operator long double() const { return wide; }  // NOLINT: as above
  long double wide = 0.0L;
  double nearest = 0.0;
  double bound = 0.0;  // of |nearest - wide|
};
#else
using WideConstant = long double;
#endif

// Operands that a double holds exactly, as the long double does.
template <class T>
concept ExactOperand = std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, int> ||
    std::same_as<T, int16_t>;

// A double and a bound on its distance to the long double evaluation of the
// same expression.
class SureDouble {
 public:
  static constexpr double kHalfUlp = 0x1p-53;

  template <ExactOperand T>
  explicit SureDouble(T x) : value(static_cast<double>(x)), bound(0.0) {}
  explicit SureDouble(long double x)
      : value(static_cast<double>(x)), bound(NarrowingBound(x, value)) {}
#if defined(__wasm__)
  explicit SureDouble(const WideConstant& x) : value(x.nearest), bound(x.bound) {}
#endif
  SureDouble(double v, double b) : value(v), bound(b) {}

  double value;
  double bound;
};

namespace sure_internal {
// The rounding of an operation's double result: half an ulp, or 2^-1075
// where the result is subnormal; never zero, as only exact operations may
// leave a bound of zero.
inline double Rounding(double v) {
  return SureDouble::kHalfUlp * std::fabs(v) + 0x1p-1074;
}
// a + b with the bound grown by exactly its rounding error (Knuth's two-sum):
// a single added to or taken from a single is often exact, and exact on a
// midpoint between two singles, where only a bound of zero can decide.
inline SureDouble ExactlyRounded(double bound, double a, double b) {
  const double sum = a + b;
  const double b_part = sum - a;
  const double error = (a - (sum - b_part)) + (b - b_part);
  return {sum, bound + std::fabs(error)};
}
}  // namespace sure_internal

inline SureDouble operator+(SureDouble a, SureDouble b) {
  const double v = a.value + b.value;
  return {v, a.bound + b.bound + sure_internal::Rounding(v)};
}
template <ExactOperand T>
SureDouble operator+(SureDouble a, T b) {
  return sure_internal::ExactlyRounded(a.bound, a.value, static_cast<double>(b));
}
template <ExactOperand T>
SureDouble operator+(T a, SureDouble b) {
  return b + a;
}

inline SureDouble operator-(SureDouble a, SureDouble b) {
  const double v = a.value - b.value;
  return {v, a.bound + b.bound + sure_internal::Rounding(v)};
}
template <ExactOperand T>
SureDouble operator-(SureDouble a, T b) {
  return sure_internal::ExactlyRounded(a.bound, a.value, -static_cast<double>(b));
}
template <ExactOperand T>
SureDouble operator-(T a, SureDouble b) {
  return sure_internal::ExactlyRounded(b.bound, static_cast<double>(a), -b.value);
}

inline SureDouble operator*(SureDouble a, SureDouble b) {
  const double v = a.value * b.value;
  return {v, std::fabs(a.value) * b.bound + std::fabs(b.value) * a.bound + a.bound * b.bound +
                 sure_internal::Rounding(v)};
}
template <ExactOperand T>
SureDouble operator*(SureDouble a, T b) {
  const double v = a.value * static_cast<double>(b);
  return {v, a.bound * std::fabs(static_cast<double>(b)) + sure_internal::Rounding(v)};
}
template <ExactOperand T>
SureDouble operator*(T a, SureDouble b) {
  return b * a;
}

// a / b with b within b.bound of b.value: |a/b - a.value/b.value| is at most
// (a.bound + |a.value / b.value| b.bound) / (|b.value| - b.bound).
inline SureDouble operator/(SureDouble a, SureDouble b) {
  const double v = a.value / b.value;
  const double room = std::fabs(b.value) - b.bound;
  if (!(room > 0.0)) return {v, std::numeric_limits<double>::infinity()};
  return {v, (a.bound + std::fabs(v) * b.bound) / room + sure_internal::Rounding(v)};
}
template <ExactOperand T>
SureDouble operator/(T a, SureDouble b) {
  return SureDouble(a) / b;
}
template <ExactOperand T>
SureDouble operator/(SureDouble a, T b) {
  const double v = a.value / static_cast<double>(b);
  return {v, a.bound / std::fabs(static_cast<double>(b)) + sure_internal::Rounding(v)};
}

inline SureDouble fabs(SureDouble a) {
  return {std::fabs(a.value), a.bound};
}

// For a >= 0 (a's bound may reach below 0; the long double's argument does
// not): |sqrt(a) - sqrt(a.value)| is at most a.bound / sqrt(a.value), and at
// most sqrt(a.bound).
inline SureDouble sqrt(SureDouble a) {
  const double v = std::sqrt(a.value);
  const double spread = v > 0.0 ? a.bound / v : std::sqrt(a.bound);
  return {v, spread + sure_internal::Rounding(v)};
}

// The sine is 1-Lipschitz, so the argument's bound carries over as it is.
inline SureDouble X87Sin(SureDouble a) {
  const double v = std::sin(a.value);
  return {v, a.bound + 0x1p-51 * std::fabs(v) + 0x1p-60 * (1.0 + std::fabs(a.value))};
}

// The single that v rounds to, if every value within 2 bound of v rounds
// to it (and it is a normal single); else false. A bound of zero means that
// every operation was exact, in double and so in long double: the same value
// rounds the same way, a midpoint included (to even).
inline bool SureSingle(SureDouble s, float& out) {
  const double magnitude = std::fabs(s.value);
  if (!(magnitude >= 0x1p-100 && magnitude <= 0x1p100)) return false;
  const uint64_t bits = DoubleBits(s.value);
  // The 29 bits of the double below a single's last bit: the single's
  // midpoint is at 2^28 of them. Below the lowest single of a binade the
  // midpoint lies at 2^27 (the binade below has half the spacing), so no
  // distance counts for more than that.
  const int64_t below = static_cast<int64_t>(bits & 0x1FFFFFFF);
  int64_t steps = below - (int64_t{1} << 28);
  if (steps < 0) steps = -steps;
  if (steps > (int64_t{1} << 27)) steps = int64_t{1} << 27;
  // The double's own ulp, 2^-52 of the power of two at the start of its binade.
  double binade;
  const uint64_t binade_bits = bits & 0x7FF0000000000000;
  std::memcpy(&binade, &binade_bits, sizeof binade);
  const double step = binade * 0x1p-52;
  if (s.bound != 0.0 && !(static_cast<double>(steps) * step > 2.0 * s.bound)) return false;
  out = static_cast<float>(s.value);
  return true;
}

// The same for the nearest integer, halves to even, of |v| < 2^30.
inline bool SurePixel(SureDouble s, int64_t& out) {
  if (!(std::fabs(s.value) < 0x1p30)) return false;
  const double whole = std::floor(s.value);
  const double part = s.value - whole;  // exact
  if (!(std::fabs(part - 0.5) > 2.0 * s.bound)) return false;
  out = static_cast<int64_t>(whole) + (part > 0.5 ? 1 : 0);
  return true;
}

struct SureArithmetic {
  template <class Fn>
  [[gnu::always_inline]] static float Single(Fn&& fn) {
    float result;
    if (SureSingle(fn.template operator()<SureDouble>(), result)) [[likely]]
      return result;
    return WideSingle(fn);
  }
  template <class Fn>
  [[gnu::always_inline]] static int64_t Pixel(Fn&& fn) {
    int64_t result;
    if (SurePixel(fn.template operator()<SureDouble>(), result)) [[likely]]
      return result;
    return WidePixel(fn);
  }

 private:
  template <class Fn>
  [[gnu::cold, gnu::noinline]] static float WideSingle(Fn& fn) {
    return WideArithmetic::Single(fn);
  }
  template <class Fn>
  [[gnu::cold, gnu::noinline]] static int64_t WidePixel(Fn& fn) {
    return WideArithmetic::Pixel(fn);
  }
};

#if defined(__wasm__)
using PointArithmetic = SureArithmetic;
#else
using PointArithmetic = WideArithmetic;
#endif

}  // namespace orbit
