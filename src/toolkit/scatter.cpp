// The buckets of a scatter by rank, shared by the fit's set-up and rho.
#include "toolkit/toolkit.h"
#include "toolkit/pool.h"

#include <algorithm>

// Sizes the buckets and streams from the count alone and the pool, then StartRankBuckets, which
// reads that plan, counts each stream's items and turns the counts into disjoint write cursors, so
// streams can fill one bucket without locking.
RankBuckets RankBucketsOf(uint32_t count, Pool* pool) {
  RankBuckets plan;
  // Zero must leave here, as count - 1u would wrap to 4294967295.
  if (count == 0) return plan;
  while (((count - 1u) >> plan.shift) >= 2048u) ++plan.shift;
  plan.buckets = ((count - 1u) >> plan.shift) + 1u;
  const uint32_t workers = WorkersOf(pool);
  // With 8 workers, 100000 ranks still get only (100000 >> 16) + 1 = 2 streams.
  plan.streams = workers == 1 ? 1 : std::min<size_t>(4 * size_t{workers}, (count >> 16) + 1);
  return plan;
}

bool StartRankBuckets(RankBuckets& plan, Pool* pool, Checkpoint* check,
                      const std::function<void(size_t, uint32_t*)>& counts) {
  const size_t buckets = plan.buckets, streams = plan.streams;
  plan.next.assign(streams * buckets, 0);
  if (streams == 1) {
    for (size_t b = 0; b < buckets; ++b) plan.next[b] = b << plan.shift;
    return true;
  }
  std::vector<uint32_t> numbers(streams * buckets, 0);
  if (!ParallelFor(
          pool, streams, [&](size_t s, uint32_t) { counts(s, numbers.data() + s * buckets); },
          check)) {
    return false;
  }
  for (size_t b = 0; b < buckets; ++b) {
    // With shift 12 and counts 1000 and 3096 in bucket 1, stream 0 starts at 4096 and stream 1 at
    // 5096.
    size_t at = b << plan.shift;
    for (size_t s = 0; s < streams; ++s) {
      plan.next[s * buckets + b] = at;
      at += numbers[s * buckets + b];
    }
  }
  return true;
}
