#include "engine/nmds.h"

#include <cmath>
#include <cstring>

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
// quotient of a move can overflow or be NaN; then b - a = -(a - b) gives the
// second move of a pair to the bit.
bool Tame(const std::vector<double>& flat) {
  for (double v : flat) {
    if (!(std::fabs(v) <= 1e290)) return false;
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

bool AnyMissing(const std::vector<double>& flat) {
  for (double v : flat) {
    if (IsMissing(v)) return true;
  }
  return false;
}

}  // namespace

void nMDS::CalculateEmbeddedRanks() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  const double* base = at.data();
  double* out = embeddedDistances;
  if (d == 2 && !AnyMissing(at)) {
    // Both coordinates present everywhere: v = n = 2, as in EuclideanOf.
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double xi = base[2 * i], yi = base[2 * i + 1];
      for (uint32_t j = i + 1; j < n; ++j) {
        const double dx = xi - base[2 * j];
        const double dy = yi - base[2 * j + 1];
        const double sum = (0.0 + dx * dx) + dy * dy;
        *out++ = std::sqrt((sum * 2.0) / 2.0);
      }
    }
  } else {
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* x = base + static_cast<size_t>(i) * d;
      for (uint32_t j = i + 1; j < n; ++j) {
        *out++ = EuclideanOf(x, d, base + static_cast<size_t>(j) * d, d);
      }
    }
  }
  RankWith(rankWorkspace, embeddedDistances, embeddedRanks, PairCount(numPoints));
}

void nMDS::UpdatePositions() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  std::vector<double> next(at);
  const double size = static_cast<double>(n);
  const double divisor = size * size * size;  // exact: N^3 <= 2^48
  const bool tame = Tame(at);
  double error = 0.0;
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
      if (tame && d == 2) {
        // Both coordinates at once; each lane is the same IEEE arithmetic.
        const Pair step = ((Load(a) - Load(b)) * delta) / divisor;
        Store(moveI, Load(moveI) + step);
        Store(moveJ, Load(moveJ) - step);
      } else if (tame) {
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
