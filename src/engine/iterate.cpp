// The iteration: the schedule and its three steps, normalization, the
// embedded distances with their ranks, and the rank-driven move.
#include "engine/nmds.h"
#include "engine/plane.h"

#include <algorithm>
#include <cmath>

uint32_t nMDS::Iterate(IterationObserver* observer) {
  for (uint32_t t = 0; t < iterations; ++t) {
    NormalizePositions();
    CalculateEmbeddedRanks();
    if (observer != nullptr && !observer->Measured(*this, t)) return t;
    UpdatePositions();
  }
  NormalizePositions();
  return iterations;
}

void nMDS::NormalizePositions() {
  if (numPoints == 0 || dimensions == 0) return;
  std::vector<double> centroid(dimensions);
  for (uint32_t d = 0; d < dimensions; ++d) {
    double sum = 0.0;
    for (uint32_t k = 0; k < numPoints; ++k) sum = sum + positions[k][d];
    centroid[d] = sum / static_cast<double>(numPoints);
  }
  double total = 0.0;
  for (uint32_t k = 0; k < numPoints; ++k) {
    total = total + EuclideanOf(centroid.data(), dimensions, positions[k].data(), dimensions);
  }
  for (uint32_t k = 0; k < numPoints; ++k) {
    for (uint32_t d = 0; d < dimensions; ++d) {
      positions[k][d] = (positions[k][d] - centroid[d]) / total;
    }
  }
}

void nMDS::CalculateEmbeddedRanks() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  const double* base = at.data();
  double* out = embeddedDistances;
  // With finite coordinates no distance is NaN, and the extremes come with
  // the loop.
  RankRange range{0.0, 0.0};
  const bool flat = plane::Measurable(at, d);
  if (flat) {
    // Both coordinates present everywhere: v = n = 2, as in EuclideanOf.
    range = plane::Measure(base, n, out);
  } else {
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* x = base + static_cast<size_t>(i) * d;
      for (uint32_t j = i + 1; j < n; ++j) {
        *out++ = EuclideanOf(x, d, base + static_cast<size_t>(j) * d, d);
      }
    }
  }
  RankWith(rankWorkspace, embeddedDistances, embeddedRanks, PairCount(numPoints),
           flat ? &range : nullptr);
}

void nMDS::UpdatePositions() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  std::vector<double> next(at);
  const double size = static_cast<double>(n);
  const double divisor = size * size * size;  // exact: N^3 <= 2^48
  const bool tame = plane::Tame(at);
  double error = 0.0;
  if (tame && d == 2) {
    error = plane::Move(at.data(), next.data(), n, inputRanks, embeddedRanks, divisor);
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
