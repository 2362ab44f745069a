#include "toolkit/toolkit.h"
#include "engine/nmds.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Classical scaling and the principal-axes turn. Every sum runs in index
// order and every choice (start block, sweep order, sign) is fixed, so the
// same input gives the same bits.

namespace {

// Each axis is signed so that its coordinate of largest magnitude (the first
// such on a tie) is positive: eigenvectors carry no sign of their own.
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

void CentreColumn(double* column, uint32_t numPoints) {
  if (numPoints == 0) return;
  double sum = 0.0;
  for (size_t p = 0; p < numPoints; ++p) sum = sum + column[p];
  const double mean = sum / static_cast<double>(numPoints);
  for (size_t p = 0; p < numPoints; ++p) column[p] = column[p] - mean;
}

// Uniform on (-1, 1) from two 15-bit draws.
double Draw(Rand15& random) {
  const double high = static_cast<double>(random.Next());
  const double low = static_cast<double>(random.Next());
  return (high * 32768.0 + low + 0.5) / 536870912.0 - 1.0;
}

// An axis the input gives no positive variance (eigenvalue not above the
// rounding level, or more axes asked than the data has) gets a tiny centred
// column from a fixed sequence of its own instead of zeros or noise, a
// millionth of the root mean square dissimilarity: the points stay apart and
// the start never collapses onto fewer axes.
void SpareAxis(double* column, uint32_t numPoints, uint32_t axis, double length) {
  Rand15 random(0x51A7u + 977u * axis);
  const double scale = (length > 0.0 && std::isfinite(length)) ? 1e-6 * length : 1e-6;
  for (size_t p = 0; p < numPoints; ++p) column[p] = scale * Draw(random);
  CentreColumn(column, numPoints);
  SignAxis(column, numPoints);
}

double Dot(const double* x, const double* y, uint32_t n) {
  double sum = 0.0;
  for (size_t p = 0; p < n; ++p) sum = sum + x[p] * y[p];
  return sum;
}

// Eigenvalues at or below this share of the total variance are rounding
// noise, not dimensions of the input.
const double kZeroShare = 1e-12;

// One axis of coordinates: a unit eigenvector times the root of its eigenvalue.
void ScaledAxis(double* column, const double* vector, double value, uint32_t numPoints) {
  const double root = std::sqrt(value);
  for (size_t p = 0; p < numPoints; ++p) column[p] = root * vector[p];
  SignAxis(column, numPoints);
}

// ---- One pass over the pairs: Y = A V for a block of W vectors. ----

using lanes::Load;
using lanes::Splat;
using lanes::Store;
typedef lanes::Pair Lane2;

// V and Y are N x W row-major so that a pair touches two short contiguous
// rows. Rows i and i+1 go together: each row j > i+1 is then read and
// written once for two pairs. The order of every sum stays that of a plain
// loop over the pairs: row i's sum carries on from where earlier rows left
// it and adds its terms by increasing j, and row j takes the terms of rows i
// and i+1 in that order.
template <int W>
void PairProduct(const double* a, uint32_t numPoints, const double* v, double* y) {
  constexpr int H = W / 2;
  const size_t n = numPoints;
  std::fill(y, y + n * W, 0.0);
  const double* row = a;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const double* row0 = row;                // pairs (i, j), j > i
    const double* row1 = row + (n - i - 1);  // pairs (i + 1, j), j > i + 1
    Lane2 sum0[H], sum1[H], v0[H], v1[H];
    for (int c = 0; c < H; ++c) {
      sum0[c] = Load(y + i * W + 2 * c);
      sum1[c] = Load(y + (i + 1) * W + 2 * c);
      v0[c] = Load(v + i * W + 2 * c);
      v1[c] = Load(v + (i + 1) * W + 2 * c);
    }
    const Lane2 a01 = Splat(row0[0]);
    for (int c = 0; c < H; ++c) {
      sum0[c] = sum0[c] + a01 * v1[c];
      sum1[c] = sum1[c] + a01 * v0[c];
    }
    for (size_t j = i + 2; j < n; ++j) {
      const Lane2 a0 = Splat(row0[j - i - 1]);
      const Lane2 a1 = Splat(row1[j - i - 2]);
      const double* vj = v + j * W;
      double* yj = y + j * W;
      for (int c = 0; c < H; ++c) {
        const Lane2 x = Load(vj + 2 * c);
        sum0[c] = sum0[c] + a0 * x;
        sum1[c] = sum1[c] + a1 * x;
        Store(yj + 2 * c, (Load(yj + 2 * c) + a0 * v0[c]) + a1 * v1[c]);
      }
    }
    for (int c = 0; c < H; ++c) {
      Store(y + i * W + 2 * c, sum0[c]);
      Store(y + (i + 1) * W + 2 * c, sum1[c]);
    }
    row = row1 + (n - i - 2);
  }
  // With N odd the last row has no pairs of its own left.
}

// Any other width, for blocks wider than the fixed ones.
void PairProductAny(const double* a, uint32_t numPoints, uint32_t width, const double* v,
                    double* y) {
  const size_t n = numPoints, w = width;
  std::fill(y, y + n * w, 0.0);
  const double* pair = a;
  for (size_t i = 0; i < n; ++i) {
    double* yi = y + i * w;
    const double* vi = v + i * w;
    for (size_t j = i + 1; j < n; ++j) {
      const double aij = *pair++;
      const double* vj = v + j * w;
      double* yj = y + j * w;
      for (size_t c = 0; c < w; ++c) {
        yi[c] = yi[c] + aij * vj[c];
        yj[c] = yj[c] + aij * vi[c];
      }
    }
  }
}

// Widths with a fixed-size kernel; a block is padded up to one of them.
uint32_t KernelWidth(uint32_t width) {
  for (uint32_t w : {4u, 8u, 12u, 16u}) {
    if (width <= w) return w;
  }
  return width;
}

void PairProductOf(const double* a, uint32_t numPoints, uint32_t width, const double* v,
                   double* y) {
  switch (width) {
    case 4: return PairProduct<4>(a, numPoints, v, y);
    case 8: return PairProduct<8>(a, numPoints, v, y);
    case 12: return PairProduct<12>(a, numPoints, v, y);
    case 16: return PairProduct<16>(a, numPoints, v, y);
    default: return PairProductAny(a, numPoints, width, v, y);
  }
}

// The squared dissimilarities the scaling works on, into `scratch`; returns
// their sum. NaN counts as the mean of the values that are not NaN, where an
// infinite value first counts as the largest finite one (-Inf as the
// smallest). With no finite value at all every pair counts as 0.
double SquaredDissimilarities(const double* values, uint32_t pairs, bool pearson,
                              double* scratch) {
  // Pearson: 2 + 2d is the squared distance of the standardized rows; a
  // correlation a hair above 1 must not give a negative square.
  auto square = [pearson](double d) { return pearson ? std::max(0.0, 2.0 + 2.0 * d) : d * d; };
  // One pass for the usual input, all numbers; the slow way only when it
  // met something else.
  double total = 0.0;
  bool allFinite = true;
  for (size_t i = 0; i < pairs; ++i) {
    const double d = values[i];
    allFinite = allFinite & (std::fabs(d) <= std::numeric_limits<double>::max());
    const double a = square(d);
    scratch[i] = a;
    total = total + a;
  }
  if (allFinite) return total;

  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  bool anyMissing = false;
  for (size_t i = 0; i < pairs; ++i) {
    const double d = values[i];
    if (std::isnan(d)) {
      anyMissing = true;
    } else if (std::isfinite(d)) {
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  }
  const bool anyFinite = lo <= hi;
  auto present = [&](double d) { return d == -INFINITY ? lo : (d == INFINITY ? hi : d); };
  double fill = 0.0;
  if (anyMissing && anyFinite) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < pairs; ++i) {
      if (std::isnan(values[i])) continue;
      sum = sum + present(values[i]);
      ++count;
    }
    fill = sum / static_cast<double>(count);
  }
  total = 0.0;
  for (size_t i = 0; i < pairs; ++i) {
    const double d = values[i];
    const double a = !anyFinite ? 0.0 : square(std::isnan(d) ? fill : present(d));
    scratch[i] = a;
    total = total + a;
  }
  return total;
}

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
      const double* q = c < count ? basis + size_t(c) * numPoints
                                  : more + size_t(c - count) * numPoints;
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
void Combine(const double* basis, const double* u, uint32_t count, uint32_t numPoints,
             double* x) {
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
// spent on them), which keeps the Jacobi solves small. A Ritz pair counts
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

bool ClassicalFromPairs(const double* values, uint32_t numPoints, uint32_t k, bool pearson,
                        double* scratch, double* out, Monitor* monitor) {
  if (k == 0 || numPoints == 0) return true;
  const size_t n = numPoints;
  const uint32_t pairs = PairCount(numPoints);
  const double total = SquaredDissimilarities(values, pairs, pearson, scratch);
  // trace(B) is the sum of the squares over N; their mean gives the spare
  // axes their length.
  const double trace = total / static_cast<double>(numPoints);
  const double length = pairs > 0 ? std::sqrt(total / static_cast<double>(pairs)) : 0.0;

  // Vectors live in the centred space, of dimension N - 1. A basis that can
  // span all of it never restarts: its Ritz pairs are then exact.
  const uint32_t space = numPoints - 1;
  const uint32_t width = KernelWidth(k + kExtraColumns);
  const uint32_t block = std::min(width, space);
  const uint32_t capacity = std::min(space, std::max(kBasisColumns, 8 * block));
  const uint32_t keep = std::max(k, capacity / 4);
  const uint32_t maxPasses = std::max(kPassBudget / width, 6u);
  std::vector<double> basis(n * capacity), image(n * capacity), fresh(n * block);
  std::vector<double> rowsIn(n * width, 0.0), rowsOut(n * width);
  std::vector<double> projected(size_t(capacity) * capacity);
  std::vector<double> work, ritzValues, ritzVectors;
  std::vector<double> ritz(n * k), ritzImage(n);
  std::vector<double> keptBasis, keptImage;
  Rand15 random(20240611u);

  // A fresh centred draw into `w`, orthonormal to the basis and the fresh
  // columns before it; false when the space has no room left.
  auto draw = [&](double* w, uint32_t count, uint32_t extra) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      for (size_t p = 0; p < n; ++p) w[p] = Draw(random);
      CentreColumn(w, numPoints);
      if (Orthonormalize(w, basis.data(), count, fresh.data(), extra, numPoints)) return true;
    }
    return false;
  };

  uint32_t m = 0;
  while (m < block && draw(basis.data() + m * n, m, 0)) ++m;
  uint32_t from = 0;   // the block not yet multiplied: columns [from, m)
  uint32_t found = 0;  // Ritz pairs in `ritz`
  for (uint32_t passes = 1; from < m; ++passes) {
    if (monitor != nullptr && !monitor->Proceed()) return false;
    // B V = -1/2 J A J V. The basis is centred, but only up to rounding,
    // and A's constant part (its largest eigenvalue by far) would blow that
    // remainder up from one pass to the next: so J on both sides.
    const uint32_t count = m - from;
    for (uint32_t c = 0; c < count; ++c) {
      const double* q = basis.data() + (from + c) * n;
      double sum = 0.0;
      for (size_t p = 0; p < n; ++p) sum = sum + q[p];
      const double mean = sum / static_cast<double>(numPoints);
      for (size_t p = 0; p < n; ++p) rowsIn[p * width + c] = q[p] - mean;
    }
    PairProductOf(scratch, numPoints, width, rowsIn.data(), rowsOut.data());
    for (uint32_t c = 0; c < count; ++c) {
      double* z = image.data() + (from + c) * n;
      for (size_t p = 0; p < n; ++p) z[p] = rowsOut[p * width + c];
      CentreColumn(z, numPoints);
      for (size_t p = 0; p < n; ++p) z[p] = -0.5 * z[p];
    }

    // Rayleigh-Ritz on the whole basis: the new columns of Q' B Q.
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
      for (uint32_t i = 0; i < m; ++i) work[i + size_t(j) * m] = projected[i + size_t(j) * capacity];
    }
    SymmetricEigen(work.data(), m, ritzValues.data(), ritzVectors.data());
    found = std::min(k, m);
    bool converged = true;
    const double floor = kResidualFloor * static_cast<double>(numPoints) * trace;
    for (uint32_t d = 0; d < found; ++d) {
      const double* u = ritzVectors.data() + size_t(d) * m;
      double* y = ritz.data() + d * n;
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
      if (Orthonormalize(w, basis.data(), m, fresh.data(), added, numPoints) ||
          draw(w, m, added)) {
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

  for (uint32_t d = 0; d < k; ++d) {
    double* column = out + d * n;
    if (d < found && ritzValues[d] > kZeroShare * trace) {
      // Unit length once more: Q u is one only up to rounding.
      double* y = ritz.data() + d * n;
      const double norm = std::sqrt(Dot(y, y, numPoints));
      for (size_t p = 0; p < n; ++p) y[p] = y[p] / norm;
      ScaledAxis(column, y, ritzValues[d], numPoints);
    } else {
      SpareAxis(column, numPoints, d, length);
    }
  }
  return true;
}

namespace {
// Beyond this many columns the M x M eigenproblem costs more than the passes
// over the pairs it would save.
const uint32_t kMaxDataColumns = 128;
}  // namespace

bool ClassicalFromData(const double* data, uint32_t numPoints, uint32_t numValues, uint32_t k,
                       bool pearson, double* out) {
  if (numValues > kMaxDataColumns) return false;
  const size_t n = numPoints, m = numValues;
  for (size_t i = 0; i < n * m; ++i) {
    if (!std::isfinite(data[i])) return false;
  }
  if (k == 0 || numPoints == 0) return true;
  std::vector<double> x(data, data + n * m);
  if (pearson) {
    // Each row centred and scaled to unit length; ||z_i - z_j||^2 is then
    // 2 - 2r, the square the pair route makes of the negated correlation.
    for (size_t p = 0; p < n; ++p) {
      double sum = 0.0;
      for (size_t v = 0; v < m; ++v) sum = sum + x[p + v * n];
      const double mean = sum / static_cast<double>(m);
      double squares = 0.0;
      for (size_t v = 0; v < m; ++v) {
        x[p + v * n] = x[p + v * n] - mean;
        squares = squares + x[p + v * n] * x[p + v * n];
      }
      const double norm = std::sqrt(squares);
      for (size_t v = 0; v < m; ++v) x[p + v * n] = norm > 0.0 ? x[p + v * n] / norm : 0.0;
    }
  }
  for (size_t v = 0; v < m; ++v) CentreColumn(x.data() + v * n, numPoints);
  // The cross products of the centred columns share B's nonzero eigenvalues;
  // the scores X V are B's eigenvectors times the roots of those values.
  std::vector<double> cross(m * m), values(m), vectors(m * m);
  double trace = 0.0;
  for (size_t v = 0; v < m; ++v) {
    for (size_t u = 0; u <= v; ++u) {
      const double t = Dot(x.data() + u * n, x.data() + v * n, numPoints);
      cross[u + v * m] = t;
      cross[v + u * m] = t;
    }
    trace = trace + cross[v + v * m];
  }
  SymmetricEigen(cross.data(), numValues, values.data(), vectors.data());
  // The same spare-axis length as from the pairs: their mean square is
  // N trace / P.
  const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
  const double length = n > 1 ? std::sqrt(static_cast<double>(n) * trace / pairs) : 0.0;
  for (uint32_t d = 0; d < k; ++d) {
    double* column = out + size_t(d) * n;
    if (d < m && values[d] > kZeroShare * trace) {
      std::fill(column, column + n, 0.0);
      for (size_t v = 0; v < m; ++v) {
        const double weight = vectors[v + d * m];
        const double* xv = x.data() + v * n;
        for (size_t p = 0; p < n; ++p) column[p] = column[p] + weight * xv[p];
      }
      SignAxis(column, numPoints);
    } else {
      SpareAxis(column, numPoints, d, length);
    }
  }
  return true;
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
