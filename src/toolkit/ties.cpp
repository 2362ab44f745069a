// The rule of tied input values: equal, or equal when rounded to a number
// of significant digits as R's signif() rounds them.
#include "toolkit/toolkit.h"

#include <cmath>

namespace {

// 10^n by repeated squaring, as R's R_pow_di(10., n) computes it.
double PowerOfTen(int n) {
  double x = 10.0, power = 1.0;
  for (;;) {
    if (n & 1) power = power * x;
    n >>= 1;
    if (n == 0) break;
    x = x * x;
  }
  return power;
}

}  // namespace

TieRule::TieRule(uint32_t digits)
    : digits_(static_cast<int>(std::min<uint32_t>(digits, 22))),
      near_(digits_ <= 2 ? 1.0 : 1.0 / PowerOfTen(digits_ - 2)) {}

double TieRule::Significant(double x, int digits) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  const double sign = x < 0.0 ? -1.0 : 1.0;
  const double a = std::fabs(x);
  const double l10 = std::log10(a);
  if (!(std::fabs(l10) < 280.0)) return x;
  const int e10 = digits - 1 - static_cast<int>(std::floor(l10));
  if (e10 > 0) {
    const double power = PowerOfTen(e10);
    return sign * (std::nearbyint(a * power) / power);
  }
  const double power = PowerOfTen(-e10);
  return sign * (std::nearbyint(a / power) * power);
}
