// The dense symmetric eigensolver: cyclic Jacobi rotations in a fixed order.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <vector>

namespace {

// An off-diagonal entry this small beside its two diagonal entries moves
// neither eigenvalue by more than their last bit, so it is taken as zero.
// Rotating it away anyway would turn a (nearly) diagonal matrix with equal
// entries by a large angle picked by rounding noise.
bool Negligible(double apq, double app, double aqq) {
  const double scale = std::fabs(app) + std::fabs(aqq);
  return std::fabs(apq) <= 0x1p-53 * scale;
}

}  // namespace

void SymmetricEigen(double* a, uint32_t n, double* values, double* vectors) {
  const size_t m = n;
  for (size_t c = 0; c < m; ++c) {
    for (size_t r = 0; r < m; ++r) vectors[r + c * m] = (r == c) ? 1.0 : 0.0;
  }
  // A matrix with NaN or Inf has no meaningful decomposition: NaN values,
  // identity vectors, rather than sweeps that never settle.
  for (size_t i = 0; i < m * m; ++i) {
    if (!std::isfinite(a[i])) {
      std::fill(values, values + m, std::nan(""));
      return;
    }
  }
  // Cyclic sweeps converge quadratically once the matrix is nearly diagonal;
  // the cap is a guard, ordinary matrices settle in well under twenty.
  const int maxSweeps = 100;
  for (int sweep = 0; sweep < maxSweeps; ++sweep) {
    bool rotated = false;
    for (size_t p = 0; p + 1 < m; ++p) {
      for (size_t q = p + 1; q < m; ++q) {
        double* colP = a + p * m;
        double* colQ = a + q * m;
        const double apq = colQ[p];
        if (apq == 0.0) continue;
        const double app = colP[p];
        const double aqq = colQ[q];
        if (Negligible(apq, app, aqq)) {
          colQ[p] = 0.0;
          colP[q] = 0.0;
          continue;
        }
        rotated = true;
        // The smaller of the two rotation angles, in the tangent form that
        // stays accurate when the diagonal entries differ by many orders.
        const double theta = (aqq - app) / (2.0 * apq);
        double t;
        if (std::fabs(theta) > 1e150) {
          t = 0.5 / theta;
        } else {
          t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        const double tau = s / (1.0 + c);
        const double h = t * apq;
        for (size_t r = 0; r < m; ++r) {
          if (r == p || r == q) continue;
          const double g = colP[r];
          const double k = colQ[r];
          colP[r] = g - s * (k + g * tau);
          colQ[r] = k + s * (g - k * tau);
        }
        colP[p] = app - h;
        colQ[q] = aqq + h;
        colQ[p] = 0.0;
        colP[q] = 0.0;
        // Columns p and q are current; their rows mirror them.
        for (size_t r = 0; r < m; ++r) {
          if (r == p || r == q) continue;
          a[p + r * m] = colP[r];
          a[q + r * m] = colQ[r];
        }
        double* vP = vectors + p * m;
        double* vQ = vectors + q * m;
        for (size_t r = 0; r < m; ++r) {
          const double g = vP[r];
          const double k = vQ[r];
          vP[r] = g - s * (k + g * tau);
          vQ[r] = k + s * (g - k * tau);
        }
      }
    }
    if (!rotated) break;
  }
  // Descending order; a stable sort keeps equal eigenvalues by diagonal place.
  std::vector<uint32_t> order(m);
  for (size_t i = 0; i < m; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [a, m](uint32_t x, uint32_t y) { return a[x + x * m] > a[y + y * m]; });
  std::vector<double> sorted(m * m);
  for (size_t i = 0; i < m; ++i) {
    values[i] = a[order[i] + order[i] * m];
    std::copy(vectors + order[i] * m, vectors + order[i] * m + m, sorted.begin() + i * m);
  }
  std::copy(sorted.begin(), sorted.end(), vectors);
}
