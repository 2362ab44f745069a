// The monotone fit: pool-adjacent-violators over the distances in input
// order, and the fit's figures, stress-1 and each point's share of it.
//
// The fit walks the pairs in input order through its own array of packed
// pairs (i << 16 | j), measuring each distance straight from the
// coordinates, so nothing of size P is gathered or scattered. The rank
// workspace holds the distances (Stress) or the pooled blocks' sums, its
// second half their sizes; Refit and Final keep the distances in the
// scratch's distances, in the same order.
#include "engine/fit.h"
#include "engine/plane.h"
#include "engine/spearman.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Lanes = lanes::Pair;
using lanes::Bits;
using lanes::Keep;
using lanes::Mask;

// The distances of pairs[0, count) into out, with the arithmetic of
// CalculateEmbeddedRanks (the plane's path where `plane`, EuclideanOf
// otherwise), so the bits are those of embeddedDistances. False when one is
// NaN; the plane's path has none.
bool Measure(const double* at, uint32_t dims, bool plane, const uint32_t* pairs, size_t count,
             double* out) {
  if (plane) {
    plane::MeasurePairs(at, pairs, count, out);
    return true;
  }
  bool missing = false;
  for (size_t r = 0; r < count; ++r) {
    const double d = EuclideanOf(at + static_cast<size_t>(PairFirst(pairs[r])) * dims, dims,
                                 at + static_cast<size_t>(PairSecond(pairs[r])) * dims, dims);
    missing |= std::isnan(d);
    out[r] = d;
  }
  return !missing;
}

// The blocks of a pool-adjacent-violators pass, added one at a time: block
// b's sum and size go to sums[b] and sizes[b] (b never passes the number of
// blocks added, so sums may be the storage being read). Means are compared
// by cross products; each merge adds the growth of the within-block sum of
// squares, (sA wB - sB wA)^2 / (wA wB (wA + wB)), to the residual, which so
// never subtracts two large sums.
class Blocks {
 public:
  Blocks(double* sums, double* sizes) : sums_(sums), sizes_(sizes) {}

  void Add(double s, double w) {
    if (!any_) {
      sum_ = s;
      size_ = w;
      any_ = true;
      return;
    }
    const double cross = sum_ * w - s * size_;
    if (!(cross > 0.0)) {
      sums_[top_] = sum_;
      sizes_[top_] = size_;
      ++top_;
      sum_ = s;
      size_ = w;
      return;
    }
    residual = residual + (cross * cross) / ((size_ * w) * (size_ + w));
    sum_ = sum_ + s;
    size_ = size_ + w;
    while (top_ > 0) {
      const double below = sums_[top_ - 1], weight = sizes_[top_ - 1];
      const double gap = below * size_ - sum_ * weight;
      if (!(gap > 0.0)) break;
      residual = residual + (gap * gap) / ((weight * size_) * (weight + size_));
      sum_ = below + sum_;
      size_ = weight + size_;
      --top_;
    }
  }

  // Writes the last block; returns the number of blocks.
  size_t Close() {
    if (!any_) return 0;
    sums_[top_] = sum_;
    sizes_[top_] = size_;
    return top_ + 1;
  }

  double residual = 0.0;

 private:
  double* sums_;
  double* sizes_;
  size_t top_ = 0;  // blocks below the current one
  double sum_ = 0.0, size_ = 0.0;
  bool any_ = false;
};

// Two lanes of the pool-adjacent-violators pass, each over its own stretch
// of the values with its own stack, a step without a branch: merge the new
// value into the current block where that block's mean is above it (else
// start a new block at it), then pool the current block with the one below
// where that one's mean is above (at most once a step; what is left to pool
// is pooled later). Entry 0 of a stack is a sentinel of mean -infinity,
// never pooled; the top entry is the block below the current one. A block's
// size sits `stride` doubles after its sum.
struct LanePair {
  const double* in[2];  // the next values
  double* top[2];       // the stacks' top entries
  Lanes sum, size;      // the current blocks
  Lanes residual;       // the merges' growth of the within-block sums of squares
  Lanes squares;        // of the values read

  LanePair(const double* a, const double* b, double* stackA, double* stackB, size_t stride)
      : in{a + 1, b + 1}, top{stackA, stackB}, sum{a[0], b[0]}, size{1.0, 1.0},
        residual{0.0, 0.0}, squares{a[0] * a[0], b[0] * b[0]} {
    // After the first values are read: the stacks may be where they were.
    for (double* t : top) {
      t[0] = -std::numeric_limits<double>::infinity();
      t[stride] = 1.0;
    }
  }

  __attribute__((always_inline)) void Step(size_t stride) {
    const Lanes one = {1.0, 1.0}, zero = {0.0, 0.0};
    const Lanes x = {*in[0]++, *in[1]++};
    squares = squares + x * x;
    const Lanes cross = sum - x * size;
    const Mask merge = cross > zero;
    // The current block goes one above the top; it counts where x starts
    // a block of its own.
    top[0][1] = sum[0];
    top[1][1] = sum[1];
    top[0][1 + stride] = size[0];
    top[1][1 + stride] = size[1];
    const int pushed = ~Bits(merge);
    top[0] += pushed & 1;
    top[1] += (pushed >> 1) & 1;
    const Lanes first = Keep(cross * cross, merge) / (size * (size + one));
    sum = x + Keep(sum, merge);
    size = one + Keep(size, merge);
    const Lanes below = {top[0][0], top[1][0]}, weight = {top[0][stride], top[1][stride]};
    const Lanes gap = below * size - sum * weight;
    const Mask pool = gap > zero;
    const Lanes second = Keep(gap * gap, pool) / ((weight * size) * (weight + size));
    residual = (residual + first) + second;
    sum = sum + Keep(below, pool);
    size = size + Keep(weight, pool);
    const int pooled = Bits(pool);
    top[0] -= pooled & 1;
    top[1] -= (pooled >> 1) & 1;
  }
};

// Pool-adjacent-violators over y[0, n): the blocks' sums to sums[0, blocks)
// and their sizes `stride` doubles further, the residual sum of squares of
// the fit and the values' sum of squares. `sums` may be y itself. Pooling
// any two adjacent violators, in any order, ends in the same fit, so the
// work goes in four lanes over four stretches of y at once (a lone stack
// spends most of its time on mispredicted branches), and a last pass pools
// the lanes' blocks.
//
// Lane l keeps its stack in place at sums + l m: entry t + 1 is written
// only after value t of its stretch was read, and the stack never holds
// more blocks than values were read. The last pass writes its block b at
// sums[b], short of the lanes' entries still to be read for the same reason.
Pooled Pool(double* y, size_t n, double* sums, size_t stride) {
  constexpr size_t kLanes = 4;
  const size_t m = n / kLanes;
  Blocks blocks(sums, sums + stride);
  double residual = 0.0, squares = 0.0;
  size_t done = 0;
  if (m >= 2) {
    LanePair low(y, y + m, sums, sums + m, stride);
    LanePair high(y + 2 * m, y + 3 * m, sums + 2 * m, sums + 3 * m, stride);
    for (size_t e = 1; e < m; ++e) {
      low.Step(stride);
      high.Step(stride);
    }
    const LanePair lanes[2] = {low, high};
    for (size_t l = 0; l < kLanes; ++l) {
      const LanePair& pair = lanes[l / 2];
      const int k = static_cast<int>(l % 2);
      residual = residual + pair.residual[k];
      squares = squares + pair.squares[k];
      for (const double* entry = sums + l * m + 1; entry <= pair.top[k]; ++entry) {
        blocks.Add(entry[0], entry[stride]);
      }
      blocks.Add(pair.sum[k], pair.size[k]);
    }
    done = kLanes * m;
  }
  for (size_t r = done; r < n; ++r) {
    squares = squares + y[r] * y[r];
    blocks.Add(y[r], 1.0);
  }
  const size_t count = blocks.Close();
  return Pooled{count, residual + blocks.residual, squares};
}

// 10^n by repeated squaring, as R's R_pow_di(10., n) computes it.
double PowerOfTen(int n) {
  double x = 10.0, power = 1.0;
  for (;;) {
    if (n & 1) power = power * x;
    n >>= 1;
    if (n == 0) break;
    x = x * x;
  }
  return power;
}

// x rounded to `digits` significant digits with the arithmetic of R's
// signif(x, digits) (for at most 22 digits), so that values tie as the user
// sees them printed. Zero, infinities and values beyond 1e+-280, near where
// signif() takes another path, come back as they are.
double Significant(double x, int digits) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  const double sign = x < 0.0 ? -1.0 : 1.0;
  const double a = std::fabs(x);
  const double l10 = std::log10(a);
  if (!(std::fabs(l10) < 280.0)) return x;
  const int e10 = digits - 1 - static_cast<int>(std::floor(l10));
  if (e10 > 0) {
    const double power = PowerOfTen(e10);
    return sign * (std::nearbyint(a * power) / power);
  }
  const double power = PowerOfTen(-e10);
  return sign * (std::nearbyint(a / power) * power);
}

// Whether two values, `low` <= `high` adjacent in input order, tie. Values
// rounded to d digits differ by less than 10^(1-d) of the larger only when
// they may round alike, so the rounding is done only then.
bool Tied(double low, double high, uint32_t digits, double near) {
  if (low == high) return true;
  if (digits == 0) return false;
  if (!(high - low <= near * std::max(std::fabs(low), std::fabs(high)))) return false;
  const int d = static_cast<int>(digits);
  return Significant(low, d) == Significant(high, d);
}

}  // namespace

MonotoneFit::MonotoneFit(const nMDS& record, uint32_t tieDigits) {
  const uint32_t n = record.numPoints, pairs = PairCount(n);
  for (uint32_t k = 0; k < pairs; ++k) usable += std::isnan(record.inputDistances[k]) ? 0u : 1u;
  pairs_.resize(pairs);
  uint32_t k = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j, ++k) pairs_[record.inputRanks[k]] = PackPair(i, j);
  }
  // The runs of equal values, from the values in rank order; each read
  // misses the cache, so the one a few pairs on is asked for early.
  const double* values = record.inputDistances;
  const auto at = [&](uint32_t r) {
    return values + remap(n, PairFirst(pairs_[r]), PairSecond(pairs_[r]));
  };
  constexpr uint32_t kAhead = 32;
  // Rounding is monotone, so the values of one rounded value sit together
  // in input order and adjacent ones decide the runs.
  const uint32_t digits = std::min<uint32_t>(tieDigits, 22);
  const double near = digits <= 2 ? 1.0 : 1.0 / PowerOfTen(static_cast<int>(digits) - 2);
  uint32_t start = 0;  // where the current run of tied values began
  double previous = usable > 0 ? *at(0) : 0.0;
  for (uint32_t r = 1; r <= usable; ++r) {
    if (r + kAhead < usable) __builtin_prefetch(at(r + kAhead));
    const double value = r < usable ? *at(r) : 0.0;
    const bool tied = r < usable && Tied(previous, value, digits, near);
    previous = value;
    if (tied) continue;
    if (r - start >= 2) {
      tieRuns.push_back(start);
      tieRuns.push_back(r);
    }
    start = r;
  }
}

double MonotoneFit::Stress(const nMDS& record, RankWorkspace& workspace) const {
  if (usable < 2) return kNaN;
  const uint32_t dims = record.dimensions;
  const size_t pairs = pairs_.size();
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = static_cast<double*>(workspace.Reserve(16 * pairs));
  double* second = y + pairs;
  if (!Measure(at.data(), dims, plane::Measurable(at, dims), pairs_.data(), usable, y)) return kNaN;
  SortSegments(tieRuns, y, second);
  const Pooled pooled = Pool(y, usable, y, pairs);
  return std::sqrt(pooled.residual / pooled.squares);
}

MonotoneFit::Figures MonotoneFit::Final(const nMDS& record, double* goodness,
                                        const FitScratch& scratch) const {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t pairs = pairs_.size();
  std::fill(goodness, goodness + n, kNaN);
  Figures figures{kNaN, kNaN};
  if (usable < 2) return figures;
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = scratch.distances;
  if (!Measure(at.data(), dims, plane::Measurable(at, dims), pairs_.data(), usable, y)) return figures;
  figures.rho = Spearman(y, usable, tieRuns, *scratch.workspace, scratch.ranks);

  // The fit as Stress makes it, here with the pairs sorted along.
  double* sums = static_cast<double*>(scratch.workspace->Reserve(16 * pairs));
  double* sizes = sums + pairs;
  SortTieRuns(tieRuns, y, pairs_.data(), sums);
  const Pooled pooled = Pool(y, usable, sums, pairs);
  figures.stress = std::sqrt(pooled.residual / pooled.squares);
  if (std::isnan(figures.stress)) return figures;

  std::fill(goodness, goodness + n, 0.0);
  size_t r = 0;
  for (size_t b = 0; b < pooled.blocks; ++b) {
    const double mean = sums[b] / sizes[b];
    for (const size_t end = r + static_cast<size_t>(sizes[b]); r < end; ++r) {
      const double residual = y[r] - mean;
      const double square = residual * residual;
      const uint32_t i = PairFirst(pairs_[r]), j = PairSecond(pairs_[r]);
      goodness[i] = goodness[i] + square;
      goodness[j] = goodness[j] + square;
    }
  }
  const double total = 2.0 * pooled.squares;
  for (uint32_t p = 0; p < n; ++p) goodness[p] = std::sqrt(goodness[p] / total);
  return figures;
}

double MonotoneFit::Refit(const std::vector<double>& at, uint32_t dims, double* distances,
                          double* sums, Pooled& pooled) const {
  if (usable < 2) return kNaN;
  const size_t pairs = pairs_.size();
  uint32_t* order = pairs_.data();
  const bool plane = plane::Measurable(at, dims);
  if (!Measure(at.data(), dims, plane, order, usable, distances)) return kNaN;
  Measure(at.data(), dims, plane, order + usable, pairs - usable, distances + usable);
  SortTieRuns(tieRuns, distances, order, sums);
  pooled = Pool(distances, usable, sums, pairs);
  return std::sqrt(pooled.residual / pooled.squares);
}
