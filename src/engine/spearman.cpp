// Spearman's rho of the fit's final figures, from exact integer sums.
#include "engine/spearman.h"
#include "toolkit/pool.h"

#include <algorithm>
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
  // Adds another sum, exactly.
  void Add(const WideSum& other) {
    const uint64_t sum = low + other.low;
    high += other.high + (sum < low ? 1 : 0);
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
// are exact (and so the same in any order: on a pool, in chunks). `y` holds
// the usable pairs' distances (no NaN) in input order, tie runs in any order;
// `twice` has room for `usable` values.
double Spearman(const double* y, uint32_t usable, const std::vector<uint32_t>& runs,
                RankWorkspace& workspace, uint32_t* twice, Pool* pool, Checkpoint* check) {
  constexpr size_t kChunk = 1u << 16;
  const size_t chunks = (static_cast<size_t>(usable) + kChunk - 1) / kChunk;
  const auto each = [&](auto&& body) {
    ParallelFor(pool, chunks, [&](size_t c, uint32_t) {
      const uint32_t from = static_cast<uint32_t>(c * kChunk);
      const uint32_t to = static_cast<uint32_t>(std::min<size_t>(usable, from + kChunk));
      body(c, from, to);
    });
  };
  each([&](size_t, uint32_t from, uint32_t to) {
    for (uint32_t r = from; r < to; ++r) twice[r] = r;
  });
  // Tied distances share the mean of their counts below, so their order
  // among themselves changes nothing: the bucket ranking's order serves.
  if (!RankWith(workspace, y, twice, usable, nullptr, pool, check, Ties::kWarm)) return NAN;
  // Distance side: the pairs in distance order count 0, 1, ...; each run of
  // equal distances shares the mean of its counts, and only where there is
  // such a run does the count need a second look.
  double* sorted = static_cast<double*>(workspace.Reserve(16 * static_cast<size_t>(usable)));
  each([&](size_t, uint32_t from, uint32_t to) {
    for (uint32_t r = from; r < to; ++r) sorted[twice[r]] = y[r];
  });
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
    each([&](size_t, uint32_t from, uint32_t to) {
      for (uint32_t r = from; r < to; ++r) twice[r] = shared[twice[r]];
    });
  } else {
    each([&](size_t, uint32_t from, uint32_t to) {
      for (uint32_t r = from; r < to; ++r) twice[r] = 2 * twice[r];
    });
  }
  // Input side: by rank, a tie run's members share the mean of their ranks.
  // Twice the mean rank is usable - 1 on both sides.
  const int64_t centre = static_cast<int64_t>(usable) - 1;
  struct Sums {
    WideSum cross, inputSquares, distanceSquares;
  };
  std::vector<Sums> parts(chunks);
  each([&](size_t c, uint32_t from, uint32_t to) {
    // The first run that does not end before `from`.
    size_t lo = 0, hi = runs.size() / 2;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (runs[2 * mid + 1] <= from) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    size_t q = 2 * lo;
    Sums& sums = parts[c];
    for (uint32_t r = from; r < to; ++r) {
      while (q < runs.size() && runs[q + 1] <= r) q += 2;
      const bool tied = q < runs.size() && runs[q] <= r;
      const int64_t a =
          (tied ? static_cast<int64_t>(runs[q]) + runs[q + 1] - 1 : 2 * int64_t{r}) - centre;
      const int64_t b = static_cast<int64_t>(twice[r]) - centre;
      sums.cross.Add(a * b);
      sums.inputSquares.Add(a * a);
      sums.distanceSquares.Add(b * b);
    }
  });
  WideSum cross, inputSquares, distanceSquares;
  for (const Sums& part : parts) {
    cross.Add(part.cross);
    inputSquares.Add(part.inputSquares);
    distanceSquares.Add(part.distanceSquares);
  }
  const double rho = cross.Value() / std::sqrt(inputSquares.Value() * distanceSquares.Value());
  return rho > 1.0 ? 1.0 : (rho < -1.0 ? -1.0 : rho);
}
