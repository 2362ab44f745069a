// Spearman's rho of the fit's final figures, from exact integer sums.
#include "engine/spearman.h"

#include <cmath>

namespace {

// An exact sum of 64-bit integers in two words, rounded to double once.
struct WideSum {
  uint64_t low = 0;
  int64_t high = 0;
  void Add(int64_t v) {
    const uint64_t sum = low + static_cast<uint64_t>(v);
    high += (v < 0 ? -1 : 0) + (sum < low ? 1 : 0);
    low = sum;
  }
  // Through sign and magnitude, so that a small negative sum is not lost to
  // the rounding of its two's complement low word.
  double Value() const {
    const bool negative = high < 0;
    uint64_t lo = low, hi = static_cast<uint64_t>(high);
    if (negative) {
      lo = ~lo + 1;
      hi = ~hi + (lo == 0 ? 1 : 0);
    }
    const double magnitude =
        static_cast<double>(hi) * 18446744073709551616.0 + static_cast<double>(lo);
    return negative ? -magnitude : magnitude;
  }
};

}  // namespace

// Spearman's rho from twice the average ranks, held as integers so the sums
// are exact. `y` holds the usable pairs' distances (no NaN) in input order,
// tie runs in any order; `twice` has room for `usable` values.
double Spearman(const double* y, uint32_t usable, const std::vector<uint32_t>& runs,
                RankWorkspace& workspace, uint32_t* twice) {
  for (uint32_t r = 0; r < usable; ++r) twice[r] = r;
  RankWith(workspace, y, twice, usable);
  // Distance side: the pairs in distance order count 0, 1, ...; each run of
  // equal distances shares the mean of its counts, and only where there is
  // such a run does the count need a second look.
  double* sorted = static_cast<double*>(workspace.Reserve(16 * static_cast<size_t>(usable)));
  for (uint32_t r = 0; r < usable; ++r) sorted[twice[r]] = y[r];
  uint32_t e = 1;
  while (e < usable && !(sorted[e] == sorted[e - 1])) ++e;
  if (e < usable) {
    uint32_t* shared = reinterpret_cast<uint32_t*>(sorted + usable);
    for (e = 0; e < usable;) {
      uint32_t end = e + 1;
      while (end < usable && sorted[end] == sorted[e]) ++end;
      for (uint32_t f = e; f < end; ++f) shared[f] = e + end - 1;
      e = end;
    }
    for (uint32_t r = 0; r < usable; ++r) twice[r] = shared[twice[r]];
  } else {
    for (uint32_t r = 0; r < usable; ++r) twice[r] = 2 * twice[r];
  }
  // Input side: by rank, a tie run's members share the mean of their ranks.
  // Twice the mean rank is usable - 1 on both sides.
  const int64_t centre = static_cast<int64_t>(usable) - 1;
  WideSum cross, inputSquares, distanceSquares;
  size_t q = 0;
  for (uint32_t r = 0; r < usable; ++r) {
    while (q < runs.size() && runs[q + 1] <= r) q += 2;
    const bool tied = q < runs.size() && runs[q] <= r;
    const int64_t a = (tied ? static_cast<int64_t>(runs[q]) + runs[q + 1] - 1 : 2 * int64_t{r}) -
                      centre;
    const int64_t b = static_cast<int64_t>(twice[r]) - centre;
    cross.Add(a * b);
    inputSquares.Add(a * a);
    distanceSquares.Add(b * b);
  }
  const double rho = cross.Value() / std::sqrt(inputSquares.Value() * distanceSquares.Value());
  return rho > 1.0 ? 1.0 : (rho < -1.0 ? -1.0 : rho);
}

