#include "engine/nmds.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The monotone fit walks the pairs in input order through the fit's own
// array of packed pairs (i << 16 | j), measuring each distance straight from
// the coordinates, so nothing of size P is gathered or scattered. The rank
// workspace holds the distances (Stress) or the pooled blocks' sums, its
// second half their sizes; Polish and Final keep the distances in
// embeddedDistances, in the same order.

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The polish's over-relaxation: each step goes this far along the Guttman
// transform's move (1: the plain transform). For fixed disparities any
// factor in [1, 2) still lowers the stress; near 2 the polish needed about
// half the steps to its tolerance on real data and ended lower.
const double kRelax = 1.9;
// Steps over which the polish's least stress must improve by its tolerance.
const uint32_t kPolishWindow = 5;

using Lanes = lanes::Pair;
using lanes::Bits;
using lanes::Keep;
using lanes::Load;
using lanes::Mask;
using lanes::Sqrt;
using lanes::Store;

uint32_t First(uint32_t pair) { return pair >> 16; }
uint32_t Second(uint32_t pair) { return pair & 0xFFFFu; }

// Whether CalculateEmbeddedRanks takes the plane's path for these
// coordinates: two dimensions, all finite.
bool Plane(const std::vector<double>& at, uint32_t dims) {
  if (dims != 2) return false;
  for (double v : at) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The distances of pairs[0, count) into out, with the arithmetic of
// CalculateEmbeddedRanks (PlaneDistance on the plane's path, EuclideanOf
// otherwise), so the bits are those of embeddedDistances. False when one is
// NaN; the plane's path has none.
bool Measure(const double* at, uint32_t dims, bool plane, const uint32_t* pairs, size_t count,
             double* out) {
  if (plane) {
    size_t r = 0;
    for (; r + 1 < count; r += 2) {
      const uint32_t u = pairs[r], v = pairs[r + 1];
      const Lanes a = Load(at + 2 * static_cast<size_t>(First(u))) -
                      Load(at + 2 * static_cast<size_t>(Second(u)));
      const Lanes b = Load(at + 2 * static_cast<size_t>(First(v))) -
                      Load(at + 2 * static_cast<size_t>(Second(v)));
      const Lanes sa = a * a, sb = b * b;
      // PlaneDistance, a pair a lane: (0 + dx^2) + dy^2.
      const Lanes sum = (Lanes{0.0, 0.0} + Lanes{sa[0], sb[0]}) + Lanes{sa[1], sb[1]};
      Store(out + r, Sqrt((sum * 2.0) / 2.0));
    }
    for (; r < count; ++r) {
      const double* a = at + 2 * static_cast<size_t>(First(pairs[r]));
      const double* b = at + 2 * static_cast<size_t>(Second(pairs[r]));
      out[r] = PlaneDistance(a[0] - b[0], a[1] - b[1]);
    }
    return true;
  }
  bool missing = false;
  for (size_t r = 0; r < count; ++r) {
    const double d = EuclideanOf(at + static_cast<size_t>(First(pairs[r])) * dims, dims,
                                 at + static_cast<size_t>(Second(pairs[r])) * dims, dims);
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

struct Pooled {
  size_t blocks;
  double residual, squares;  // the fit's residual sum of squares, the values' own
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

// Buckets for values in [lo, hi]: (x - lo) scaled to an index, monotone
// under IEEE rounding, so the buckets come in the values' order and only
// their insides need sorting; about two values a bucket.
struct Buckets {
  double lo, scale;
  size_t count;
  // False where the range gives nothing to split (all equal, or too wide).
  bool Set(double low, double high, size_t n) {
    count = 256;
    while (count < 65536 && 2 * count < n) count *= 2;
    lo = low;
    scale = static_cast<double>(count) / (high - low);
    return high > low && std::isfinite(scale) && scale > 0.0;
  }
  size_t operator()(double x) const {
    const double at = (x - lo) * scale;
    // Through int64_t: one instruction, where a conversion to size_t is not.
    return at < static_cast<double>(count - 1) ? static_cast<size_t>(static_cast<int64_t>(at))
                                               : count - 1;
  }
};

// Sorts a bucket's few entries, or hands a large one to std::sort.
template <typename T, typename Less>
void SortSmall(T* v, size_t n, Less less) {
  if (n > 32) {
    std::sort(v, v + n, less);
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    const T x = v[i];
    size_t j = i;
    for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// Doubles without NaN in ascending order through buckets; `scratch` has
// room for n. A bucket that takes most of the values (distances crowding
// together under a far point) is bucketed again on its own range while
// `depth` lasts.
void SortValues(double* v, size_t n, double* scratch, int depth) {
  const auto less = [](double a, double b) { return a < b; };
  if (n <= 32) return SortSmall(v, n, less);
  const auto range = std::minmax_element(v, v + n);
  Buckets bucket;
  if (!bucket.Set(*range.first, *range.second, n)) return SortSmall(v, n, less);
  std::vector<size_t> start(bucket.count + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[bucket(v[i]) + 1];
  for (size_t b = 0; b < bucket.count; ++b) start[b + 1] += start[b];
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) scratch[fill[bucket(v[i])]++] = v[i];
  std::copy(scratch, scratch + n, v);
  for (size_t b = 0; b < bucket.count; ++b) {
    const size_t from = start[b], count = start[b + 1] - from;
    if (count > 32 && count < n && depth > 0) {
      SortValues(v + from, count, scratch + from, depth - 1);
    } else {
      SortSmall(v + from, count, less);
    }
  }
}

// Sorts each tie run's segment of y ascending: within a run the fit may
// take the pairs in any order, and the smallest distances first is the
// order that fits best. `scratch` has room for the longest run.
void SortSegments(const std::vector<uint32_t>& runs, double* y, double* scratch) {
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    SortValues(y + runs[q], runs[q + 1] - runs[q], scratch, 3);
  }
}

// The same with the pairs: each tie run of d and pairs in ascending order
// of distance, then pair, a total order, so the result does not depend on
// the order held before. Starts from it all the same: an insertion sort
// while it stays cheap (a polish step moves the distances little), through
// buckets of (distance, pair) entries where it does not. `scratch` has room
// for 16 bytes a pair of the longest run.
void SortTieRuns(const std::vector<uint32_t>& runs, double* d, uint32_t* pairs, void* scratch) {
  struct Entry {
    double d;
    uint32_t pair;
  };
  const auto less = [](const Entry& a, const Entry& b) {
    return a.d < b.d || (a.d == b.d && a.pair < b.pair);
  };
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    const uint32_t from = runs[q], to = runs[q + 1];
    size_t budget = 2 * static_cast<size_t>(to - from) + 64;
    for (uint32_t i = from + 1; i < to && budget > 0; ++i) {
      const double v = d[i];
      const uint32_t k = pairs[i];
      uint32_t j = i;
      for (; j > from && budget > 0 && (d[j - 1] > v || (d[j - 1] == v && pairs[j - 1] > k));
           --j, --budget) {
        d[j] = d[j - 1];
        pairs[j] = pairs[j - 1];
      }
      d[j] = v;
      pairs[j] = k;
    }
    if (budget > 0) continue;
    const size_t count = to - from;
    Entry* entries = static_cast<Entry*>(scratch);
    const auto range = std::minmax_element(d + from, d + to);
    Buckets bucket;
    if (bucket.Set(*range.first, *range.second, count)) {
      std::vector<size_t> start(bucket.count + 1, 0);
      for (uint32_t r = from; r < to; ++r) ++start[bucket(d[r]) + 1];
      for (size_t b = 0; b < bucket.count; ++b) start[b + 1] += start[b];
      std::vector<size_t> fill(start.begin(), start.end() - 1);
      for (uint32_t r = from; r < to; ++r) entries[fill[bucket(d[r])]++] = Entry{d[r], pairs[r]};
      for (size_t b = 0; b < bucket.count; ++b) {
        SortSmall(entries + start[b], start[b + 1] - start[b], less);
      }
    } else {
      for (size_t r = 0; r < count; ++r) entries[r] = Entry{d[from + r], pairs[from + r]};
      std::sort(entries, entries + count, less);
    }
    for (size_t r = 0; r < count; ++r) {
      d[from + r] = entries[r].d;
      pairs[from + r] = entries[r].pair;
    }
  }
}

// An exact sum of 64-bit integers in two words, rounded to double once.
struct WideSum {
  uint64_t low = 0;
  int64_t high = 0;
  void Add(int64_t v) {
    const uint64_t sum = low + static_cast<uint64_t>(v);
    high += (v < 0 ? -1 : 0) + (sum < low ? 1 : 0);
    low = sum;
  }
  // Through sign and magnitude, so that a small negative sum is not lost to
  // the rounding of its two's complement low word.
  double Value() const {
    const bool negative = high < 0;
    uint64_t lo = low, hi = static_cast<uint64_t>(high);
    if (negative) {
      lo = ~lo + 1;
      hi = ~hi + (lo == 0 ? 1 : 0);
    }
    const double magnitude =
        static_cast<double>(hi) * 18446744073709551616.0 + static_cast<double>(lo);
    return negative ? -magnitude : magnitude;
  }
};

// Spearman's rho from twice the average ranks, held as integers so the sums
// are exact. `y` holds the usable pairs' distances (no NaN) in input order,
// tie runs in any order; `twice` has room for `usable` values.
double Spearman(const double* y, uint32_t usable, const std::vector<uint32_t>& runs,
                RankWorkspace& workspace, uint32_t* twice) {
  for (uint32_t r = 0; r < usable; ++r) twice[r] = r;
  RankWith(workspace, y, twice, usable);
  // Distance side: the pairs in distance order count 0, 1, ...; each run of
  // equal distances shares the mean of its counts, and only where there is
  // such a run does the count need a second look.
  double* sorted = static_cast<double*>(workspace.Reserve(16 * static_cast<size_t>(usable)));
  for (uint32_t r = 0; r < usable; ++r) sorted[twice[r]] = y[r];
  uint32_t e = 1;
  while (e < usable && !(sorted[e] == sorted[e - 1])) ++e;
  if (e < usable) {
    uint32_t* shared = reinterpret_cast<uint32_t*>(sorted + usable);
    for (e = 0; e < usable;) {
      uint32_t end = e + 1;
      while (end < usable && sorted[end] == sorted[e]) ++end;
      for (uint32_t f = e; f < end; ++f) shared[f] = e + end - 1;
      e = end;
    }
    for (uint32_t r = 0; r < usable; ++r) twice[r] = shared[twice[r]];
  } else {
    for (uint32_t r = 0; r < usable; ++r) twice[r] = 2 * twice[r];
  }
  // Input side: by rank, a tie run's members share the mean of their ranks.
  // Twice the mean rank is usable - 1 on both sides.
  const int64_t centre = static_cast<int64_t>(usable) - 1;
  WideSum cross, inputSquares, distanceSquares;
  size_t q = 0;
  for (uint32_t r = 0; r < usable; ++r) {
    while (q < runs.size() && runs[q + 1] <= r) q += 2;
    const bool tied = q < runs.size() && runs[q] <= r;
    const int64_t a = (tied ? static_cast<int64_t>(runs[q]) + runs[q + 1] - 1 : 2 * int64_t{r}) -
                      centre;
    const int64_t b = static_cast<int64_t>(twice[r]) - centre;
    cross.Add(a * b);
    inputSquares.Add(a * a);
    distanceSquares.Add(b * b);
  }
  const double rho = cross.Value() / std::sqrt(inputSquares.Value() * distanceSquares.Value());
  return rho > 1.0 ? 1.0 : (rho < -1.0 ? -1.0 : rho);
}

}  // namespace

MonotoneFit::MonotoneFit(const nMDS& record) {
  const uint32_t n = record.numPoints, pairs = PairCount(n);
  for (uint32_t k = 0; k < pairs; ++k) usable += std::isnan(record.inputDistances[k]) ? 0u : 1u;
  pairs_.resize(pairs);
  uint32_t k = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j, ++k) pairs_[record.inputRanks[k]] = (i << 16) | j;
  }
  // The runs of equal values, from the values in rank order; each read
  // misses the cache, so the one a few pairs on is asked for early.
  const double* values = record.inputDistances;
  const auto at = [&](uint32_t r) {
    return values + remap(n, First(pairs_[r]), Second(pairs_[r]));
  };
  constexpr uint32_t kAhead = 32;
  uint32_t start = 0;  // where the current run of equal values began
  double previous = usable > 0 ? *at(0) : 0.0;
  for (uint32_t r = 1; r <= usable; ++r) {
    if (r + kAhead < usable) __builtin_prefetch(at(r + kAhead));
    const double value = r < usable ? *at(r) : 0.0;
    if (r < usable && value == previous) continue;
    previous = value;
    if (r - start >= 2) {
      tieRuns.push_back(start);
      tieRuns.push_back(r);
    }
    start = r;
  }
}

double MonotoneFit::Stress(nMDS& record) const {
  if (usable < 2) return kNaN;
  const uint32_t dims = record.dimensions;
  const size_t pairs = pairs_.size();
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = static_cast<double*>(record.rankWorkspace.Reserve(16 * pairs));
  double* second = y + pairs;
  if (!Measure(at.data(), dims, Plane(at, dims), pairs_.data(), usable, y)) return kNaN;
  SortSegments(tieRuns, y, second);
  const Pooled pooled = Pool(y, usable, y, pairs);
  return std::sqrt(pooled.residual / pooled.squares);
}

MonotoneFit::Figures MonotoneFit::Final(nMDS& record, double* goodness) const {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t pairs = pairs_.size();
  std::fill(goodness, goodness + n, kNaN);
  Figures figures{kNaN, kNaN};
  if (usable < 2) return figures;
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = record.embeddedDistances;
  if (!Measure(at.data(), dims, Plane(at, dims), pairs_.data(), usable, y)) return figures;
  figures.rho = Spearman(y, usable, tieRuns, record.rankWorkspace, record.embeddedRanks);

  // The fit as Stress makes it, here with the pairs sorted along.
  double* sums = static_cast<double*>(record.rankWorkspace.Reserve(16 * pairs));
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
      const uint32_t i = First(pairs_[r]), j = Second(pairs_[r]);
      goodness[i] = goodness[i] + square;
      goodness[j] = goodness[j] + square;
    }
  }
  const double total = 2.0 * pooled.squares;
  for (uint32_t p = 0; p < n; ++p) goodness[p] = std::sqrt(goodness[p] / total);
  return figures;
}

uint32_t MonotoneFit::Polish(nMDS& record, uint32_t maxSteps, double tolerance, Monitor* monitor,
                             std::vector<double>* trace) const {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t pairs = pairs_.size(), cells = static_cast<size_t>(n) * dims;
  std::vector<double> at = Flatten(record.positions, dims), next(cells), best(at);
  double* distances = record.embeddedDistances;
  double* sums = static_cast<double*>(record.rankWorkspace.Reserve(16 * pairs));
  double* sizes = sums + pairs;
  uint32_t* order = pairs_.data();

  // Distances in input order (ties by distance), the fit and its stress; the
  // blocks stay in the workspace for the next move.
  Pooled pooled{0, 0.0, 0.0};
  const auto measure = [&]() {
    if (usable < 2) return kNaN;
    const bool plane = Plane(at, dims);
    if (!Measure(at.data(), dims, plane, order, usable, distances)) return kNaN;
    Measure(at.data(), dims, plane, order + usable, pairs - usable, distances + usable);
    SortTieRuns(tieRuns, distances, order, sums);
    pooled = Pool(distances, usable, sums, pairs);
    return std::sqrt(pooled.residual / pooled.squares);
  };
  // The Guttman transform's sum for one pair, b_ij (x_i - x_j) into x_i
  // and its negative into x_j.
  const auto move = [&](uint32_t pair, double weight) {
    const size_t i = First(pair), j = Second(pair);
    if (dims == 2) {
      const Lanes step = Lanes{weight, weight} * (Load(&at[2 * i]) - Load(&at[2 * j]));
      Store(&next[2 * i], Load(&next[2 * i]) + step);
      Store(&next[2 * j], Load(&next[2 * j]) - step);
      return;
    }
    for (uint32_t m = 0; m < dims; ++m) {
      const double step = weight * (at[i * dims + m] - at[j * dims + m]);
      next[i * dims + m] = next[i * dims + m] + step;
      next[j * dims + m] = next[j * dims + m] - step;
    }
  };

  double stress = measure(), least = stress;
  if (trace != nullptr) trace->push_back(stress);
  std::vector<double> leastSoFar{least};
  uint32_t steps = 0;
  while (steps < maxSteps && std::isfinite(stress) && stress > 0.0) {
    if (monitor != nullptr && !monitor->Proceed()) break;
    // Disparities scaled to the distances' sum of squares, as dhat / d per
    // pair. A pair without a dissimilarity takes its own distance (weight
    // 1): that keeps the unweighted transform a majorization of the stress
    // over the rest.
    double fitted = 0.0;
    for (size_t b = 0; b < pooled.blocks; ++b) {
      const double mean = sums[b] / sizes[b];
      fitted = fitted + (mean * mean) * sizes[b];
    }
    const double scale = std::sqrt(pooled.squares / fitted);
    // The Guttman transform, x_i <- (1/N) sum_j b_ij (x_i - x_j), summed in
    // input order.
    std::fill(next.begin(), next.end(), 0.0);
    size_t r = 0;
    for (size_t b = 0; b < pooled.blocks; ++b) {
      const double target = scale * (sums[b] / sizes[b]);
      for (const size_t end = r + static_cast<size_t>(sizes[b]); r < end; ++r) {
        const double d = distances[r];
        move(order[r], d > 0.0 ? target / d : 0.0);
      }
    }
    for (; r < pairs; ++r) move(order[r], distances[r] > 0.0 ? 1.0 : 0.0);
    const double size = static_cast<double>(n);
    for (size_t c = 0; c < cells; ++c) {
      const double guttman = next[c] / size;
      at[c] = kRelax == 1.0 ? guttman : at[c] + kRelax * (guttman - at[c]);
    }
    ++steps;
    stress = measure();
    if (trace != nullptr) trace->push_back(stress);
    if (stress < least) {
      least = stress;
      best = at;
    }
    // The over-relaxed step may rise for a step or two before it falls
    // further, so the stop looks at the least stress over a short window.
    leastSoFar.push_back(least);
    if (steps >= kPolishWindow) {
      const double before = leastSoFar[steps - kPolishWindow];
      if (!(before - least > tolerance * before)) break;
    }
  }
  Unflatten(best, dims, record.positions);
  return steps;
}
