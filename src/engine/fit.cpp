// The monotone fit: the tie runs of the input order, the toolkit's isotonic
// fit of the distances in that order, and the fit's figures, stress-1 and
// each point's share of it.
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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The distances of pairs[0, count) into out, with the arithmetic of
// CalculateEmbeddedRanks (the plane's path where `plane`, EuclideanOf
// otherwise), so the bits are those of embeddedDistances. False when one is
// NaN; the plane's path has none.
bool MeasureSerial(const double* at, uint32_t dims, bool plane, const uint32_t* pairs, size_t count,
                   double* out) {
  if (plane) {
    plane::MeasurePackedPairs(at, pairs, count, out);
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
// A top run of tied values from this size on is split rather than sorted.
constexpr uint32_t kTopRun = 1u << 16;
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

// Whether the tie runs hold few enough of the values that measuring them
// twice, once to sort them and again as the fit reads them, costs little.
bool FewTied(const std::vector<uint32_t>& runs, uint32_t usable) {
  size_t tied = 0;
  for (size_t q = 0; q + 1 < runs.size(); q += 2) tied += runs[q + 1] - runs[q];
  return tied <= usable / 8;
}

}  // namespace

MonotoneFit::MonotoneFit(nMDS& record, uint32_t tieDigits) {
  const uint32_t n = record.numPoints, pairs = PairCount(n);
  Pool* pool = record.pool;
  Checkpoint* check = record.checkpoint;
  const double* values = record.inputDistances;
  const uint32_t* ranks = record.inputRanks;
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
  topFrom_ = usable;  // no top run split until the runs are known
  pairs_.resize(pairs);
  if (pairs == 0) return;
  // pairs_[rank] = the pair, and the values in rank order for the runs of
  // ties. Straight, each write and each read would miss the cache and the
  // page table at these sizes: each pair goes first, with its value and
  // rank, to a bucket of consecutive ranks, a stream each, in the rank
  // workspace (16 bytes a pair, free between rankings); then each bucket is
  // put in order in cache. Ranks are a permutation, so where a pair lands
  // does not depend on the order the buckets fill in, on a pool too.
  struct Staged {
    double value;
    uint32_t rank, pair;
  };
  static_assert(sizeof(Staged) == 16, "the rank workspace holds 16 bytes a pair");
  Staged* staged =
      static_cast<Staged*>(record.rankWorkspace.Reserve(sizeof(Staged) * size_t{pairs}));
  const uint32_t workers = WorkersOf(pool);
  RankBuckets plan = RankBucketsOf(pairs, pool);
  // One stream on one thread fills the buckets in pieces in input order,
  // so that the checkpoint is asked between them.
  const size_t streams = plan.streams;
  const size_t pieces = streams > 1 ? 1 : std::max<size_t>(1, pairs >> 20);
  const std::vector<uint32_t> rows = RowShares(n, streams * pieces);
  if (!StartRankBuckets(plan, pool, check, [&](size_t s, uint32_t* counts) {
        const size_t to = PairRowStart(n, rows[s + 1]);
        for (size_t k = PairRowStart(n, rows[s]); k < to; ++k) ++counts[ranks[k] >> plan.shift];
      })) {
    return;
  }
  const int shift = plan.shift;
  const size_t width = plan.Width(), buckets = plan.buckets;
  std::vector<size_t>& next = plan.next;
  if (!ParallelFor(
          pool, streams * pieces,
          [&](size_t t, uint32_t) {
            size_t* mine = next.data() + (t / pieces) * buckets;
            size_t k = PairRowStart(n, rows[t]);
            for (uint32_t i = rows[t]; i < rows[t + 1]; ++i) {
              for (uint32_t j = i + 1; j < n; ++j, ++k) {
                const uint32_t r = ranks[k];
                staged[mine[r >> shift]++] = Staged{values[k], r, PackPair(i, j)};
              }
            }
          },
          check)) {
    return;
  }
  // The runs of tied values: a run ends where a value does not tie with the
  // one before it in rank order. Rounding is monotone, so the values of one
  // rounded value sit together in input order and adjacent ones decide the
  // runs. Each bucket finds the ends within it and keeps its first and last
  // value, which decide whether a run ends at its first rank.
  const TieRule ties(tieDigits);
  struct Ends {
    std::vector<uint32_t> runs;  // the runs of two or more between its first and last end
    uint32_t first = 0, last = 0;
    bool any = false;
    double lowest = 0.0, highest = 0.0;  // the values at its first and last rank
  };
  std::vector<Ends> ends(buckets);
  std::vector<double> buffers(static_cast<size_t>(std::max<uint32_t>(1, workers)) * width);
  if (!ParallelFor(
          pool, buckets,
          [&](size_t b, uint32_t w) {
            const size_t lo = b << shift, hi = std::min<size_t>(pairs, lo + width);
            double* buffer = buffers.data() + static_cast<size_t>(w) * width;
            uint32_t* order = pairs_.data();
            for (size_t k = lo; k < hi; ++k) {
              const Staged& s = staged[k];
              order[s.rank] = s.pair;
              buffer[s.rank - lo] = s.value;
            }
            const size_t top = std::min<size_t>(hi, usable);
            if (lo >= top) return;
            Ends& e = ends[b];
            e.lowest = buffer[0];
            e.highest = buffer[top - 1 - lo];
            const TieRule rule = ties;
            double previous = buffer[0];
            for (size_t q = 1; q < top - lo; ++q) {
              const double value = buffer[q];
              const bool tied = rule.Tied(previous, value);
              previous = value;
              if (tied) continue;
              const uint32_t r = static_cast<uint32_t>(lo + q);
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
  const auto endAt = [&](uint32_t r) {
    if (r - start >= 2) {
      tieRuns.push_back(start);
      tieRuns.push_back(r);
    }
    start = r;
  };
  for (size_t b = 0; b < buckets && (b << shift) < usable; ++b) {
    const Ends& e = ends[b];
    if (b > 0 && !ties.Tied(ends[b - 1].highest, e.lowest)) {
      endAt(static_cast<uint32_t>(b << shift));
    }
    if (!e.any) continue;
    endAt(e.first);
    tieRuns.insert(tieRuns.end(), e.runs.begin(), e.runs.end());
    start = e.last;
  }
  if (usable - start >= 2) {
    tieRuns.push_back(start);
    tieRuns.push_back(usable);
  }
  // A top run this large is split rather than sorted; its pairs start in
  // pair order.
  lowerRuns_ = tieRuns;
  if (!tieRuns.empty() && tieRuns.back() == usable &&
      usable - tieRuns[tieRuns.size() - 2] >= kTopRun) {
    topFrom_ = tieRuns[tieRuns.size() - 2];
    lowerRuns_.resize(tieRuns.size() - 2);
    std::sort(pairs_.begin() + topFrom_, pairs_.begin() + usable);
  }
}

bool MonotoneFit::SortAndPool(double* y, double* sums, size_t stride, void* scratch, size_t room,
                              bool withPairs, Pool* pool, Pooled& pooled, bool sorted,
                              size_t* alone,
                              const std::function<void(size_t, size_t)>* measureTop) const {
  const auto sortRuns = [&](const std::vector<uint32_t>& runs) {
    if (withPairs) {
      SortTieRuns(runs, y, pairs_.data(), scratch, pool);
    } else {
      SortSegments(runs, y, static_cast<double*>(scratch), pool);
    }
  };
  if (topFrom_ == usable) {
    if (!sorted) sortRuns(tieRuns);
    pooled = PoolInLanes(y, usable, sums, stride, pool);
    if (alone != nullptr) *alone = pooled.blocks;
    return true;
  }
  if (!sorted) sortRuns(lowerRuns_);
  // The last block's mean of the pairs below the run, as the largest mean of
  // their suffixes: only the run's distances below it can pool with it.
  double bound = -std::numeric_limits<double>::infinity();
  {
    double sum = 0.0, count = 0.0;
    for (size_t r = topFrom_; r-- > 0;) {
      sum = sum + y[r];
      count = count + 1.0;
      if (sum > bound * count) bound = sum / count;
    }
  }
  const size_t count = usable - topFrom_;
  // The top run sorted whole, as any tie run is, and the whole fit.
  const auto sortWhole = [&]() {
    sortRuns({topFrom_, usable});
    if (withPairs) topHead_ = count;
    pooled = PoolInLanes(y, usable, sums, stride, pool);
    if (alone != nullptr) *alone = pooled.blocks;
  };
  double least = 0.0;
  const size_t head = SplitTieRun(y + topFrom_, pairs_.data() + topFrom_, count, topHead_, bound,
                                  scratch, room, &least, measureTop);
  if (head == kNoRoom) {
    sortWhole();
    return true;
  }
  topHead_ = head;
  const size_t fitted = topFrom_ + head;
  pooled = fitted > 0 ? PoolInLanes(y, fitted, sums, stride, pool) : Pooled{0, 0.0, 0.0};
  // The rest stays apart, one block a value, where the last block's mean is
  // no more than its least value (the fit's own test of order).
  const bool apart = pooled.blocks == 0 ||
                     !(sums[pooled.blocks - 1] - least * sums[stride + pooled.blocks - 1] > 0.0);
  if (!apart) {
    if (!withPairs && sums == y) return false;
    sortWhole();
    return true;
  }
  // Their squares in four sums, r mod 4, added after in that order.
  double squares[4] = {0.0, 0.0, 0.0, 0.0};
  size_t b = pooled.blocks;
  if (alone != nullptr) {
    *alone = b;
    size_t r = fitted;
    for (; r < usable && (r & 3) != 0; ++r) squares[r & 3] = squares[r & 3] + y[r] * y[r];
    double s0 = squares[0], s1 = squares[1], s2 = squares[2], s3 = squares[3];
    for (; r + 4 <= usable; r += 4) {
      s0 = s0 + y[r] * y[r];
      s1 = s1 + y[r + 1] * y[r + 1];
      s2 = s2 + y[r + 2] * y[r + 2];
      s3 = s3 + y[r + 3] * y[r + 3];
    }
    squares[0] = s0;
    squares[1] = s1;
    squares[2] = s2;
    squares[3] = s3;
    for (; r < usable; ++r) squares[r & 3] = squares[r & 3] + y[r] * y[r];
    b += usable - fitted;
  } else {
    for (size_t r = fitted; r < usable; ++r, ++b) {
      const double value = y[r];
      squares[r & 3] = squares[r & 3] + value * value;
      sums[b] = value;
      sums[stride + b] = 1.0;
    }
  }
  pooled.blocks = b;
  pooled.squares = pooled.squares + ((squares[0] + squares[1]) + (squares[2] + squares[3]));
  return true;
}

double MonotoneFit::Stress(const nMDS& record, RankWorkspace& workspace) const {
  if (usable < 2) return kNaN;
  const uint32_t dims = record.dimensions;
  const size_t pairs = pairs_.size();
  const std::vector<double> at = Flatten(record.positions, dims);
  double* y = static_cast<double*>(workspace.Reserve(16 * pairs));
  double* second = y + pairs;
  Pool* pool = record.pool;
  if (!Measure(pool, at.data(), dims, plane::FiniteTwoDims(at, dims), pairs_.data(), usable, y)) {
    return kNaN;
  }
  Pooled pooled{0, 0.0, 0.0};
  if (!SortAndPool(y, y, pairs, second, pairs / 2, false, pool, pooled)) {
    // The split run pooled with the block below it after all: the fit as
    // it was, from the distances measured again.
    Measure(pool, at.data(), dims, plane::FiniteTwoDims(at, dims), pairs_.data(), usable, y);
    SortSegments(tieRuns, y, second, pool);
    pooled = PoolInLanes(y, usable, y, pairs, pool);
  }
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
  if (!Measure(pool, at.data(), dims, plane::FiniteTwoDims(at, dims), pairs_.data(), usable, y)) {
    return figures;
  }
  figures.rho =
      Spearman(y, usable, tieRuns, *scratch.workspace, scratch.ranks, pool, record.checkpoint);

  // The fit as Stress makes it, here with the pairs sorted along.
  double* sums = static_cast<double*>(scratch.workspace->Reserve(16 * pairs));
  double* sizes = sums + pairs;
  Pooled pooled{0, 0.0, 0.0};
  SortAndPool(y, sums, pairs, sums, pairs, true, pool, pooled);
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
                          double* sums, Pooled& pooled, Pool* pool, size_t* alone) const {
  if (usable < 2) return kNaN;
  const size_t pairs = pairs_.size();
  uint32_t* order = pairs_.data();
  const double* x = at.data();
  const bool plane = plane::FiniteTwoDims(at, dims);
  if (plane && topFrom_ == usable && FewTied(tieRuns, usable)) {
    // The plane's distances are measured as the fit's lanes come to them,
    // those of the pairs without a number after. The tie runs are measured
    // and sorted first, each distance with its pair, so measuring them
    // again in the lanes gives the sorted values.
    const auto tied = [&](size_t from, size_t to) {
      // The runs lie whole within [from, to): the first ending after from on.
      size_t q = 0;
      for (size_t count = tieRuns.size() / 2; count > 0;) {
        const size_t half = count / 2;
        if (tieRuns[2 * (q + half) + 1] <= from) {
          q += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      for (q *= 2; q < tieRuns.size() && tieRuns[q] < to; q += 2) {
        plane::MeasurePackedPairs(x, order + tieRuns[q], tieRuns[q + 1] - tieRuns[q],
                                  distances + tieRuns[q]);
      }
      return true;
    };
    if (!tieRuns.empty()) FillSortTieRuns(tieRuns, usable, distances, order, sums, pool, tied);
    pooled = PoolInLanes(PlanePairs{x, order}, distances, usable, sums, pairs, pool);
    Measure(pool, x, dims, plane, order + usable, pairs - usable, distances + usable);
    if (alone != nullptr) *alone = pooled.blocks;
    return std::sqrt(pooled.residual / pooled.squares);
  }
  // The distances below a split top run (all, without one) measured a
  // stretch at a time and their tie runs sorted while in cache.
  const std::vector<uint32_t>& runs = topFrom_ == usable ? tieRuns : lowerRuns_;
  const auto fill = [&](size_t from, size_t to) {
    return MeasureSerial(x, dims, plane, order + from, to - from, distances + from);
  };
  if (!FillSortTieRuns(runs, topFrom_, distances, order, sums, pool, fill)) return kNaN;
  // On one thread the plane's top run, which has no NaN, is measured as the
  // split walks it; else on the pool first.
  const bool atSplit = plane && WorkersOf(pool) == 1 && topFrom_ < usable;
  const std::function<void(size_t, size_t)> top = [&](size_t from, size_t to) {
    plane::MeasurePackedPairs(x, order + topFrom_ + from, to - from, distances + topFrom_ + from);
  };
  if (!atSplit &&
      !Measure(pool, x, dims, plane, order + topFrom_, usable - topFrom_, distances + topFrom_)) {
    return kNaN;
  }
  Measure(pool, x, dims, plane, order + usable, pairs - usable, distances + usable);
  SortAndPool(distances, sums, pairs, sums, pairs, true, pool, pooled, true, alone,
              atSplit ? &top : nullptr);
  return std::sqrt(pooled.residual / pooled.squares);
}
