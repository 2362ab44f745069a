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
#include <atomic>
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
bool MeasureSerial(const double* at, uint32_t dims, bool plane, const uint32_t* pairs, size_t count,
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

// Measure in chunks of pairs on a pool's workers: each distance is measured
// alone, so the chunks change no bit.
constexpr size_t kChunk = 1u << 15;
bool Measure(Pool* pool, const double* at, uint32_t dims, bool plane, const uint32_t* pairs,
             size_t count, double* out) {
  if (WorkersOf(pool) == 1 || count <= kChunk) {
    return MeasureSerial(at, dims, plane, pairs, count, out);
  }
  const size_t chunks = (count + kChunk - 1) / kChunk;
  std::atomic<bool> missing{false};
  ParallelFor(pool, chunks, [&](size_t c, uint32_t) {
    const size_t from = c * kChunk, to = std::min(count, from + kChunk);
    if (!MeasureSerial(at, dims, plane, pairs + from, to - from, out + from)) {
      missing.store(true, std::memory_order_relaxed);
    }
  });
  return !missing.load();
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
      : in{a + 1, b + 1},
        top{stackA, stackB},
        sum{a[0], b[0]},
        size{1.0, 1.0},
        residual{0.0, 0.0},
        squares{a[0] * a[0], b[0] * b[0]} {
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

// The stretches of a pool-adjacent-violators pass over n values: four (two
// lane pairs) below 2^17 values, 64 from there, so that a pool's workers can
// share them. The rule depends on n alone, and so do the bits.
size_t Stretches(size_t n) { return n < (size_t{1} << 17) ? 4 : 64; }

// Pool-adjacent-violators over y[0, n): the blocks' sums to sums[0, blocks)
// and their sizes `stride` doubles further, the residual sum of squares of
// the fit and the values' sum of squares. `sums` may be y itself. Pooling
// any two adjacent violators, in any order, ends in the same fit, so the
// work goes in lanes over Stretches(n) stretches of y at once (a lone stack
// spends most of its time on mispredicted branches), two stretches to a
// lane pair and lane pairs shared out among a pool's workers, and a last
// pass pools the lanes' blocks in stretch order.
//
// Lane l keeps its stack in place at sums + l m: entry t + 1 is written
// only after value t of its stretch was read, and the stack never holds
// more blocks than values were read. The last pass writes its block b at
// sums[b], short of the lanes' entries still to be read for the same reason.
Pooled PoolAdjacent(double* y, size_t n, double* sums, size_t stride, Pool* pool) {
  const size_t stretches = Stretches(n);
  const size_t m = n / stretches;
  Blocks blocks(sums, sums + stride);
  double residual = 0.0, squares = 0.0;
  size_t done = 0;
  if (m >= 2) {
    std::vector<LanePair> lanes;
    lanes.reserve(stretches / 2);
    for (size_t q = 0; q < stretches / 2; ++q) {
      lanes.emplace_back(y + 2 * q * m, y + (2 * q + 1) * m, sums + 2 * q * m,
                         sums + (2 * q + 1) * m, stride);
    }
    // Two lane pairs a task, stepped together: four chains of dependent
    // steps in flight rather than two.
    ParallelFor(pool, lanes.size() / 2, [&](size_t q, uint32_t) {
      LanePair low = lanes[2 * q], high = lanes[2 * q + 1];
      for (size_t e = 1; e < m; ++e) {
        low.Step(stride);
        high.Step(stride);
      }
      lanes[2 * q] = low;
      lanes[2 * q + 1] = high;
    });
    for (size_t l = 0; l < stretches; ++l) {
      const LanePair& pair = lanes[l / 2];
      const int k = static_cast<int>(l % 2);
      residual = residual + pair.residual[k];
      squares = squares + pair.squares[k];
      for (const double* entry = sums + l * m + 1; entry <= pair.top[k]; ++entry) {
        blocks.Add(entry[0], entry[stride]);
      }
      blocks.Add(pair.sum[k], pair.size[k]);
    }
    done = stretches * m;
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
  Pool* pool = record.pool;
  Checkpoint* check = record.checkpoint;
  const double* values = record.inputDistances;
  const size_t chunks = (static_cast<size_t>(pairs) + kChunk - 1) / kChunk;
  std::vector<uint32_t> numbers(chunks, 0);
  if (!ParallelFor(
          pool, chunks,
          [&](size_t c, uint32_t) {
            const size_t from = c * kChunk, to = std::min<size_t>(pairs, from + kChunk);
            uint32_t count = 0;
            for (size_t k = from; k < to; ++k) count += std::isnan(values[k]) ? 0u : 1u;
            numbers[c] = count;
          },
          check)) {
    return;
  }
  for (uint32_t count : numbers) usable += count;
  pairs_.resize(pairs);
  const std::vector<uint32_t> rows = RowShares(n, std::max<size_t>(1, chunks));
  if (!ParallelFor(
          pool, rows.size() - 1,
          [&](size_t t, uint32_t) {
            size_t k = PairRowStart(n, rows[t]);
            for (uint32_t i = rows[t]; i < rows[t + 1]; ++i) {
              for (uint32_t j = i + 1; j < n; ++j, ++k)
                pairs_[record.inputRanks[k]] = PackPair(i, j);
            }
          },
          check)) {
    return;
  }
  // The runs of tied values, from the values in rank order: a run ends
  // where a value does not tie with the one before it. Rounding is
  // monotone, so the values of one rounded value sit together in input
  // order and adjacent ones decide the runs. Each chunk of ranks finds the
  // ends within it; each read misses the cache, so the one a few pairs on is
  // asked for early.
  constexpr uint32_t kAhead = 32;
  const uint32_t digits = std::min<uint32_t>(tieDigits, 22);
  const double near = digits <= 2 ? 1.0 : 1.0 / PowerOfTen(static_cast<int>(digits) - 2);
  struct Ends {
    std::vector<uint32_t> runs;  // the runs of two or more between its first and last end
    uint32_t first = 0, last = 0;
    bool any = false;
  };
  const size_t spans = usable > 1 ? (usable - 1 + kChunk - 1) / kChunk : 0;
  std::vector<Ends> ends(spans);
  if (!ParallelFor(
          pool, spans,
          [&](size_t c, uint32_t) {
            const uint32_t from = static_cast<uint32_t>(1 + c * kChunk);
            const uint32_t to = static_cast<uint32_t>(std::min<size_t>(usable, from + kChunk));
            Ends& e = ends[c];
            // The value at rank r, through locals the loop keeps in registers.
            const uint32_t* order = pairs_.data();
            const uint32_t points = n;
            const double* base = values;
            const auto place = [order, points, base](uint32_t r) {
              return base + remap(points, PairFirst(order[r]), PairSecond(order[r]));
            };
            double previous = *place(from - 1);
            for (uint32_t r = from; r < to; ++r) {
              if (r + kAhead < to) __builtin_prefetch(place(r + kAhead));
              const double value = *place(r);
              const bool tied = Tied(previous, value, digits, near);
              previous = value;
              if (tied) continue;
              if (!e.any) {
                e.first = r;
                e.any = true;
              } else if (r - e.last >= 2) {
                e.runs.push_back(e.last);
                e.runs.push_back(r);
              }
              e.last = r;
            }
          },
          check)) {
    return;
  }
  uint32_t start = 0;  // where the current run of tied values began
  for (const Ends& e : ends) {
    if (!e.any) continue;
    if (e.first - start >= 2) {
      tieRuns.push_back(start);
      tieRuns.push_back(e.first);
    }
    tieRuns.insert(tieRuns.end(), e.runs.begin(), e.runs.end());
    start = e.last;
  }
  if (usable - start >= 2) {
    tieRuns.push_back(start);
    tieRuns.push_back(usable);
  }
}

double MonotoneFit::Stress(const nMDS& record, RankWorkspace& workspace) const {
  if (usable < 2) return kNaN;
  const uint32_t dims = record.dimensions;
  const size_t pairs = pairs_.size();
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = static_cast<double*>(workspace.Reserve(16 * pairs));
  double* second = y + pairs;
  Pool* pool = record.pool;
  if (!Measure(pool, at.data(), dims, plane::Measurable(at, dims), pairs_.data(), usable, y)) {
    return kNaN;
  }
  SortSegments(tieRuns, y, second, pool);
  const Pooled pooled = PoolAdjacent(y, usable, y, pairs, pool);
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
  Pool* pool = record.pool;
  if (!Measure(pool, at.data(), dims, plane::Measurable(at, dims), pairs_.data(), usable, y)) {
    return figures;
  }
  figures.rho =
      Spearman(y, usable, tieRuns, *scratch.workspace, scratch.ranks, pool, record.checkpoint);

  // The fit as Stress makes it, here with the pairs sorted along.
  double* sums = static_cast<double*>(scratch.workspace->Reserve(16 * pairs));
  double* sizes = sums + pairs;
  SortTieRuns(tieRuns, y, pairs_.data(), sums, pool);
  const Pooled pooled = PoolAdjacent(y, usable, sums, pairs, pool);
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
                          double* sums, Pooled& pooled, Pool* pool) const {
  if (usable < 2) return kNaN;
  const size_t pairs = pairs_.size();
  uint32_t* order = pairs_.data();
  const bool plane = plane::Measurable(at, dims);
  if (!Measure(pool, at.data(), dims, plane, order, usable, distances)) return kNaN;
  Measure(pool, at.data(), dims, plane, order + usable, pairs - usable, distances + usable);
  SortTieRuns(tieRuns, distances, order, sums, pool);
  pooled = PoolAdjacent(distances, usable, sums, pairs, pool);
  return std::sqrt(pooled.residual / pooled.squares);
}
