// The input: every pair's dissimilarity, measured or given, and its rank.
#include "engine/nmds.h"

#include <algorithm>

void nMDS::MeasureInput() {
  // One point vector per row, stored back to back: point p's M values start
  // at p * M, in column order.
  std::vector<double> points(static_cast<size_t>(numPoints) * numValues);
  for (uint32_t v = 0; v < numValues; ++v) {
    for (uint32_t p = 0; p < numPoints; ++p) {
      points[static_cast<size_t>(p) * numValues + v] = data[p + v * numPoints];
    }
  }
  const double* base = points.data();
  for (uint32_t i = 0; i + 1 < numPoints; ++i) {
    const double* x = base + static_cast<size_t>(i) * numValues;
    for (uint32_t j = i + 1; j < numPoints; ++j) {
      const double* y = base + static_cast<size_t>(j) * numValues;
      inputDistances[remap(numPoints, i, j)] = metric != kPearson
                                                   ? EuclideanOf(x, numValues, y, numValues)
                                                   : PearsonOf(x, numValues, y, numValues);
    }
  }
}

void nMDS::SetInput(const double* values) {
  std::copy(values, values + PairCount(numPoints), inputDistances);
}

void nMDS::RankInput() {
  RankWith(rankWorkspace, inputDistances, inputRanks, PairCount(numPoints));
}
