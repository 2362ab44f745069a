// The two dissimilarity measures on borrowed storage.
#include "toolkit/toolkit.h"

#include <algorithm>

// Turns two columns into one dissimilarity, either the negated Pearson correlation or a scaled
// Euclidean distance, in index order over their common length, skipping positions where either
// value is missing.
double PearsonOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength) {
  const uint32_t walk = std::min(xLength, yLength);
  int32_t n = static_cast<int32_t>(xLength);
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) --n;
  }
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    const double a = x[k];
    const double b = y[k];
    sx = sx + a;
    sy = sy + b;
    sxy = sxy + a * b;
    sxx = sxx + a * a;
    syy = syy + b * b;
  }
  const double count = static_cast<double>(n);
  // Centred sums come from the raw ones: x = (1, 2, 3), y = (2, 4, 6) give cross 28 - 72/3 = 4, vx
  // 2, vy 8, hence -(4 / sqrt(16)) = -1.
  const double cross = sxy - (sx * sy) / count;
  const double vx = sxx - (sx * sx) / count;
  const double vy = syy - (sy * sy) / count;
  return -(cross / std::sqrt(vy * vx));
}

double EuclideanOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength) {
  const uint32_t walk = std::min(xLength, yLength);
  double sum = 0.0;
  uint32_t usable = 0;
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    const double d = x[k] - y[k];
    sum = sum + d * d;
    // Counts only positions present in both columns, because this count scales the sum below.
    ++usable;
  }
  const double n = static_cast<double>(xLength);
  return std::sqrt((sum * static_cast<double>(usable)) / n);
}
