// The isotonic fit by pool-adjacent-violators: one stack of blocks in order,
// which every caller ends with, and the two-lane pass over stretches of the
// values that the monotone fit and the polish go through first.
#include "toolkit/toolkit.h"
#include "toolkit/lanes.h"
#include "toolkit/pool.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using Lanes = lanes::Pair;
using lanes::Bits;
using lanes::Keep;
using lanes::Mask;

// The blocks of a pool-adjacent-violators pass, added one at a time: block
// b's sum and size go to sums[b] and sizes[b] (b never passes the number of
// blocks added, so sums may be the storage being read). Means are compared
// by cross products; each merge adds the growth of the within-block sum of
// squares, (sA wB - sB wA)^2 / (wA wB (wA + wB)), to the residual.
class BlockStack {
 public:
  BlockStack(double* sums, double* sizes, EqualMeans equal)
      : sums_(sums), sizes_(sizes), poolEqual_(equal == EqualMeans::kPooled) {}

  void Add(double s, double w) {
    if (!any_) {
      sum_ = s;
      size_ = w;
      any_ = true;
      return;
    }
    const double cross = sum_ * w - s * size_;
    if (!(poolEqual_ ? sum_ * w >= s * size_ : cross > 0.0)) {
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
      if (!(poolEqual_ ? below * size_ >= sum_ * weight : gap > 0.0)) break;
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
  const bool poolEqual_;
  size_t top_ = 0;  // blocks below the current one
  double sum_ = 0.0, size_ = 0.0;
  bool any_ = false;
};

// Two lanes of the pool-adjacent-violators pass, each over its own stretch
// of the values with its own stack, a step without a branch: merge the new
// value into the current block where that block's mean is above it (else
// start a new block at it), then pool the current block with the one below
// where that one's mean is above (at most once a step; what is left to pool
// is pooled later, by the stack in order). Entry 0 of a stack is a sentinel
// of mean -infinity, never pooled; the top entry is the block below the
// current one. A block's size sits `stride` doubles after its sum.
//
// It stays two lanes wide, apart from BlockStack: pooling at most once a
// step is what makes it branch-free, and it leaves blocks unpooled that a
// lone stack would pool, so one lane of it would not be the stack's fit.
// Each lane's move of its stack's top, in bytes, by the lanes' bits of the
// merge (a lane that does not merge pushes) and of the pooling (a lane that
// pools pops): looked up, in fewer instructions a step than taking the bits
// apart.
constexpr ptrdiff_t kPushed[2][4] = {{8, 0, 8, 0}, {8, 8, 0, 0}};
constexpr ptrdiff_t kPooled[2][4] = {{0, -8, 0, -8}, {0, 0, -8, -8}};
inline double* Moved(double* top, ptrdiff_t bytes) {
  return reinterpret_cast<double*>(reinterpret_cast<char*>(top) + bytes);
}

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
    const unsigned merged = static_cast<unsigned>(Bits(merge));
    top[0] = Moved(top[0], kPushed[0][merged]);
    top[1] = Moved(top[1], kPushed[1][merged]);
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
    const unsigned pooled = static_cast<unsigned>(Bits(pool));
    top[0] = Moved(top[0], kPooled[0][pooled]);
    top[1] = Moved(top[1], kPooled[1][pooled]);
  }
};

// The stretches of the lane pass over n values: four (two lane pairs) below
// 2^17 values, 64 from there, so that a pool's workers can share them.
size_t LaneStretches(size_t n) { return n < (size_t{1} << 17) ? 4 : 64; }

}  // namespace

Pooled PoolInOrder(const double* y, size_t n, double* sums, double* sizes, EqualMeans equal) {
  BlockStack blocks(sums, sizes, equal);
  double squares = 0.0;
  for (size_t r = 0; r < n; ++r) {
    const double value = y[r];
    squares = squares + value * value;
    blocks.Add(value, 1.0);
  }
  const size_t count = blocks.Close();
  return Pooled{count, blocks.residual, squares};
}

// Pooling any two adjacent violators, in any order, ends in the same fit,
// so the work goes in lanes over LaneStretches(n) stretches of y at once (a
// lone stack spends most of its time on mispredicted branches), two
// stretches to a lane pair and lane pairs shared out among a pool's
// workers, and a last pass pools the lanes' blocks in stretch order (from
// 2^17 values on, once each lane has pooled its own on the workers too).
//
// Lane l keeps its stack in place at sums + l m: entry t + 1 is written
// only after value t of its stretch was read, and the stack never holds
// more blocks than values were read. Its own pooling and the last pass
// write their block b at sums + l m + b and sums[b], short of the entries
// still to be read for the same reason.
namespace {

// How the lane pass comes by its values: y holds them already (Given), or
// each is measured into y a few steps before a lane reads it (Measuring).
// A task's four stretches are measured a value each a step, so that the
// points' reads overlap the lanes' chains of dependent arithmetic.
constexpr size_t kAhead = 16;
struct Given {
  void Range(size_t, size_t) const {}
  void Four(const LanePair&, const LanePair&, size_t, size_t) const {}
};
struct Measuring {
  const double* at;
  const uint32_t* pairs;
  double* y;
  void Range(size_t from, size_t to) const {
    size_t r = from;
    for (; r + 1 < to; r += 2) {
      lanes::Store(y + r, lanes::PlaneDistances(at, pairs[r], pairs[r + 1]));
    }
    if (r < to) y[r] = lanes::PlaneDistanceOf(at, pairs[r]);
  }
  // The values kAhead on from where the lanes of `low` and `high` read
  // next: r, r + m, r + 2m and r + 3m. Those places are found from the
  // lanes' own pointers, which spares the registers of four more.
  __attribute__((always_inline)) void Four(const LanePair& low, const LanePair& high, size_t r,
                                           size_t m) const {
    const uint32_t* p = pairs + r;
    const Lanes a = lanes::PlaneDistances(at, p[0], p[m]);
    const Lanes b = lanes::PlaneDistances(at, p[2 * m], p[3 * m]);
    // The lanes read y; their places are y's, which is not const.
    const_cast<double*>(low.in[0])[kAhead] = a[0];
    const_cast<double*>(low.in[1])[kAhead] = a[1];
    const_cast<double*>(high.in[0])[kAhead] = b[0];
    const_cast<double*>(high.in[1])[kAhead] = b[1];
  }
};

template <typename Source>
Pooled PoolLanes(const double* y, size_t n, double* sums, size_t stride, Pool* pool,
                 const Source& source) {
  const size_t stretches = LaneStretches(n);
  const size_t m = n / stretches;
  // What the lanes do not measure as they go is measured first: the first
  // values of each stretch and the ones after the last.
  source.Range(stretches * m, n);
  if (m >= 2) {
    for (size_t l = 0; l < stretches; ++l) source.Range(l * m, l * m + std::min(m, kAhead + 1));
  } else {
    source.Range(0, stretches * m);
  }
  BlockStack blocks(sums, sums + stride, EqualMeans::kApart);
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
      size_t e = 1;
      for (const size_t end = m > kAhead ? m - kAhead : 1; e < end; ++e) {
        source.Four(low, high, 4 * q * m + e + kAhead, m);
        low.Step(stride);
        high.Step(stride);
      }
      for (; e < m; ++e) {
        low.Step(stride);
        high.Step(stride);
      }
      lanes[2 * q] = low;
      lanes[2 * q + 1] = high;
    });
    // From 2^17 values on, each lane first pools what its steps left
    // unpooled on a stack of its own, in place (block b of lane l at
    // sums + l m + b, short of the entries still to be read), the lanes
    // shared out among the workers, so that the pass in order pools a few
    // blocks a lane. Below that the pass takes the lanes' entries as they
    // are, as it always did.
    std::vector<size_t> kept(stretches, 0);
    std::vector<double> keptResidual(stretches, 0.0);
    const bool own = stretches > 4;
    if (own) {
      ParallelFor(pool, stretches, [&](size_t l, uint32_t) {
        const LanePair& pair = lanes[l / 2];
        const int k = static_cast<int>(l % 2);
        BlockStack alone(sums + l * m, sums + l * m + stride, EqualMeans::kApart);
        for (const double* entry = sums + l * m + 1; entry <= pair.top[k]; ++entry) {
          alone.Add(entry[0], entry[stride]);
        }
        alone.Add(pair.sum[k], pair.size[k]);
        kept[l] = alone.Close();
        keptResidual[l] = alone.residual;
      });
    }
    for (size_t l = 0; l < stretches; ++l) {
      const LanePair& pair = lanes[l / 2];
      const int k = static_cast<int>(l % 2);
      residual = residual + pair.residual[k];
      squares = squares + pair.squares[k];
      if (own) {
        residual = residual + keptResidual[l];
        for (const double *entry = sums + l * m, *end = entry + kept[l]; entry < end; ++entry) {
          blocks.Add(entry[0], entry[stride]);
        }
        continue;
      }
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

}  // namespace

Pooled PoolInLanes(const double* y, size_t n, double* sums, size_t stride, Pool* pool) {
  return PoolLanes(y, n, sums, stride, pool, Given{});
}

Pooled PoolInLanes(const PlanePairs& measure, double* y, size_t n, double* sums, size_t stride,
                   Pool* pool) {
  return PoolLanes(y, n, sums, stride, pool, Measuring{measure.at, measure.pairs, y});
}

void IsotonicFit(const double* y, size_t n, double* out) {
  // The blocks' sums on a stack in `out`, their sizes in a vector.
  std::vector<double> sizes(n);
  const size_t top = PoolInOrder(y, n, out, sizes.data(), EqualMeans::kPooled).blocks;
  // Spread the means back, from the last block down: block b ends where the
  // blocks below it end, so writing from the top never overwrites a sum
  // still to be read.
  size_t end = n;
  for (size_t b = top; b-- > 0;) {
    const double mean = out[b] / sizes[b];
    const size_t from = end - static_cast<size_t>(sizes[b]);
    for (size_t r = end; r-- > from;) out[r] = mean;
    end = from;
  }
}

void WeightedIsotonicFit(const double* y, const double* w, size_t n,
                         const std::vector<uint32_t>& runs, double* out) {
  // The stack of blocks: weighted sums, weights and counts of entries.
  std::vector<double> sums, weights;
  std::vector<size_t> counts;
  sums.reserve(n);
  weights.reserve(n);
  counts.reserve(n);
  size_t q = 0;
  for (size_t r = 0; r < n;) {
    double s = 0.0, weight = 0.0;
    size_t end = r + 1;
    if (q < runs.size() && runs[q] == r) {
      end = runs[q + 1];
      q += 2;
    }
    for (size_t e = r; e < end; ++e) {
      const double we = w != nullptr ? w[e] : 1.0;
      s = s + we * y[e];
      weight = weight + we;
    }
    size_t count = end - r;
    r = end;
    // Pool while the block below has the greater mean (cross products, as
    // the weights are positive).
    while (!sums.empty() && sums.back() * weight > s * weights.back()) {
      s = sums.back() + s;
      weight = weights.back() + weight;
      count = counts.back() + count;
      sums.pop_back();
      weights.pop_back();
      counts.pop_back();
    }
    sums.push_back(s);
    weights.push_back(weight);
    counts.push_back(count);
  }
  size_t r = 0;
  for (size_t b = 0; b < sums.size(); ++b) {
    const double mean = sums[b] / weights[b];
    for (const size_t end = r + counts[b]; r < end; ++r) out[r] = mean;
  }
}
