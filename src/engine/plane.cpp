// The plane path for two-dimensional configurations: both coordinates, or
// two partners, in one register (each lane is the same IEEE arithmetic as
// the scalar code), so the bits are those of the general path.
#include "engine/plane.h"
#include "toolkit/pairs.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plane {

using lanes::Load;
using lanes::Pair;
using lanes::Sqrt;
using lanes::Store;

bool FiniteTwoDims(const std::vector<double>& at, uint32_t d) {
  if (d != 2) return false;
  for (double v : at) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool SmallNoNegativeZero(const std::vector<double>& flat) {
  for (double v : flat) {
    if (!(std::fabs(v) <= 1e290) || (v == 0.0 && std::signbit(v))) return false;
  }
  return true;
}

RankRange Measure(const double* at, uint32_t n, double* out) {
  // The coordinates split into two arrays so that two partners j are
  // measured at once.
  std::vector<double> xs(n), ys(n);
  for (uint32_t p = 0; p < n; ++p) {
    xs[p] = at[2 * p];
    ys[p] = at[2 * p + 1];
  }
  return MeasureRows(xs.data(), ys.data(), n, 0, n > 0 ? n - 1 : 0, out);
}

namespace {

// Rows [from, to) of MeasureRows. With `small` coordinates (at most 2^500
// in magnitude) no sum of squares reaches 2^1003, so doubling and halving it,
// as PlaneDistance does, gives it back exactly and the division is left out.
template <bool small>
RankRange MeasureRowsOf(const double* xs, const double* ys, uint32_t n, uint32_t from, uint32_t to,
                        double* out) {
  RankRange range{std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  Pair low = {range.lo, range.lo}, high = {range.hi, range.hi};
  for (uint32_t i = from; i < to; ++i) {
    const double xi = xs[i], yi = ys[i];
    uint32_t j = i + 1;
    for (; j + 1 < n; j += 2, out += 2) {
      const Pair dx = Pair{xi, xi} - Load(&xs[j]);
      const Pair dy = Pair{yi, yi} - Load(&ys[j]);
      // PlaneDistance, lane by lane.
      const Pair sum = (Pair{0.0, 0.0} + dx * dx) + dy * dy;
      const Pair distance = small ? Sqrt(sum) : Sqrt((sum * 2.0) / 2.0);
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

}  // namespace

RankRange MeasureRows(const double* xs, const double* ys, uint32_t n, uint32_t from, uint32_t to,
                      double* out) {
  constexpr double kSmall = 0x1p500;
  bool small = true;
  for (uint32_t p = from; p < n; ++p) {
    small = small && std::fabs(xs[p]) <= kSmall && std::fabs(ys[p]) <= kSmall;
  }
  return small ? MeasureRowsOf<true>(xs, ys, n, from, to, out)
               : MeasureRowsOf<false>(xs, ys, n, from, to, out);
}

void MeasurePackedPairs(const double* at, const uint32_t* pairs, size_t count, double* out) {
  size_t r = 0;
  for (; r + 1 < count; r += 2) Store(out + r, lanes::PlaneDistances(at, pairs[r], pairs[r + 1]));
  if (r < count) out[r] = lanes::PlaneDistanceOf(at, pairs[r]);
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

void PrefetchRow(const uint32_t* inputRanks, const uint32_t* embeddedRanks, uint32_t n, uint32_t i,
                 uint32_t j0, uint32_t j1) {
  const uint32_t from = std::max(j0, i + 1);
  if (from >= j1) return;
  const size_t k = PairRowStart(n, i) + (from - i - 1);
  const char* x = reinterpret_cast<const char*>(inputRanks + k);
  const char* y = reinterpret_cast<const char*>(embeddedRanks + k);
  const size_t bytes = (j1 - from) * sizeof(uint32_t);
  for (size_t b = 0; b < bytes + 64; b += 64) {
    __builtin_prefetch(x + b);
    __builtin_prefetch(y + b);
  }
}

uint64_t TileMove(const double* at, double* next, uint32_t n, uint32_t i0, uint32_t i1, uint32_t j0,
                  uint32_t j1, const uint32_t* inputRanks, const uint32_t* embeddedRanks,
                  double divisor) {
  // Move's loop over the tile's pairs alone, row by row. Each row's stretch
  // lies a row's length from the last, where no hardware prefetcher looks,
  // so the stretches a few rows on are asked for early.
  constexpr uint32_t kAhead = 2;
  uint64_t error = 0;
  for (uint32_t i = i0; i < i1; ++i) {
    if (i + kAhead < i1) PrefetchRow(inputRanks, embeddedRanks, n, i + kAhead, j0, j1);
    const Pair a = Load(at + 2 * static_cast<size_t>(i));
    Pair moved = Load(next + 2 * static_cast<size_t>(i));
    const uint32_t from = std::max(j0, i + 1);
    const size_t k = PairRowStart(n, i) + (from - i - 1);
    const uint32_t* in = inputRanks + k;
    const uint32_t* em = embeddedRanks + k;
    for (uint32_t j = from; j < j1; ++j, ++in, ++em) {
      error += *in > *em ? *in - *em : *em - *in;
      const double delta = static_cast<double>(*in) - static_cast<double>(*em);
      double* other = next + 2 * static_cast<size_t>(j);
      const Pair step = ((a - Load(at + 2 * static_cast<size_t>(j))) * delta) / divisor;
      moved = moved + step;
      Store(other, Load(other) - step);
    }
    Store(next + 2 * static_cast<size_t>(i), moved);
  }
  return error;
}

uint64_t GatherMove(const double* at, double* next, uint32_t n, uint32_t lo, uint32_t hi,
                    const uint32_t* inputRanks, const uint32_t* embeddedRanks, double divisor) {
  // The pairs (i, p) of earlier rows, row by row: each point p of the block
  // takes its moves from lower points by increasing i, as in Move.
  // Each row's stretch lies a row's length from the last, where no hardware
  // prefetcher looks, so the stretches a few rows on are asked for early.
  constexpr uint32_t kAhead = 8;
  const size_t width = (hi - lo) * sizeof(uint32_t);
  for (uint32_t i = 0; i < lo; ++i) {
    if (i + kAhead < lo) {
      const size_t ahead = PairRowStart(n, i + kAhead) + (lo - i - kAhead - 1);
      const char* x = reinterpret_cast<const char*>(inputRanks + ahead);
      const char* y = reinterpret_cast<const char*>(embeddedRanks + ahead);
      for (size_t b = 0; b < width + 64; b += 64) {
        __builtin_prefetch(x + b);
        __builtin_prefetch(y + b);
      }
    }
    const Pair a = Load(at + 2 * static_cast<size_t>(i));
    const size_t k = PairRowStart(n, i) + (lo - i - 1);
    const uint32_t* in = inputRanks + k;
    const uint32_t* em = embeddedRanks + k;
    for (uint32_t p = lo; p < hi; ++p, ++in, ++em) {
      const double delta = static_cast<double>(*in) - static_cast<double>(*em);
      double* own = next + 2 * static_cast<size_t>(p);
      const Pair step = ((a - Load(at + 2 * static_cast<size_t>(p))) * delta) / divisor;
      Store(own, Load(own) - step);
    }
  }
  // The block's own rows, as Move walks them, keeping only moves of its points.
  uint64_t error = 0;
  for (uint32_t i = lo; i < hi; ++i) {
    const Pair a = Load(at + 2 * static_cast<size_t>(i));
    Pair moved = Load(next + 2 * static_cast<size_t>(i));
    const size_t k = PairRowStart(n, i);
    const uint32_t* in = inputRanks + k;
    const uint32_t* em = embeddedRanks + k;
    for (uint32_t j = i + 1; j < n; ++j, ++in, ++em) {
      error += *in > *em ? *in - *em : *em - *in;
      const double delta = static_cast<double>(*in) - static_cast<double>(*em);
      const Pair step = ((a - Load(at + 2 * static_cast<size_t>(j))) * delta) / divisor;
      moved = moved + step;
      if (j < hi) {
        double* other = next + 2 * static_cast<size_t>(j);
        Store(other, Load(other) - step);
      }
    }
    Store(next + 2 * static_cast<size_t>(i), moved);
  }
  return error;
}

}  // namespace plane
