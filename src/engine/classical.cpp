// Classical (Torgerson) scaling, the start of a run: from the pairs through
// the block Krylov eigensolver, or from a data matrix through the principal
// components of its columns. Every sum runs in index order and every choice
// is fixed, so the same input gives the same bits.
#include "engine/classical.h"
#include "engine/axes.h"
#include "toolkit/pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// An axis the input gives no positive variance (eigenvalue not above the
// rounding level, or more axes asked than the data has) gets a tiny centred
// column from a fixed sequence of its own instead of zeros or noise, a
// millionth of the root mean square dissimilarity: the points stay apart and
// the start never collapses onto fewer axes.
void SpareAxis(double* column, uint32_t numPoints, uint32_t axis, double length) {
  Rand15 random(0x51A7u + 977u * axis);
  const double scale = (length > 0.0 && std::isfinite(length)) ? 1e-6 * length : 1e-6;
  for (size_t p = 0; p < numPoints; ++p) column[p] = scale * random.Uniform();
  CentreColumn(column, numPoints);
  SignAxis(column, numPoints);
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

// The squared dissimilarities the scaling works on, into `scratch`; returns
// their sum. NaN counts as the mean of the values that are not NaN, where an
// infinite value first counts as the largest finite one (-Inf as the
// smallest). With no finite value at all every pair counts as 0.
double SquaredDissimilarities(const double* values, uint32_t pairs, bool pearson, double* scratch) {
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

// B = -1/2 J A J, A the squared dissimilarities in pair order, as the
// eigensolver multiplies it: a block of basis vectors at a time, through the
// pair product's row-major rows of `width` columns. The basis is centred,
// but only up to rounding, and A's constant part (its largest eigenvalue by
// far) would blow that remainder up from one pass to the next: so J on both
// sides.
class DoubleCentred : public SymmetricOperator {
 public:
  DoubleCentred(const double* squares, uint32_t numPoints, uint32_t width, Pool* pool)
      : squares_(squares),
        numPoints_(numPoints),
        width_(width),
        rowsIn_(size_t(numPoints) * width, 0.0),
        rowsOut_(size_t(numPoints) * width),
        pool_(pool) {}

  void Apply(const double* in, uint32_t count, double* out) override {
    const size_t n = numPoints_, width = width_;
    for (uint32_t c = 0; c < count; ++c) {
      const double* q = in + c * n;
      double sum = 0.0;
      for (size_t p = 0; p < n; ++p) sum = sum + q[p];
      const double mean = sum / static_cast<double>(numPoints_);
      for (size_t p = 0; p < n; ++p) rowsIn_[p * width + c] = q[p] - mean;
    }
    PairProduct(squares_, numPoints_, width_, rowsIn_.data(), rowsOut_.data(), pool_);
    for (uint32_t c = 0; c < count; ++c) {
      double* z = out + c * n;
      for (size_t p = 0; p < n; ++p) z[p] = rowsOut_[p * width + c];
      CentreColumn(z, numPoints_);
      for (size_t p = 0; p < n; ++p) z[p] = -0.5 * z[p];
    }
  }

 private:
  const double* squares_;
  uint32_t numPoints_, width_;
  std::vector<double> rowsIn_, rowsOut_;
  Pool* pool_;
};

}  // namespace

bool ClassicalFromPairs(const double* values, uint32_t numPoints, uint32_t k, bool pearson,
                        double* scratch, double* out, Checkpoint* check, Pool* pool) {
  if (k == 0 || numPoints == 0) return true;
  const size_t n = numPoints;
  const uint32_t pairs = PairCount(numPoints);
  const double total = SquaredDissimilarities(values, pairs, pearson, scratch);
  // trace(B) is the sum of the squares over N; their mean gives the spare
  // axes their length.
  const double trace = total / static_cast<double>(numPoints);
  const double length = pairs > 0 ? std::sqrt(total / static_cast<double>(pairs)) : 0.0;

  DoubleCentred b(scratch, numPoints, KrylovWidth(k), pool);
  std::vector<double> eigenvalues(k), eigenvectors(n * k);
  uint32_t found = 0;
  if (!LeadingEigenpairs(b, numPoints, k, trace, eigenvalues.data(), eigenvectors.data(), &found,
                         check)) {
    return false;
  }
  for (uint32_t d = 0; d < k; ++d) {
    double* column = out + d * n;
    if (d < found && eigenvalues[d] > kZeroShare * trace) {
      ScaledAxis(column, eigenvectors.data() + d * n, eigenvalues[d], numPoints);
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
