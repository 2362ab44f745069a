#include "engine/nmds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The configuration as one row-major array (point p's coordinates at p * D),
// so the pair loops walk memory in order.
std::vector<double> Flatten(const std::vector<std::vector<double>>& positions, uint32_t d) {
  std::vector<double> flat(positions.size() * static_cast<size_t>(d));
  for (size_t p = 0; p < positions.size(); ++p) {
    std::copy(positions[p].begin(), positions[p].begin() + d, flat.begin() + p * d);
  }
  return flat;
}

// True when every coordinate is small enough that no difference, product or
// quotient of a move can overflow or be NaN, and none is -0 (so no sum of
// moves is -0 either); then subtracting the first move of a pair gives its
// second move's sum to the bit.
bool Tame(const std::vector<double>& flat) {
  for (double v : flat) {
    if (!(std::fabs(v) <= 1e290) || (v == 0.0 && std::signbit(v))) return false;
  }
  return true;
}

// Two doubles in one register where the compiler offers vector types.
typedef double Pair __attribute__((vector_size(16)));
Pair Load(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
// The IEEE square root of each lane; the vector instruction where there is one.
Pair Sqrt(Pair v) {
#if defined(__SSE2__)
  return reinterpret_cast<Pair>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
#else
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

bool AllFinite(const std::vector<double>& flat) {
  for (double v : flat) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

void nMDS::CalculateEmbeddedRanks() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  const double* base = at.data();
  double* out = embeddedDistances;
  // With finite coordinates no distance is NaN, and the extremes come with
  // the loop.
  RankRange range{std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  const bool plane = d == 2 && AllFinite(at);
  if (plane) {
    // Both coordinates present everywhere: v = n = 2, as in EuclideanOf.
    // The coordinates split into two arrays so that two partners j are
    // measured at once.
    std::vector<double> xs(n), ys(n);
    for (uint32_t p = 0; p < n; ++p) {
      xs[p] = base[2 * p];
      ys[p] = base[2 * p + 1];
    }
    Pair low = {range.lo, range.lo}, high = {range.hi, range.hi};
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double xi = xs[i], yi = ys[i];
      uint32_t j = i + 1;
      for (; j + 1 < n; j += 2, out += 2) {
        const Pair dx = Pair{xi, xi} - Load(&xs[j]);
        const Pair dy = Pair{yi, yi} - Load(&ys[j]);
        const Pair sum = (Pair{0.0, 0.0} + dx * dx) + dy * dy;
        const Pair distance = Sqrt((sum * 2.0) / 2.0);
        low = distance < low ? distance : low;
        high = distance > high ? distance : high;
        Store(out, distance);
      }
      for (; j < n; ++j) {
        const double dx = xi - xs[j], dy = yi - ys[j];
        const double sum = (0.0 + dx * dx) + dy * dy;
        const double distance = std::sqrt((sum * 2.0) / 2.0);
        range.lo = std::min(range.lo, distance);
        range.hi = std::max(range.hi, distance);
        *out++ = distance;
      }
    }
    range.lo = std::min(range.lo, std::min(low[0], low[1]));
    range.hi = std::max(range.hi, std::max(high[0], high[1]));
  } else {
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* x = base + static_cast<size_t>(i) * d;
      for (uint32_t j = i + 1; j < n; ++j) {
        *out++ = EuclideanOf(x, d, base + static_cast<size_t>(j) * d, d);
      }
    }
  }
  RankWith(rankWorkspace, embeddedDistances, embeddedRanks, PairCount(numPoints),
           plane ? &range : nullptr);
}

// The pair loop of a two-dimensional configuration whose coordinates are all
// tame: both coordinates at once (each lane is the same IEEE arithmetic), and
// point i's coordinates held in a register across its row. That changes no
// sum's order: within row i nothing else adds to point i.
double MovePlanePairs(const double* at, double* next, uint32_t n, const uint32_t* inputRanks,
                      const uint32_t* embeddedRanks, double divisor) {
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

void nMDS::UpdatePositions() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  std::vector<double> next(at);
  const double size = static_cast<double>(n);
  const double divisor = size * size * size;  // exact: N^3 <= 2^48
  const bool tame = Tame(at);
  double error = 0.0;
  if (tame && d == 2) {
    error = MovePlanePairs(at.data(), next.data(), n, inputRanks, embeddedRanks, divisor);
  } else {
    uint32_t k = 0;  // pairs are visited in pair-index order
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* a = at.data() + static_cast<size_t>(i) * d;
      double* moveI = next.data() + static_cast<size_t>(i) * d;
      for (uint32_t j = i + 1; j < n; ++j, ++k) {
        const double delta =
            static_cast<double>(inputRanks[k]) - static_cast<double>(embeddedRanks[k]);
        error = error + std::fabs(delta);
        const double* b = at.data() + static_cast<size_t>(j) * d;
        double* moveJ = next.data() + static_cast<size_t>(j) * d;
        if (tame) {
          for (uint32_t m = 0; m < d; ++m) {
            const double step = ((a[m] - b[m]) * delta) / divisor;
            moveI[m] = moveI[m] + step;
            moveJ[m] = moveJ[m] - step;
          }
        } else {
          for (uint32_t m = 0; m < d; ++m) {
            moveI[m] = moveI[m] + ((a[m] - b[m]) * delta) / divisor;
            moveJ[m] = moveJ[m] + ((b[m] - a[m]) * delta) / divisor;
          }
        }
      }
    }
  }
  // Take everything that can fail before changing the record.
  std::vector<std::vector<double>> moved(positions);
  errors.reserve(errors.size() + 1);
  for (uint32_t p = 0; p < n; ++p) {
    std::copy(next.begin() + static_cast<size_t>(p) * d,
              next.begin() + static_cast<size_t>(p + 1) * d, moved[p].begin());
  }
  positions.swap(moved);
  errors.push_back(error);
}
