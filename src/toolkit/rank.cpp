// The warm-start ranking, with the caller's workspace.
#include "toolkit/toolkit.h"

#include "toolkit/pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Two ways to the same ranks. The exact way sorts from the warm order with
// std::sort, which fixes where equal values end up. When every value is a
// distinct number the ranks are unique, so any correct sort gives them; the
// fast way is a radix sort that checks for ties and NaN and hands over to the
// exact way when it finds one.

namespace {

struct Entry {
  double value;
  uint32_t index;
};
static_assert(sizeof(Entry) == 16, "the workspace holds 16 bytes a value");

// Sorting (value, index) entries by value makes exactly the comparisons and
// moves that sorting indices with `compare` (plain/plain.h) makes, so the order is the same,
// ties included; the values are just read without a cache miss each.
struct EntryLess {
  bool operator()(const Entry& a, const Entry& b) const { return a.value < b.value; }
};

// Starts the lifetime of `count` objects of a trivial type in raw storage.
template <typename T>
T* Objects(void* storage, size_t count) {
  return std::uninitialized_default_construct_n(static_cast<T*>(storage), count),
         static_cast<T*>(storage);
}

// Thrown from the comparator when the checkpoint says stop: std::sort may
// leave the entries in any order then, and they are only scratch.
struct Stopped {};

// EntryLess, asking `check` every 2^20 comparisons. The comparisons, and so
// the order, are EntryLess's.
struct CheckedLess {
  struct Count {
    uint32_t left;
    Checkpoint* check;
  };
  Count* count;
  bool operator()(const Entry& a, const Entry& b) const {
    if (--count->left == 0) {
      count->left = 1u << 20;
      if (!count->check->Proceed()) throw Stopped();
    }
    return a.value < b.value;
  }
};

// False, with `ranks` untouched, when `check` said stop. With warm ties,
// equal values keep their previous order (a stable sort).
bool RankFromWarmOrder(const double* values, uint32_t* ranks, uint32_t count, void* storage,
                       Checkpoint* check, bool warmTies) {
  Entry* order = Objects<Entry>(storage, count);
  uint32_t nans = 0;
  for (uint32_t i = 0; i < count; ++i) {
    order[ranks[i]] = Entry{values[i], i};
    nans += std::isnan(values[i]) ? 1u : 0u;
  }
  // A comparator that is not a strict weak order lets std::sort run off the
  // array, so NaN never reaches it: numbers first, NaN after, both keeping the
  // warm order, and only the numbers are sorted.
  uint32_t numbers = count;
  if (nans > 0) {
    std::unique_ptr<Entry[]> last(new Entry[nans]);
    uint32_t kept = 0, moved = 0;
    for (uint32_t k = 0; k < count; ++k) {
      if (std::isnan(order[k].value)) {
        last[moved++] = order[k];
      } else {
        order[kept++] = order[k];
      }
    }
    std::copy(last.get(), last.get() + nans, order + kept);
    numbers = kept;
  }
  if (check == nullptr) {
    if (warmTies) {
      std::stable_sort(order, order + numbers, EntryLess());
    } else {
      std::sort(order, order + numbers, EntryLess());
    }
  } else {
    if (!check->Proceed()) return false;
    CheckedLess::Count counter{1u << 20, check};
    try {
      if (warmTies) {
        std::stable_sort(order, order + numbers, CheckedLess{&counter});
      } else {
        std::sort(order, order + numbers, CheckedLess{&counter});
      }
    } catch (const Stopped&) {
      return false;
    }
  }
  for (uint32_t k = 0; k < count; ++k) ranks[order[k].index] = k;
  return true;
}

// A bucket entry is key << indexBits | index: the index in the fewest bits
// that hold every index of the values, the key in all the others. Its top
// 32 bits, a prefix of the key, are what the buckets and the counting passes
// sort by; the key's low bits are compared within runs of one prefix.
uint32_t PrefixOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }

// One stable counting pass over `from[0, n)` into `to`, by `bits` bits of the
// prefix from `shift` on.
void CountingPass(const uint64_t* from, uint64_t* to, uint32_t n, int shift, int bits,
                  uint32_t* counts) {
  const uint32_t buckets = 1u << bits, mask = buckets - 1;
  std::fill(counts, counts + buckets, 0u);
  for (uint32_t k = 0; k < n; ++k) ++counts[(from[k] >> (32 + shift)) & mask];
  uint32_t sum = 0;
  for (uint32_t d = 0; d < buckets; ++d) {
    const uint32_t c = counts[d];
    counts[d] = sum;
    sum += c;
  }
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t e = from[k];
    to[counts[(e >> (32 + shift)) & mask]++] = e;
  }
}

// An order-preserving key of `bits` bits (32 to 56): IEEE rounding is
// monotone, so a larger value never gets a smaller key. Equal keys are
// ordered by value later.
struct KeyMap {
  double lo, scale, top;  // top: 2^bits
  uint64_t largest;       // 2^bits - 1
  uint64_t operator()(double v) const {
    const double scaled = (v - lo) * scale;
    // Below 2^56, the signed conversion is the one instruction.
    return scaled >= top ? largest : static_cast<uint64_t>(static_cast<int64_t>(scaled));
  }
};

// The layout of a radix ranking of `count` values: the top bits of the key
// split them into buckets of about 16K values, so that a bucket and its
// scratch fit in L2, but into no more than 2^11 (past that, the scatter to
// the buckets slows more than larger buckets do); the rest of the key's
// 32-bit prefix sorts each bucket in counting passes of about as many counts
// as the bucket expects values, so that clearing and summing the counts
// never outweighs the pass itself (two passes for large inputs, up to four
// for small ones). From RankWideKeysFrom values on, where 32-bit keys
// collide often (at 2e8 distances, 6% of neighbours), the key has all
// 64 - indexBits bits the index leaves, and values whose prefixes collide
// are mostly told apart by the entries alone; below it the key is the
// prefix, and the wider key costs more than the few collisions it saves.
struct Layout {
  explicit Layout(uint32_t count) {
    if (count < RankWideKeysFrom) indexBits = 32;
    while (indexBits < 32 && ((count - 1u) >> indexBits) > 0) ++indexBits;
    keyBits = 64 - indexBits;
    while (top < 11 && (count >> (top + 14)) > 0) ++top;
    rest = 32 - top;
    buckets = 1u << top;
    const uint32_t expected = count >> top;
    int fit = 8;
    while (fit < 16 && (expected >> fit) > 0) ++fit;
    passes = (rest + fit - 1) / fit;
    for (int p = 0; p < passes; ++p) bits[p] = rest / passes + (p < rest % passes ? 1 : 0);
    widest = bits[0];
  }
  uint32_t IndexOf(uint64_t entry) const {
    return static_cast<uint32_t>(entry & ((uint64_t{1} << indexBits) - 1));
  }
  uint64_t KeyOf(uint64_t entry) const { return entry >> indexBits; }
  uint64_t EntryOf(uint64_t key, uint32_t index) const { return key << indexBits | index; }
  uint32_t BucketOf(uint64_t key) const { return static_cast<uint32_t>(key >> (keyBits - top)); }
  int indexBits = 1, keyBits = 0;
  int top = 1, rest = 0, passes = 0, widest = 0;
  int bits[4] = {0, 0, 0, 0};
  uint32_t buckets = 0;
};

// The key map for values in [lo, hi] to keys of `bits` bits, or false where
// the range leaves the order to the exact way (not finite, or nothing to
// split).
bool KeysFor(double lo, double hi, int bits, KeyMap* keyOf) {
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range)) return false;
  const double top = std::ldexp(1.0, bits);
  *keyOf = KeyMap{lo, std::ldexp(4294967040.0, bits - 32) / range, top, (uint64_t{1} << bits) - 1};
  return std::isfinite(keyOf->scale);
}

// A bucket this small is sorted outright.
constexpr uint32_t kFewEntries = 64;

// Sorts one bucket's n entries (in index order) by value in place: counting
// passes by the rest of the prefix through `scratch` (room for n), each run
// of one prefix by the whole entry, then each run of equal keys by value.
// False on a tie (equal values always share a key), unless `warm` holds the
// previous ranks: equal values are then ordered by them. `shared` is scratch
// of the caller's.
bool SortBucket(const double* values, uint64_t* sorted, uint32_t n, const Layout& layout,
                uint64_t* scratch, uint32_t* counts, std::vector<uint32_t>& shared,
                const uint32_t* warm) {
  shared.clear();
  // The layout's fields in locals, which the stores below cannot alias.
  const Layout at = layout;
  // Places whose key equals the one before, from entries sorted by key (and
  // so, among equal keys, by index).
  const auto equalKeys = [&](uint32_t from, uint32_t to) {
    for (uint32_t k = from + 1; k < to; ++k) {
      if (at.KeyOf(sorted[k]) == at.KeyOf(sorted[k - 1])) shared.push_back(k);
    }
  };
  if (n > 1 && n <= kFewEntries) {
    // Entries are distinct numbers, so sorting them as numbers orders them
    // by key, equal keys by index, with no counts to clear.
    std::sort(sorted, sorted + n);
    equalKeys(0, n);
  } else if (n > 1) {
    if (at.passes == 2) {
      // Both passes' counts in one read of the entries.
      const int b0 = at.bits[0], b1 = at.bits[1];
      const uint32_t m0 = (1u << b0) - 1, m1 = (1u << b1) - 1;
      uint32_t* c0 = counts;
      uint32_t* c1 = counts + (1u << b0);
      std::fill(c0, c1 + (1u << b1), 0u);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t prefix = PrefixOf(sorted[k]);
        ++c0[prefix & m0];
        ++c1[(prefix >> b0) & m1];
      }
      uint32_t sum0 = 0, sum1 = 0;
      for (uint32_t d = 0; d <= m0; ++d) {
        const uint32_t c = c0[d];
        c0[d] = sum0;
        sum0 += c;
      }
      for (uint32_t d = 0; d <= m1; ++d) {
        const uint32_t c = c1[d];
        c1[d] = sum1;
        sum1 += c;
      }
      for (uint32_t k = 0; k < n; ++k) {
        const uint64_t e = sorted[k];
        scratch[c0[PrefixOf(e) & m0]++] = e;
      }
      for (uint32_t k = 0; k < n; ++k) {
        const uint64_t e = scratch[k];
        sorted[c1[(PrefixOf(e) >> b0) & m1]++] = e;
      }
    } else {
      uint64_t* from = sorted;
      uint64_t* to = scratch;
      int shift = 0;
      for (int p = 0; p < layout.passes; ++p) {
        CountingPass(from, to, n, shift, layout.bits[p], counts);
        shift += layout.bits[p];
        std::swap(from, to);
      }
      if (from != sorted) std::copy(from, from + n, sorted);
    }
    // The passes leave each run of one prefix in index order; the rest of
    // the key orders it, in the entries themselves.
    for (uint32_t k = 1; k < n; ++k) {
      if (PrefixOf(sorted[k]) != PrefixOf(sorted[k - 1])) continue;
      const uint32_t r = k - 1;
      uint32_t end = k + 1;
      while (end < n && PrefixOf(sorted[end]) == PrefixOf(sorted[r])) ++end;
      if (at.keyBits == 32) {
        // The prefix is the key.
      } else if (end - r == 2) {
        // The usual run, two entries: one comparison.
        if (sorted[r + 1] < sorted[r]) std::swap(sorted[r], sorted[r + 1]);
      } else {
        std::sort(sorted + r, sorted + end);
      }
      equalKeys(r, end);
      k = end;
    }
  }
  // Runs of equal keys are sorted by value; equal neighbours there are a
  // tie. Such runs are rare, but each reads its values from all over memory,
  // so the reads are asked for a few runs ahead of their use.
  const auto indexOf = [&at](uint64_t e) { return at.IndexOf(e); };
  const auto byValue = [values, indexOf](uint64_t x, uint64_t y) {
    return values[indexOf(x)] < values[indexOf(y)];
  };
  const auto byValueThenWarm = [values, warm, indexOf](uint64_t x, uint64_t y) {
    const double a = values[indexOf(x)], b = values[indexOf(y)];
    return a < b || (a == b && warm[indexOf(x)] < warm[indexOf(y)]);
  };
  constexpr size_t kAhead = 16;
  const auto ask = [&](size_t q) {
    if (q >= shared.size()) return;
    __builtin_prefetch(values + indexOf(sorted[shared[q] - 1]));
    __builtin_prefetch(values + indexOf(sorted[shared[q]]));
  };
  for (size_t q = 0; q < kAhead; ++q) ask(q);
  for (size_t q = 0; q < shared.size();) {
    const uint32_t r = shared[q] - 1;
    uint32_t end = shared[q] + 1;
    ask(q + kAhead);
    for (++q; q < shared.size() && shared[q] == end; ++q) {
      ask(q + kAhead);
      ++end;
    }
    if (end - r == 2) {
      // The usual run, two entries: one comparison.
      const double a = values[indexOf(sorted[r])], b = values[indexOf(sorted[r + 1])];
      if (a == b) {
        if (warm == nullptr) return false;
        if (warm[indexOf(sorted[r + 1])] < warm[indexOf(sorted[r])]) {
          std::swap(sorted[r], sorted[r + 1]);
        }
      } else if (b < a) {
        std::swap(sorted[r], sorted[r + 1]);
      }
      continue;
    }
    if (warm != nullptr) {
      // A run of one value in warm order (from the identity, index order:
      // the sorts keep it) is done in one look, however long.
      if (!std::is_sorted(sorted + r, sorted + end, byValueThenWarm)) {
        std::sort(sorted + r, sorted + end, byValueThenWarm);
      }
      continue;
    }
    std::sort(sorted + r, sorted + end, byValue);
    for (uint32_t k = r + 1; k < end; ++k) {
      if (values[indexOf(sorted[k])] == values[indexOf(sorted[k - 1])]) return false;
    }
  }
  return true;
}

// A cache line of entries, and its way out to memory without a read of
// the line it replaces.
struct alignas(64) Line {
  uint64_t slots[8];
};
uint64_t* LineAligned(uint64_t* p) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<uint64_t*>((at + 63) & ~uintptr_t{63});
}
#if defined(__SSE2__)
void WriteLine(const Line& line, uint64_t* to) {
  const __m128i* from = reinterpret_cast<const __m128i*>(line.slots);
  __m128i* out = reinterpret_cast<__m128i*>(to);
  for (int q = 0; q < 4; ++q) _mm_stream_si128(out + q, _mm_load_si128(from + q));
}
// The lines' stores ordered before any later read of them.
void LinesWritten() { _mm_sfence(); }
#else
void WriteLine(const Line& line, uint64_t* to) { std::copy(line.slots, line.slots + 8, to); }
void LinesWritten() {}
#endif

// Ranks distinct numbers; returns false, with `ranks` untouched, when a NaN,
// a tie or a range that is not finite leaves the order to the exact way.
//
// Memory traffic decides the speed, so the values are read three times but
// written out once: the top bits of the key split them into buckets, each
// bucket is sorted by the rest of its key in cache, and its (place, index)
// pairs go straight to blocks of indices, from which the ranks are written a
// block at a time.
bool RankDistinct(const double* values, uint32_t* ranks, uint32_t count, void* storage,
                  const RankRange* known, bool warmTies) {
  double lo = values[0], hi = values[0];
  if (known != nullptr) {
    lo = known->lo;
    hi = known->hi;
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const double v = values[i];
      if (std::isnan(v)) return false;
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  const Layout layout(count);
  KeyMap keyOf{};
  if (!KeysFor(lo, hi, layout.keyBits, &keyOf)) return false;

  const uint32_t buckets = layout.buckets;
  int shift = 12;
  while (((count - 1u) >> shift) >= 1024u) ++shift;
  const uint32_t blocks = ((count - 1u) >> shift) + 1u;

  uint64_t* byKey = Objects<uint64_t>(storage, 2 * static_cast<size_t>(count) + 8);
  uint64_t* byIndex = LineAligned(byKey + count);
  std::unique_ptr<uint32_t[]> tables(
      new uint32_t[2 * (buckets + 1) + (2u << layout.widest) + blocks]());
  uint32_t* start = tables.get();
  uint32_t* next = start + buckets + 1;
  uint32_t* counts = next + buckets + 1;
  uint32_t* fill = counts + (2u << layout.widest);
  const Layout at = layout;
  const KeyMap key = keyOf;
  for (uint32_t i = 0; i < count; ++i) ++start[at.BucketOf(key(values[i])) + 1];
  uint32_t largest = 0;
  for (uint32_t d = 0; d < buckets; ++d) {
    largest = std::max(largest, start[d + 1]);
    start[d + 1] += start[d];
  }
  std::copy(start, start + buckets, next);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t k = key(values[i]);
    byKey[next[at.BucketOf(k)]++] = at.EntryOf(k, i);
  }
  std::unique_ptr<uint64_t[]> scratch(new uint64_t[largest]);
  for (uint32_t c = 0; c < blocks; ++c) fill[c] = c << shift;
  // Each block's next entries wait in a line of their own and go out a
  // whole line at a time, past the cache: blocks start on a line, so every
  // line of byIndex but the last block's last is written whole, and never
  // read from memory first.
  std::unique_ptr<Line[]> lines(new Line[blocks]);

  std::vector<uint32_t> shared;  // places whose key equals the one before
  for (uint32_t d = 0; d < buckets; ++d) {
    const uint32_t s = start[d], n = start[d + 1] - s;
    uint64_t* sorted = byKey + s;
    if (!SortBucket(values, sorted, n, layout, scratch.get(), counts, shared,
                    warmTies ? ranks : nullptr)) {
      LinesWritten();
      return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t index = at.IndexOf(sorted[k]);
      const uint32_t c = index >> shift, place = fill[c]++;
      lines[c].slots[place & 7] = (static_cast<uint64_t>(s + k) << 32) | index;
      if ((place & 7) == 7) WriteLine(lines[c], byIndex + (place - 7));
    }
  }
  const uint32_t last = blocks - 1, tail = fill[last] & ~7u;
  std::copy(lines[last].slots, lines[last].slots + (fill[last] & 7u), byIndex + tail);
  LinesWritten();
  for (uint32_t k = 0; k < count; ++k) {
    ranks[static_cast<uint32_t>(byIndex[k])] = static_cast<uint32_t>(byIndex[k] >> 32);
  }
  return true;
}

enum class Ranked { kDone, kExact, kStopped };

// RankDistinct on a pool's workers, with its answers: the same buckets in
// the same order (each chunk of values scatters to where the serial pass
// would put it), each bucket sorted alone, and the ranks written only once
// every bucket is known to hold no tie. Every rank is a value's place among
// distinct values, so the ranks are RankDistinct's.
Ranked RankDistinctOn(Pool* pool, const double* values, uint32_t* ranks, uint32_t count,
                      void* storage, const RankRange* known, Checkpoint* check, bool warmTies) {
  const uint32_t workers = pool->Workers();
  const size_t chunks = std::min<size_t>(4 * static_cast<size_t>(workers), (count >> 14) + 1);
  const auto chunk = [&](size_t c, uint32_t* from, uint32_t* to) {
    *from = static_cast<uint32_t>(Share(count, chunks, c));
    *to = static_cast<uint32_t>(Share(count, chunks, c + 1));
  };
  double lo = 0.0, hi = 0.0;
  if (known != nullptr) {
    lo = known->lo;
    hi = known->hi;
  } else {
    struct Extremes {
      double lo, hi;
      bool nan;
    };
    std::vector<Extremes> parts(chunks, Extremes{values[0], values[0], false});
    if (!ParallelFor(
            pool, chunks,
            [&](size_t c, uint32_t) {
              uint32_t from, to;
              chunk(c, &from, &to);
              Extremes e{values[from], values[from], false};
              for (uint32_t i = from; i < to; ++i) {
                const double v = values[i];
                e.nan |= std::isnan(v);
                e.lo = v < e.lo ? v : e.lo;
                e.hi = v > e.hi ? v : e.hi;
              }
              parts[c] = e;
            },
            check)) {
      return Ranked::kStopped;
    }
    lo = parts[0].lo;
    hi = parts[0].hi;
    for (const Extremes& e : parts) {
      if (e.nan) return Ranked::kExact;
      lo = e.lo < lo ? e.lo : lo;
      hi = e.hi > hi ? e.hi : hi;
    }
  }
  const Layout layout(count);
  KeyMap keyOf{};
  if (!KeysFor(lo, hi, layout.keyBits, &keyOf)) return Ranked::kExact;

  const uint32_t buckets = layout.buckets;
  // Each chunk's count of each bucket, then where its entries of each go.
  std::vector<uint32_t> counts(chunks * buckets, 0);
  if (!ParallelFor(
          pool, chunks,
          [&](size_t c, uint32_t) {
            uint32_t from, to;
            chunk(c, &from, &to);
            uint32_t* mine = counts.data() + c * buckets;
            const Layout at = layout;
            const KeyMap key = keyOf;
            for (uint32_t i = from; i < to; ++i) ++mine[at.BucketOf(key(values[i]))];
          },
          check)) {
    return Ranked::kStopped;
  }
  std::vector<uint32_t> start(buckets + 1, 0);
  uint32_t largest = 0;
  for (uint32_t d = 0; d < buckets; ++d) {
    uint32_t at = start[d];
    for (size_t c = 0; c < chunks; ++c) {
      const uint32_t here = counts[c * buckets + d];
      counts[c * buckets + d] = at;
      at += here;
    }
    start[d + 1] = at;
    largest = std::max(largest, at - start[d]);
  }
  // Values crowded into one bucket (a far outlier) leave nothing to share
  // out, and each worker's scratch would be as large as the values.
  if (static_cast<uint64_t>(largest) * workers > count) {
    return RankDistinct(values, ranks, count, storage, known, warmTies) ? Ranked::kDone
                                                                        : Ranked::kExact;
  }
  uint64_t* byKey = Objects<uint64_t>(storage, 2 * static_cast<size_t>(count));
  if (!ParallelFor(
          pool, chunks,
          [&](size_t c, uint32_t) {
            uint32_t from, to;
            chunk(c, &from, &to);
            uint32_t* next = counts.data() + c * buckets;
            const Layout at = layout;
            const KeyMap key = keyOf;
            for (uint32_t i = from; i < to; ++i) {
              const uint64_t k = key(values[i]);
              byKey[next[at.BucketOf(k)]++] = at.EntryOf(k, i);
            }
          },
          check)) {
    return Ranked::kStopped;
  }
  // The scratch of worker w: `largest` entries in the workspace's second half.
  uint64_t* scratch = byKey + count;
  std::vector<uint32_t> passCounts(static_cast<size_t>(workers) << (layout.widest + 1));
  std::vector<std::vector<uint32_t>> shared(workers);
  std::atomic<bool> tied{false};
  if (!ParallelFor(
          pool, buckets,
          [&](size_t d, uint32_t w) {
            if (tied.load(std::memory_order_relaxed)) return;
            const uint32_t s = start[d], n = start[d + 1] - s;
            if (!SortBucket(values, byKey + s, n, layout,
                            scratch + static_cast<size_t>(w) * largest,
                            passCounts.data() + (static_cast<size_t>(w) << (layout.widest + 1)),
                            shared[w], warmTies ? ranks : nullptr)) {
              tied.store(true, std::memory_order_relaxed);
            }
          },
          check)) {
    return Ranked::kStopped;
  }
  if (tied.load()) return Ranked::kExact;
  ParallelFor(pool, buckets, [&](size_t d, uint32_t) {
    const uint32_t s = start[d], n = start[d + 1] - s;
    const uint64_t* sorted = byKey + s;
    const Layout at = layout;
    for (uint32_t k = 0; k < n; ++k) ranks[at.IndexOf(sorted[k])] = s + k;
  });
  return Ranked::kDone;
}

// Below this size the exact way is as quick.
constexpr uint32_t kRadixFrom = 256;
// Below this size a pool's hand-offs cost more than they save.
constexpr uint32_t kPoolFrom = 1u << 15;

}  // namespace

uint32_t RankWideKeysFrom = 1u << 26;

namespace {

// From this size on a workspace starts on a huge page's boundary and asks
// the kernel, where it grants them on request, for huge pages: the
// ranking's scatters store all over the workspace, and with small pages
// most of those stores miss the TLB. The alignment is a function of the
// size alone, so that the storage is freed as it was allocated.
constexpr size_t kHugePage = size_t{1} << 21;
constexpr size_t kHugeFrom = 4 * kHugePage;

std::align_val_t AlignmentFor(size_t bytes) {
  return std::align_val_t{bytes >= kHugeFrom ? kHugePage : alignof(std::max_align_t)};
}

}  // namespace

RankWorkspace::~RankWorkspace() {
  if (storage_ != nullptr) ::operator delete(storage_, AlignmentFor(bytes_));
}

void* RankWorkspace::Reserve(size_t bytes) {
  if (bytes > bytes_) {
    // Release, forget, then allocate: if the new request fails, the
    // destructor must not free the old storage a second time. Keep the order.
    if (storage_ != nullptr) ::operator delete(storage_, AlignmentFor(bytes_));
    storage_ = nullptr;
    bytes_ = 0;
    storage_ = ::operator new(bytes, AlignmentFor(bytes));
    bytes_ = bytes;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: where it is refused, the pages are small ones.
    if (bytes >= kHugeFrom) madvise(storage_, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  }
  return storage_;
}

bool RankWith(RankWorkspace& workspace, const double* values, uint32_t* ranks, uint32_t count,
              const RankRange* range, Pool* pool, Checkpoint* check, Ties ties) {
  if (count == 0) return true;
  // Room for byIndex to start on a cache line.
  void* storage = workspace.Reserve(16 * static_cast<size_t>(count) + 64);
  const bool warmTies = ties == Ties::kWarm;
  if (count >= kRadixFrom) {
    if (WorkersOf(pool) > 1 && count >= kPoolFrom) {
      switch (RankDistinctOn(pool, values, ranks, count, storage, range, check, warmTies)) {
        case Ranked::kDone:
          return true;
        case Ranked::kStopped:
          return false;
        case Ranked::kExact:
          break;
      }
    } else if (RankDistinct(values, ranks, count, storage, range, warmTies)) {
      return true;
    }
  }
  return RankFromWarmOrder(values, ranks, count, storage, check, warmTies);
}
