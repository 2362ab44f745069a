// The leading eigenpairs of a large symmetric operator by block Krylov
// iteration with thick restarts, for classical scaling: every sum in index
// order and every choice (start block, restart, stop) fixed, so the same
// operator gives the same bits.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Modified Gram-Schmidt against the `count` columns of `basis` and the
// `extra` columns of `more`, twice (once more is all rounding ever needs),
// then normalization. Returns false when nothing of `w` is left beyond
// rounding: it lies in their span.
bool Orthonormalize(double* w, const double* basis, uint32_t count, const double* more,
                    uint32_t extra, uint32_t numPoints) {
  const double before = std::sqrt(Dot(w, w, numPoints));
  if (!(before > 0.0)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t c = 0; c < count + extra; ++c) {
      const double* q =
          c < count ? basis + size_t(c) * numPoints : more + size_t(c - count) * numPoints;
      const double h = Dot(q, w, numPoints);
      for (size_t p = 0; p < numPoints; ++p) w[p] = w[p] - h * q[p];
    }
  }
  const double after = std::sqrt(Dot(w, w, numPoints));
  if (!(after > 1e-12 * before)) return false;
  const double inverse = 1.0 / after;
  for (size_t p = 0; p < numPoints; ++p) w[p] = w[p] * inverse;
  return true;
}

// x = sum_c u[c] * basis[:, c], the columns in order.
void Combine(const double* basis, const double* u, uint32_t count, uint32_t numPoints, double* x) {
  std::fill(x, x + numPoints, 0.0);
  for (uint32_t c = 0; c < count; ++c) {
    const double* q = basis + size_t(c) * numPoints;
    for (size_t p = 0; p < numPoints; ++p) x[p] = x[p] + u[c] * q[p];
  }
}

// The block Krylov iteration's fixed choices. The block holds the k axes and
// at least one more, whose Ritz value bounds the gap below the last wanted
// one; a pass costs about its width, so it stays narrow. The basis grows to
// kBasisColumns (or eight blocks), then restarts from its leading quarter of
// Ritz vectors (a thick restart: their images are known, so no pass is
// spent on them), which keeps the Rayleigh-Ritz solves small. A Ritz pair counts
// as converged when its residual bounds the eigenvector's angle by kAngle
// (residual over the gap to the next Ritz value), or is down to the
// rounding of a pass. Passes stop at kPassBudget over the width: without an
// eigengap the axes are not determined anyway, and the result is a start.
const uint32_t kExtraColumns = 1;
const uint32_t kBasisColumns = 48;
const uint32_t kPassBudget = 160;
const double kAngle = 1e-10;
const double kResidualFloor = 1e-13;

}  // namespace

uint32_t KrylovWidth(uint32_t k) { return PairProductWidth(k + kExtraColumns); }

bool LeadingEigenpairs(SymmetricOperator& op, uint32_t numPoints, uint32_t k, double trace,
                       double* values, double* vectors, uint32_t* found, Checkpoint* check) {
  *found = 0;
  if (k == 0 || numPoints == 0) return true;
  const size_t n = numPoints;
  // Vectors live in the centred space, of dimension N - 1. A basis that can
  // span all of it never restarts: its Ritz pairs are then exact.
  const uint32_t space = numPoints - 1;
  const uint32_t width = KrylovWidth(k);
  const uint32_t block = std::min(width, space);
  const uint32_t capacity = std::min(space, std::max(kBasisColumns, 8 * block));
  const uint32_t keep = std::max(k, capacity / 4);
  const uint32_t maxPasses = std::max(kPassBudget / width, 6u);
  std::vector<double> basis(n * capacity), image(n * capacity), fresh(n * block);
  std::vector<double> projected(size_t(capacity) * capacity);
  std::vector<double> work, ritzValues, ritzVectors;
  std::vector<double> ritzImage(n);
  std::vector<double> keptBasis, keptImage;
  double* ritz = vectors;
  Rand15 random(20240611u);

  // A fresh centred draw into `w`, orthonormal to the basis and the fresh
  // columns before it; false when the space has no room left.
  auto draw = [&](double* w, uint32_t count, uint32_t extra) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      for (size_t p = 0; p < n; ++p) w[p] = random.Uniform();
      CentreColumn(w, numPoints);
      if (Orthonormalize(w, basis.data(), count, fresh.data(), extra, numPoints)) return true;
    }
    return false;
  };

  uint32_t m = 0;
  while (m < block && draw(basis.data() + m * n, m, 0)) ++m;
  uint32_t from = 0;  // the block not yet multiplied: columns [from, m)
  for (uint32_t passes = 1; from < m; ++passes) {
    if (check != nullptr && !check->Proceed()) return false;
    op.Apply(basis.data() + from * n, m - from, image.data() + from * n);

    // Rayleigh-Ritz on the whole basis: the new columns of Q' B Q.
    const uint32_t count = m - from;
    for (uint32_t j = from; j < m; ++j) {
      for (uint32_t i = 0; i <= j; ++i) {
        const double t = Dot(basis.data() + i * n, image.data() + j * n, numPoints);
        projected[i + size_t(j) * capacity] = t;
        projected[j + size_t(i) * capacity] = t;
      }
    }
    work.resize(size_t(m) * m);
    ritzValues.resize(m);
    ritzVectors.resize(size_t(m) * m);
    for (uint32_t j = 0; j < m; ++j) {
      for (uint32_t i = 0; i < m; ++i)
        work[i + size_t(j) * m] = projected[i + size_t(j) * capacity];
    }
    SymmetricEigenQL(work.data(), m, ritzValues.data(), ritzVectors.data());
    *found = std::min(k, m);
    bool converged = true;
    const double floor = kResidualFloor * static_cast<double>(numPoints) * trace;
    for (uint32_t d = 0; d < *found; ++d) {
      const double* u = ritzVectors.data() + size_t(d) * m;
      double* y = ritz + d * n;
      Combine(basis.data(), u, m, numPoints, y);
      if (!converged) continue;
      Combine(image.data(), u, m, numPoints, ritzImage.data());
      double residual = 0.0;
      for (size_t p = 0; p < n; ++p) {
        const double r = ritzImage[p] - ritzValues[d] * y[p];
        residual = residual + r * r;
      }
      residual = std::sqrt(residual);
      double gap = std::numeric_limits<double>::infinity();
      if (d > 0) gap = ritzValues[d - 1] - ritzValues[d];
      if (d + 1 < m) gap = std::min(gap, ritzValues[d] - ritzValues[d + 1]);
      if (!(residual <= kAngle * gap || residual <= floor)) converged = false;
    }
    if (converged || m == space || passes == maxPasses) break;

    // The next block: this block's image, orthonormal to the whole basis; a
    // column with nothing new is replaced by a fresh draw.
    uint32_t added = 0;
    for (uint32_t c = 0; c < count && m + added < space; ++c) {
      double* w = fresh.data() + added * n;
      const double* z = image.data() + (from + c) * n;
      std::copy(z, z + n, w);
      CentreColumn(w, numPoints);
      if (Orthonormalize(w, basis.data(), m, fresh.data(), added, numPoints) || draw(w, m, added)) {
        ++added;
      }
    }
    if (added == 0) break;  // an invariant subspace: the Ritz pairs are exact
    if (m + added > capacity) {
      // Restart from the leading Ritz vectors and their images.
      const uint32_t kept = std::min(keep, m);
      keptBasis.resize(n * kept);
      keptImage.resize(n * kept);
      for (uint32_t d = 0; d < kept; ++d) {
        const double* u = ritzVectors.data() + size_t(d) * m;
        Combine(basis.data(), u, m, numPoints, keptBasis.data() + d * n);
        Combine(image.data(), u, m, numPoints, keptImage.data() + d * n);
      }
      std::copy(keptBasis.begin(), keptBasis.end(), basis.begin());
      std::copy(keptImage.begin(), keptImage.end(), image.begin());
      for (uint32_t j = 0; j < kept; ++j) {
        for (uint32_t i = 0; i <= j; ++i) {
          const double t = Dot(basis.data() + i * n, image.data() + j * n, numPoints);
          projected[i + size_t(j) * capacity] = t;
          projected[j + size_t(i) * capacity] = t;
        }
      }
      m = kept;
    }
    std::copy(fresh.begin(), fresh.begin() + added * n, basis.begin() + m * n);
    from = m;
    m += added;
  }

  for (uint32_t d = 0; d < *found; ++d) {
    values[d] = ritzValues[d];
    // Unit length once more: Q u is one only up to rounding.
    double* y = ritz + d * n;
    const double norm = std::sqrt(Dot(y, y, numPoints));
    for (size_t p = 0; p < n; ++p) y[p] = y[p] / norm;
  }
  return true;
}
