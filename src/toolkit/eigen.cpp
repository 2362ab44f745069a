// The dense symmetric eigensolvers: cyclic Jacobi rotations in a fixed
// order, and Householder reduction with the implicit QL iteration.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <cmath>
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

// A matrix with NaN or Inf has no meaningful decomposition: NaN values and
// identity vectors, rather than sweeps that never settle. True where `a`
// (m x m) is such a matrix.
bool NotFinite(const double* a, size_t m, double* values, double* vectors) {
  for (size_t i = 0; i < m * m; ++i) {
    if (std::isfinite(a[i])) continue;
    std::fill(values, values + m, std::nan(""));
    for (size_t c = 0; c < m; ++c) {
      for (size_t r = 0; r < m; ++r) vectors[r + c * m] = (r == c) ? 1.0 : 0.0;
    }
    return true;
  }
  return false;
}

// The eigenpairs (value[i], column i of `from`, m x m) into `values` and
// `vectors` in descending order of value; a stable sort keeps equal ones in
// their order. `vectors` may be `from`.
void Descending(const double* value, const double* from, size_t m, double* values,
                double* vectors) {
  std::vector<uint32_t> order(m);
  for (size_t i = 0; i < m; ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [value](uint32_t x, uint32_t y) { return value[x] > value[y]; });
  std::vector<double> sorted(m * m);
  for (size_t i = 0; i < m; ++i) {
    values[i] = value[order[i]];
    std::copy(from + order[i] * m, from + order[i] * m + m, sorted.begin() + i * m);
  }
  std::copy(sorted.begin(), sorted.end(), vectors);
}

}  // namespace

void SymmetricEigen(double* a, uint32_t n, double* values, double* vectors) {
  const size_t m = n;
  for (size_t c = 0; c < m; ++c) {
    for (size_t r = 0; r < m; ++r) vectors[r + c * m] = (r == c) ? 1.0 : 0.0;
  }
  if (NotFinite(a, m, values, vectors)) return;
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
  // Equal eigenvalues stay in their places on the diagonal.
  std::vector<double> diagonal(m);
  for (size_t i = 0; i < m; ++i) diagonal[i] = a[i + i * m];
  Descending(diagonal.data(), vectors, m, values, vectors);
}

namespace {

// sqrt(a^2 + b^2) without overflow or underflow on the way, in plain IEEE
// steps (no library hypot, whose last bit may differ between systems).
double Hypot(double a, double b) {
  double x = std::fabs(a), y = std::fabs(b);
  if (x < y) std::swap(x, y);
  if (x == 0.0) return 0.0;
  const double r = y / x;
  return x * std::sqrt(1.0 + r * r);
}

// Householder reduction of the symmetric matrix held in `v` (n x n,
// column-major) to tridiagonal form: on return `d` holds the diagonal, `e`
// the subdiagonal in e[1, n) (e[0] = 0), and `v` the orthogonal matrix of the
// reduction. The rows are taken from the last one up, in a fixed order.
void Tridiagonalize(double* v, size_t n, double* d, double* e) {
  auto at = [v, n](size_t r, size_t c) -> double& { return v[r + c * n]; };
  for (size_t j = 0; j < n; ++j) d[j] = at(n - 1, j);
  for (size_t i = n - 1; i > 0; --i) {
    double scale = 0.0, h = 0.0;
    for (size_t k = 0; k < i; ++k) scale = scale + std::fabs(d[k]);
    if (scale == 0.0) {
      e[i] = d[i - 1];
      for (size_t j = 0; j < i; ++j) {
        d[j] = at(i - 1, j);
        at(i, j) = 0.0;
        at(j, i) = 0.0;
      }
    } else {
      for (size_t k = 0; k < i; ++k) {
        d[k] = d[k] / scale;
        h = h + d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      if (f > 0.0) g = -g;
      e[i] = scale * g;
      h = h - f * g;
      d[i - 1] = f - g;
      for (size_t j = 0; j < i; ++j) e[j] = 0.0;
      for (size_t j = 0; j < i; ++j) {
        f = d[j];
        at(j, i) = f;
        g = e[j] + at(j, j) * f;
        for (size_t k = j + 1; k < i; ++k) {
          g = g + at(k, j) * d[k];
          e[k] = e[k] + at(k, j) * f;
        }
        e[j] = g;
      }
      f = 0.0;
      for (size_t j = 0; j < i; ++j) {
        e[j] = e[j] / h;
        f = f + e[j] * d[j];
      }
      const double hh = f / (h + h);
      for (size_t j = 0; j < i; ++j) e[j] = e[j] - hh * d[j];
      for (size_t j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (size_t k = j; k < i; ++k) at(k, j) = at(k, j) - (f * e[k] + g * d[k]);
        d[j] = at(i - 1, j);
        at(i, j) = 0.0;
      }
    }
    d[i] = h;
  }
  // The product of the reflections, built from the first one on.
  for (size_t i = 0; i + 1 < n; ++i) {
    at(n - 1, i) = at(i, i);
    at(i, i) = 1.0;
    const double h = d[i + 1];
    if (h != 0.0) {
      for (size_t k = 0; k <= i; ++k) d[k] = at(k, i + 1) / h;
      for (size_t j = 0; j <= i; ++j) {
        double g = 0.0;
        for (size_t k = 0; k <= i; ++k) g = g + at(k, i + 1) * at(k, j);
        for (size_t k = 0; k <= i; ++k) at(k, j) = at(k, j) - g * d[k];
      }
    }
    for (size_t k = 0; k <= i; ++k) at(k, i + 1) = 0.0;
  }
  for (size_t j = 0; j < n; ++j) {
    d[j] = at(n - 1, j);
    at(n - 1, j) = 0.0;
  }
  at(n - 1, n - 1) = 1.0;
  e[0] = 0.0;
}

// The implicit QL iteration with Wilkinson's shift on the tridiagonal
// matrix (d, e), its rotations applied to the columns of `v`. An eigenvalue
// that has not split off after this many steps keeps what it has: ordinary
// matrices need two or three.
const int kMaxQLSteps = 64;

void DiagonalizeTridiagonal(double* v, size_t n, double* d, double* e) {
  for (size_t i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0;
  double f = 0.0, largest = 0.0;
  const double eps = 0x1p-52;
  for (size_t l = 0; l < n; ++l) {
    largest = std::max(largest, std::fabs(d[l]) + std::fabs(e[l]));
    size_t m = l;
    while (m < n && !(std::fabs(e[m]) <= eps * largest)) ++m;
    if (m == n) m = n - 1;
    if (m > l) {
      for (int step = 0; step < kMaxQLSteps; ++step) {
        double g = d[l];
        double p = (d[l + 1] - g) / (2.0 * e[l]);
        double r = Hypot(p, 1.0);
        if (p < 0.0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (size_t i = l + 2; i < n; ++i) d[i] = d[i] - h;
        f = f + h;
        p = d[m];
        double c = 1.0, c2 = 1.0, c3 = 1.0, s = 0.0, s2 = 0.0;
        const double el1 = e[l + 1];
        for (size_t i = m; i-- > l;) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = Hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          double* vi = v + i * n;
          double* vj = v + (i + 1) * n;
          for (size_t k = 0; k < n; ++k) {
            const double old = vj[k];
            vj[k] = s * vi[k] + c * old;
            vi[k] = c * vi[k] - s * old;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
        if (!(std::fabs(e[l]) > eps * largest)) break;
      }
    }
    d[l] = d[l] + f;
    e[l] = 0.0;
  }
}

}  // namespace

void SymmetricEigenQL(const double* a, uint32_t n, double* values, double* vectors) {
  const size_t m = n;
  if (m == 0 || NotFinite(a, m, values, vectors)) return;
  std::vector<double> v(a, a + m * m), d(m), e(m);
  Tridiagonalize(v.data(), m, d.data(), e.data());
  DiagonalizeTridiagonal(v.data(), m, d.data(), e.data());
  // Equal eigenvalues stay in the order the iteration left them.
  Descending(d.data(), v.data(), m, values, vectors);
}
