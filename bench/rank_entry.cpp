// .C entries for bench/rank.R: the bucket ranking alone, timed on a pool of
// the benchmark's own, and how often neighbouring values share a key. Built
// by that script with the package's toolkit (or an earlier rank.cpp), never
// part of the package.
#include "toolkit/pool.h"
#include "toolkit/toolkit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

// Ranks values[0, count) `repeats` times with one workspace, from the
// identity and then from the ranks before, as the iterations do: ms[r] is
// the r-th call's time. `hash` is a digest of the last ranks (52 bits).
extern "C" void RankTimes(double* values, int* count, int* threads, int* repeats, int* warm,
                          double* ms, double* hash) {
  const uint32_t n = static_cast<uint32_t>(*count);
  std::unique_ptr<uint32_t[]> ranks(new uint32_t[n]);
  std::iota(ranks.get(), ranks.get() + n, 0u);
  Pool pool(static_cast<uint32_t>(std::max(1, *threads)));
  RankWorkspace workspace;
  for (int r = 0; r < *repeats; ++r) {
    const auto began = std::chrono::steady_clock::now();
    RankWith(workspace, values, ranks.get(), n, nullptr, *threads > 1 ? &pool : nullptr, nullptr,
             *warm ? Ties::kWarm : Ties::kSort);
    ms[r] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  }
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ ranks[i]) * 1099511628211ull;
  *hash = static_cast<double>(h >> 12);
}

// shared[b]: the share of neighbours, in ascending order, whose keys of
// bits[b] bits (a linear map of [lo, hi] as the ranking makes it) are
// equal; values equal as numbers are counted in `equal`.
extern "C" void KeyCollisions(double* values, int* count, int* bits, int* widths, double* shared,
                              double* equal) {
  const uint32_t n = static_cast<uint32_t>(*count);
  std::vector<double> v(values, values + n);
  std::sort(v.begin(), v.end());
  const double lo = v.front(), range = v.back() - v.front();
  for (int b = 0; b < *widths; ++b) {
    const double scale = std::ldexp(4294967040.0, bits[b] - 32) / range;
    uint64_t same = 0;
    for (uint32_t k = 1; k < n; ++k) {
      same += static_cast<uint64_t>((v[k] - lo) * scale) ==
              static_cast<uint64_t>((v[k - 1] - lo) * scale);
    }
    shared[b] = static_cast<double>(same) / (n - 1);
  }
  uint64_t ties = 0;
  for (uint32_t k = 1; k < n; ++k) ties += v[k] == v[k - 1];
  *equal = static_cast<double>(ties) / (n - 1);
}
