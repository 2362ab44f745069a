// The axes turn: a configuration turned to its principal axes, and the sign
// rule that every axis of the engine follows.
#include "engine/axes.h"

#include <cmath>
#include <vector>

void SignAxis(double* column, uint32_t numPoints) {
  size_t best = 0;
  double bestMagnitude = -1.0;
  for (size_t p = 0; p < numPoints; ++p) {
    const double magnitude = std::fabs(column[p]);
    if (magnitude > bestMagnitude) {
      bestMagnitude = magnitude;
      best = p;
    }
  }
  if (numPoints > 0 && column[best] < 0.0) {
    for (size_t p = 0; p < numPoints; ++p) column[p] = -column[p];
  }
}

void RotateToPrincipalAxes(double* points, uint32_t numPoints, uint32_t k) {
  const size_t n = numPoints;
  if (n == 0 || k == 0) return;
  // A configuration with NaN or Inf has no axes to turn to; left as it is.
  for (size_t i = 0; i < n * k; ++i) {
    if (!std::isfinite(points[i])) return;
  }
  for (uint32_t d = 0; d < k; ++d) CentreColumn(points + d * n, numPoints);
  std::vector<double> cross(size_t(k) * k), values(k), vectors(size_t(k) * k);
  for (uint32_t b = 0; b < k; ++b) {
    for (uint32_t a = 0; a <= b; ++a) {
      const double t = Dot(points + a * n, points + b * n, numPoints);
      cross[a + size_t(b) * k] = t;
      cross[b + size_t(a) * k] = t;
    }
  }
  SymmetricEigen(cross.data(), k, values.data(), vectors.data());
  std::vector<double> turned(n * k, 0.0);
  double squares = 0.0;
  for (uint32_t d = 0; d < k; ++d) {
    double* column = turned.data() + d * n;
    for (uint32_t a = 0; a < k; ++a) {
      const double weight = vectors[a + size_t(d) * k];
      const double* xa = points + a * n;
      for (size_t p = 0; p < n; ++p) column[p] = column[p] + weight * xa[p];
    }
    SignAxis(column, numPoints);
    squares = squares + Dot(column, column, numPoints);
  }
  // Root mean square distance from the centroid 1; a collapsed
  // configuration stays at the origin.
  const double rms = std::sqrt(squares / static_cast<double>(n));
  const double inverse = rms > 0.0 ? 1.0 / rms : 1.0;
  for (size_t i = 0; i < n * k; ++i) points[i] = turned[i] * inverse;
}
