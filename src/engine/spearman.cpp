// Spearman's rho of the fit's final figures, from exact integer sums.
#include "engine/spearman.h"
#include "toolkit/pool.h"

#include <algorithm>
#include <cmath>

namespace {

// An exact sum of 64-bit integers in two words, rounded to double once.
struct WideSum {
  uint64_t low = 0;
  int64_t high = 0;
  void Add(int64_t v) {
    const uint64_t sum = low + static_cast<uint64_t>(v);
    high += (v < 0 ? -1 : 0) + (sum < low ? 1 : 0);
    low = sum;
  }
  // Adds another sum, exactly.
  void Add(const WideSum& other) {
    const uint64_t sum = low + other.low;
    high += other.high + (sum < low ? 1 : 0);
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

// A distance and its rank, as the placing by ranks stages them.
struct Ranked {
  double value;
  uint32_t rank, unused;
};
static_assert(sizeof(Ranked) == 16, "the workspace holds 16 bytes a value");

// sorted[rank[r]] = y[r] for r in [0, count), rank a permutation, with
// `sorted` the first half of `staging` (16 bytes a value). Straight, each
// write would miss the cache and the page table at these sizes: the values
// go first to buckets of consecutive ranks, a stream each, then each bucket
// is put in order in a buffer that stays in cache and copied to its place.
// A bucket's place holds only the staging of buckets before it, so buckets
// go in waves, [1, 2), [2, 4), ..., each wave's buckets side by side. The
// values land where the straight writes put them, on a pool too.
void PlaceByRank(const double* y, const uint32_t* rank, uint32_t count, void* staging,
                 double* sorted, Pool* pool) {
  if (count == 0) return;
  RankBuckets plan = RankBucketsOf(count, pool);
  const int shift = plan.shift;
  const size_t width = plan.Width(), buckets = plan.buckets, chunks = plan.streams;
  Ranked* entries = static_cast<Ranked*>(staging);
  const uint32_t workers = WorkersOf(pool);
  StartRankBuckets(plan, pool, nullptr, [&](size_t c, uint32_t* mine) {
    for (size_t r = Share(count, chunks, c); r < Share(count, chunks, c + 1); ++r) {
      ++mine[rank[r] >> shift];
    }
  });
  std::vector<size_t>& next = plan.next;
  ParallelFor(pool, chunks, [&](size_t c, uint32_t) {
    size_t* mine = next.data() + c * buckets;
    for (size_t r = Share(count, chunks, c); r < Share(count, chunks, c + 1); ++r) {
      const uint32_t k = rank[r];
      entries[mine[k >> shift]++] = Ranked{y[r], k, 0};
    }
  });
  std::vector<double> buffers(static_cast<size_t>(workers) * width);
  const auto place = [&](size_t b, uint32_t w) {
    const size_t lo = b << shift, hi = std::min<size_t>(count, lo + width);
    double* buffer = buffers.data() + static_cast<size_t>(w) * width;
    for (size_t k = lo; k < hi; ++k) buffer[entries[k].rank - lo] = entries[k].value;
    std::copy(buffer, buffer + (hi - lo), sorted + lo);
  };
  place(0, 0);
  for (size_t from = 1; from < buckets; from *= 2) {
    const size_t to = std::min(buckets, 2 * from);
    ParallelFor(pool, to - from, [&](size_t t, uint32_t w) { place(from + t, w); });
  }
}

}  // namespace

// Spearman's rho from twice the average ranks, held as integers so the sums
// are exact (and so the same in any order: on a pool, in chunks). `y` holds
// the usable pairs' distances (no NaN) in input order, tie runs in any order;
// `twice` has room for `usable` values.
double Spearman(const double* y, uint32_t usable, const std::vector<uint32_t>& runs,
                RankWorkspace& workspace, uint32_t* twice, Pool* pool, Checkpoint* check) {
  constexpr size_t kChunk = 1u << 16;
  const size_t chunks = (static_cast<size_t>(usable) + kChunk - 1) / kChunk;
  const auto each = [&](auto&& body) {
    ParallelFor(pool, chunks, [&](size_t c, uint32_t) {
      const uint32_t from = static_cast<uint32_t>(c * kChunk);
      const uint32_t to = static_cast<uint32_t>(std::min<size_t>(usable, from + kChunk));
      body(c, from, to);
    });
  };
  // The extremes of the distances come with the first pass, which spares
  // the ranking its own.
  std::vector<RankRange> ranges(chunks);
  each([&](size_t c, uint32_t from, uint32_t to) {
    double lo = y[from], hi = y[from];
    for (uint32_t r = from; r < to; ++r) {
      twice[r] = r;
      const double v = y[r];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    ranges[c] = RankRange{lo, hi};
  });
  RankRange range = usable > 0 ? ranges[0] : RankRange{0.0, 0.0};
  for (const RankRange& part : ranges) {
    range.lo = part.lo < range.lo ? part.lo : range.lo;
    range.hi = part.hi > range.hi ? part.hi : range.hi;
  }
  // Tied distances share the mean of their counts below, so their order
  // among themselves changes nothing: the bucket ranking's order serves.
  if (!RankWith(workspace, y, twice, usable, &range, pool, check, Ties::kWarm)) return NAN;
  // Distance side: the pairs in distance order count 0, 1, ...; each run of
  // equal distances shares the mean of its counts, and only where there is
  // such a run does the count need a second look.
  void* staging = workspace.Reserve(16 * static_cast<size_t>(usable));
  double* sorted = static_cast<double*>(staging);
  PlaceByRank(y, twice, usable, staging, sorted, pool);
  uint32_t e = 1;
  while (e < usable && !(sorted[e] == sorted[e - 1])) ++e;
  // Without a tie, twice the count is twice the rank.
  const bool distancesTied = e < usable;
  if (distancesTied) {
    uint32_t* shared = reinterpret_cast<uint32_t*>(sorted + usable);
    for (e = 0; e < usable;) {
      uint32_t end = e + 1;
      while (end < usable && sorted[end] == sorted[e]) ++end;
      for (uint32_t f = e; f < end; ++f) shared[f] = e + end - 1;
      e = end;
    }
    each([&](size_t, uint32_t from, uint32_t to) {
      for (uint32_t r = from; r < to; ++r) twice[r] = shared[twice[r]];
    });
  }
  // Input side: by rank, a tie run's members share the mean of their ranks.
  // Twice the mean rank is usable - 1 on both sides.
  const int64_t centre = static_cast<int64_t>(usable) - 1;
  // No term exceeds centre^2 in size, so this many add up in 64 bits before
  // they go to the two-word sums; either way every sum is exact.
  const uint32_t span = static_cast<uint32_t>(std::min<int64_t>(
      kChunk, std::max<int64_t>(1, (int64_t{1} << 62) / std::max<int64_t>(1, centre * centre))));
  struct Sums {
    WideSum cross, inputSquares, distanceSquares;
  };
  std::vector<Sums> parts(chunks);
  each([&](size_t c, uint32_t from, uint32_t to) {
    // The first run that does not end before `from`.
    size_t lo = 0, hi = runs.size() / 2;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (runs[2 * mid + 1] <= from) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    size_t q = 2 * lo;
    Sums& sums = parts[c];
    for (uint32_t start = from; start < to;) {
      const uint32_t end = static_cast<uint32_t>(std::min<size_t>(to, size_t{start} + span));
      int64_t cross = 0, inputSquares = 0, distanceSquares = 0;
      for (uint32_t r = start; r < end; ++r) {
        while (q < runs.size() && runs[q + 1] <= r) q += 2;
        const bool tied = q < runs.size() && runs[q] <= r;
        const int64_t a =
            (tied ? static_cast<int64_t>(runs[q]) + runs[q + 1] - 1 : 2 * int64_t{r}) - centre;
        const int64_t b = (distancesTied ? int64_t{twice[r]} : 2 * int64_t{twice[r]}) - centre;
        cross += a * b;
        inputSquares += a * a;
        distanceSquares += b * b;
      }
      sums.cross.Add(cross);
      sums.inputSquares.Add(inputSquares);
      sums.distanceSquares.Add(distanceSquares);
      start = end;
    }
  });
  WideSum cross, inputSquares, distanceSquares;
  for (const Sums& part : parts) {
    cross.Add(part.cross);
    inputSquares.Add(part.inputSquares);
    distanceSquares.Add(part.distanceSquares);
  }
  const double rho = cross.Value() / std::sqrt(inputSquares.Value() * distanceSquares.Value());
  return rho > 1.0 ? 1.0 : (rho < -1.0 ? -1.0 : rho);
}
