// The iteration's fast path for two-dimensional configurations: both
// coordinates, or two partners, in one register (each lane is the same IEEE
// arithmetic as the scalar code), so the bits are those of the general path.
#include "engine/nmds.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plane {

using lanes::Load;
using lanes::Pair;
using lanes::Sqrt;
using lanes::Store;

RankRange Measure(const double* at, uint32_t n, double* out) {
  // The coordinates split into two arrays so that two partners j are
  // measured at once.
  std::vector<double> xs(n), ys(n);
  for (uint32_t p = 0; p < n; ++p) {
    xs[p] = at[2 * p];
    ys[p] = at[2 * p + 1];
  }
  RankRange range{std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  Pair low = {range.lo, range.lo}, high = {range.hi, range.hi};
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const double xi = xs[i], yi = ys[i];
    uint32_t j = i + 1;
    for (; j + 1 < n; j += 2, out += 2) {
      const Pair dx = Pair{xi, xi} - Load(&xs[j]);
      const Pair dy = Pair{yi, yi} - Load(&ys[j]);
      // PlaneDistance, lane by lane.
      const Pair sum = (Pair{0.0, 0.0} + dx * dx) + dy * dy;
      const Pair distance = Sqrt((sum * 2.0) / 2.0);
      low = distance < low ? distance : low;
      high = distance > high ? distance : high;
      Store(out, distance);
    }
    for (; j < n; ++j) {
      const double distance = PlaneDistance(xi - xs[j], yi - ys[j]);
      range.lo = std::min(range.lo, distance);
      range.hi = std::max(range.hi, distance);
      *out++ = distance;
    }
  }
  range.lo = std::min(range.lo, std::min(low[0], low[1]));
  range.hi = std::max(range.hi, std::max(high[0], high[1]));
  return range;
}

double Move(const double* at, double* next, uint32_t n, const uint32_t* inputRanks,
            const uint32_t* embeddedRanks, double divisor) {
  // Point i's coordinates stay in a register across its row. That changes no
  // sum's order: within row i nothing else adds to point i.
  double error = 0.0;
  uint32_t k = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const Pair a = Load(at + 2 * static_cast<size_t>(i));
    Pair moved = Load(next + 2 * static_cast<size_t>(i));
    for (uint32_t j = i + 1; j < n; ++j, ++k) {
      const double delta =
          static_cast<double>(inputRanks[k]) - static_cast<double>(embeddedRanks[k]);
      error = error + std::fabs(delta);
      double* other = next + 2 * static_cast<size_t>(j);
      const Pair step = ((a - Load(at + 2 * static_cast<size_t>(j))) * delta) / divisor;
      moved = moved + step;
      Store(other, Load(other) - step);
    }
    Store(next + 2 * static_cast<size_t>(i), moved);
  }
  return error;
}

}  // namespace plane
