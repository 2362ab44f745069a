#include "engine/nmds.h"

#include <cmath>

void nMDS::CalculateEmbeddedRanks() {
  for (uint32_t i = 0; i + 1 < numPoints; ++i) {
    for (uint32_t j = i + 1; j < numPoints; ++j) {
      embeddedDistances[remap(numPoints, i, j)] =
          EuclideanOf(positions[i].data(), dimensions, positions[j].data(), dimensions);
    }
  }
  mylocal::rank(embeddedDistances, embeddedRanks, PairCount(numPoints));
}

void nMDS::UpdatePositions() {
  std::vector<std::vector<double>> next(positions);
  const double n = static_cast<double>(numPoints);
  const double divisor = n * n * n;  // exact: N^3 <= 2^48
  double error = 0.0;
  for (uint32_t i = 0; i + 1 < numPoints; ++i) {
    for (uint32_t j = i + 1; j < numPoints; ++j) {
      const uint32_t k = remap(numPoints, i, j);
      const double delta =
          static_cast<double>(inputRanks[k]) - static_cast<double>(embeddedRanks[k]);
      error = error + std::fabs(delta);
      for (uint32_t m = 0; m < dimensions; ++m) {
        const double a = positions[i][m];
        const double b = positions[j][m];
        next[i][m] = next[i][m] + ((a - b) * delta) / divisor;
        next[j][m] = next[j][m] + ((b - a) * delta) / divisor;
      }
    }
  }
  errors.reserve(errors.size() + 1);  // so the append below cannot fail after the move
  positions = std::move(next);
  errors.push_back(error);
}
