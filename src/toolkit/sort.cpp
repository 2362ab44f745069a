// The sorts of the monotone fit: doubles through value buckets, and each tie
// run of a fit's distances in place, with or without the pairs they belong
// to. A second sorting engine beside the ranking: here only order matters,
// not ranks, and runs are sorted again and again from a near order.
#include "toolkit/toolkit.h"
#include "toolkit/pool.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Buckets for values in [lo, hi]: (x - lo) scaled to an index, monotone
// under IEEE rounding, so the buckets come in the values' order and only
// their insides need sorting; about two values a bucket.
struct Buckets {
  double lo, scale;
  size_t count;
  // False where the range gives nothing to split (all equal, or too wide).
  bool Set(double low, double high, size_t n, size_t least = 256) {
    count = least;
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

// The runs [runs[q], runs[q + 1]) (q even) in groups of about `grain`
// values at least, for a pool's workers: group g is the runs from
// groups[g] to groups[g + 1] (indices into runs). Which worker sorts which
// run changes nothing: each run's sort depends on its values alone.
std::vector<size_t> Groups(const std::vector<uint32_t>& runs, size_t grain) {
  std::vector<size_t> groups{0};
  size_t held = 0;
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    held += runs[q + 1] - runs[q];
    if (held >= grain) {
      groups.push_back(q + 2);
      held = 0;
    }
  }
  if (groups.back() != (runs.size() & ~size_t{1})) groups.push_back(runs.size() & ~size_t{1});
  return groups;
}

constexpr size_t kGrain = 1u << 15;

}  // namespace

// Sorts each tie run's segment of y ascending: within a run the fit may
// take the pairs in any order, and the smallest distances first is the
// order that fits best. A run's scratch is the same stretch of `scratch`.
void SortSegments(const std::vector<uint32_t>& runs, double* y, double* scratch, Pool* pool) {
  const std::vector<size_t> groups = Groups(runs, kGrain);
  ParallelFor(pool, groups.size() - 1, [&](size_t g, uint32_t) {
    for (size_t q = groups[g]; q < groups[g + 1]; q += 2) {
      SortValues(y + runs[q], runs[q + 1] - runs[q], scratch + runs[q], 3);
    }
  });
}

namespace {

// One tie run of d and pairs, [from, to), sorted as SortTieRuns says.
void SortRun(double* d, uint32_t* pairs, void* scratch, uint32_t from, uint32_t to) {
  struct Entry {
    double d;
    uint32_t pair;
  };
  static_assert(sizeof(Entry) == 16, "16 bytes a value of scratch");
  const auto less = [](const Entry& a, const Entry& b) {
    return a.d < b.d || (a.d == b.d && a.pair < b.pair);
  };
  if (to - from < 2) return;
  // Two moves an entry so far, and 64 more: a run found out of order beyond
  // that early goes to the buckets before much work is spent on it.
  size_t budget = 64;
  // [from, i) is in order, so d[i - 1] is its largest, which an entry in
  // place is above: most are, and they are neither moved nor written. Two
  // at a time are passed over while both are.
  for (uint32_t i = from + 1; i < to && budget > 0; ++i) {
    for (; i + 2 <= to; i += 2, budget += 4) {
      if (lanes::Bits(lanes::Load(d + i - 1) < lanes::Load(d + i)) != 3) break;
    }
    if (i == to) break;
    budget += 2;
    const double v = d[i], last = d[i - 1];
    if (last < v) continue;
    const uint32_t k = pairs[i];
    if (last == v && pairs[i - 1] < k) continue;
    uint32_t j = i;
    for (; j > from && budget > 0 && (d[j - 1] > v || (d[j - 1] == v && pairs[j - 1] > k));
         --j, --budget) {
      d[j] = d[j - 1];
      pairs[j] = pairs[j - 1];
    }
    d[j] = v;
    pairs[j] = k;
  }
  if (budget > 0) return;
  const size_t count = to - from;
  Entry* entries = static_cast<Entry*>(scratch) + from;
  const auto range = std::minmax_element(d + from, d + to);
  Buckets bucket;
  // About two entries a bucket, from 8 buckets: a short run's buckets are
  // counted on the stack.
  if (bucket.Set(*range.first, *range.second, count, 8)) {
    constexpr size_t kOnStack = 1024;
    size_t onStack[2 * kOnStack + 1];
    std::vector<size_t> onHeap(bucket.count > kOnStack ? 2 * bucket.count + 1 : 0);
    size_t* start = bucket.count > kOnStack ? onHeap.data() : onStack;
    size_t* fill = start + bucket.count + 1;
    std::fill(start, start + bucket.count + 1, size_t{0});
    for (uint32_t r = from; r < to; ++r) ++start[bucket(d[r]) + 1];
    for (size_t b = 0; b < bucket.count; ++b) start[b + 1] += start[b];
    std::copy(start, start + bucket.count, fill);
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

}  // namespace

// The same with the pairs: each tie run of d and pairs in ascending order
// of distance, then pair, a total order, so the result does not depend on
// the order held before. Starts from it all the same: an insertion sort
// while it stays cheap (a polish step moves the distances little), through
// buckets of (distance, pair) entries where it does not. A run's scratch is
// 16 bytes a value from 16 runs[q] bytes into `scratch`.
void SortTieRuns(const std::vector<uint32_t>& runs, double* d, uint32_t* pairs, void* scratch,
                 Pool* pool) {
  const std::vector<size_t> groups = Groups(runs, kGrain);
  ParallelFor(pool, groups.size() - 1, [&](size_t g, uint32_t) {
    for (size_t q = groups[g]; q < groups[g + 1]; q += 2)
      SortRun(d, pairs, scratch, runs[q], runs[q + 1]);
  });
}

// Stretches of about kGrain values that end where a run ends, so that each
// stretch is measured and its runs sorted while its values are in cache.
// Stretch g is [cuts[g], cuts[g + 1]) and holds the runs from runs[first[g]]
// to runs[first[g + 1]].
bool FillSortTieRuns(const std::vector<uint32_t>& runs, size_t end, double* d, uint32_t* pairs,
                     void* scratch, Pool* pool, const std::function<bool(size_t, size_t)>& fill) {
  std::vector<size_t> cuts{0}, first{0};
  const size_t held = runs.size() & ~size_t{1};
  size_t q = 0;
  while (cuts.back() < end) {
    size_t cut = std::min(end, cuts.back() + kGrain);
    while (q < held && runs[q + 1] <= cut) q += 2;
    if (q < held && runs[q] < cut) {
      cut = runs[q + 1];
      q += 2;
    }
    cuts.push_back(cut);
    first.push_back(q);
  }
  std::atomic<bool> missing{false};
  ParallelFor(pool, cuts.size() - 1, [&](size_t g, uint32_t) {
    if (!fill(cuts[g], cuts[g + 1])) {
      missing.store(true, std::memory_order_relaxed);
      return;
    }
    for (size_t r = first[g]; r < first[g + 1]; r += 2)
      SortRun(d, pairs, scratch, runs[r], runs[r + 1]);
  });
  return !missing.load();
}

// A counting pass first where the room may be short, so that a split
// without room changes nothing; then the values below `bound` go to the
// front of `scratch`, those of [0, head) at or above it to its back, and
// those of [head, count) at or above it close up at the end of the run in
// their order, walking back a stretch at a time (each measured just before
// where `fill` is given). The ones from [0, head) are merged in by pair, and
// the ones below sorted in front as a tie run is.
size_t SplitTieRun(double* d, uint32_t* pairs, size_t count, size_t head, double bound,
                   void* scratch, size_t room, double* least,
                   const std::function<void(size_t, size_t)>* fill) {
  struct Tied {
    double d;
    uint32_t pair;
  };
  const auto byValue = [](const Tied& a, const Tied& b) {
    return a.d < b.d || (a.d == b.d && a.pair < b.pair);
  };
  if (room < count) {
    if (fill != nullptr) (*fill)(0, count);
    fill = nullptr;
    size_t below = 0;
    for (size_t r = 0; r < head; ++r) below += d[r] < bound ? 1u : 0u;
    const size_t raised = head - below;
    for (size_t r = head; r < count; ++r) below += d[r] < bound ? 1u : 0u;
    if (below + raised > room) return kNoRoom;
  }
  Tied* low = static_cast<Tied*>(scratch);
  Tied* const end = low + room;  // those of [0, head) kept fill back from here
  double smallest = std::numeric_limits<double>::infinity();
  size_t lows = 0, highs = 0;
  if (fill != nullptr && head > 0) (*fill)(0, head);
  for (size_t r = 0; r < head; ++r) {
    if (d[r] < bound) {
      low[lows++] = Tied{d[r], pairs[r]};
    } else {
      *(end - ++highs) = Tied{d[r], pairs[r]};
      smallest = std::min(smallest, d[r]);
    }
  }
  const size_t kept = lows;  // of [0, head), in the order of the last split
  Tied* const high = end - highs;
  size_t rest = count;  // the kept ones of [head, count) close up in [rest, count)
  // A stretch is measured where the close-up has not written: it writes
  // only at or above the entry it reads.
  constexpr size_t kStretch = 2048;
  for (size_t to = count; to > head;) {
    const size_t from = to - std::min(to - head, kStretch);
    if (fill != nullptr) (*fill)(from, to);
    // The least so far in a local of the loop, kept in a register (the
    // least of numbers is the same in any order).
    double lowest = smallest;
    for (size_t r = to; r-- > from;) {
      const double value = d[r];
      if (value < bound) {
        low[lows++] = Tied{value, pairs[r]};
      } else {
        if (--rest != r) {
          d[rest] = value;
          pairs[rest] = pairs[r];
        }
        lowest = value < lowest ? value : lowest;
      }
    }
    smallest = lowest;
    to = from;
  }
  std::sort(high, high + highs, [](const Tied& a, const Tied& b) { return a.pair < b.pair; });
  // Merge forward into [lows, count): the write never passes the read of
  // the kept ones, which start `highs` places further on, and meets it
  // once the last of [0, head) is in: from there on all are in place.
  // The kept ones before each of [0, head) are found by galloping from the
  // last and moved up as a block: there are few of those, and long stretches
  // of these.
  size_t out = lows;
  for (size_t k = rest, h = 0; h < highs; ++h) {
    const uint32_t p = high[h].pair;
    size_t lo = k, span = 1;
    while (lo + span <= count && pairs[lo + span - 1] < p) {
      lo += span;
      span *= 2;
    }
    const size_t stop = static_cast<size_t>(
        std::lower_bound(pairs + lo, pairs + std::min(count, lo + span - 1), p) - pairs);
    if (stop > k) {
      std::memmove(d + out, d + k, (stop - k) * sizeof(double));
      std::memmove(pairs + out, pairs + k, (stop - k) * sizeof(uint32_t));
      out += stop - k;
      k = stop;
    }
    d[out] = high[h].d;
    pairs[out] = p;
    ++out;
  }
  // Those from [0, head) first, in the order of the last split, near the
  // new one: their sort starts from it. The ones from the rest, few, are
  // sorted apart and merged in from the back, where most of them go.
  for (size_t r = 0; r < kept; ++r) {
    d[r] = low[r].d;
    pairs[r] = low[r].pair;
  }
  SortTieRuns({0, static_cast<uint32_t>(kept)}, d, pairs, scratch);
  std::sort(low + kept, low + lows, byValue);
  for (size_t a = kept, b = lows - kept, w = lows; b > 0;) {
    --w;
    if (a > 0 && byValue(low[kept + b - 1], Tied{d[a - 1], pairs[a - 1]})) {
      --a;
      d[w] = d[a];
      pairs[w] = pairs[a];
    } else {
      --b;
      d[w] = low[kept + b].d;
      pairs[w] = low[kept + b].pair;
    }
  }
  *least = smallest;
  return lows;
}
