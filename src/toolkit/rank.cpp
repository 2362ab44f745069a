// The warm-start ranking, with the caller's workspace.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <memory>
#include <new>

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

void RankFromWarmOrder(const double* values, uint32_t* ranks, uint32_t count, void* storage) {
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
  std::sort(order, order + numbers, EntryLess());
  for (uint32_t k = 0; k < count; ++k) ranks[order[k].index] = k;
}

uint32_t KeyOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
uint32_t IndexOf(uint64_t entry) { return static_cast<uint32_t>(entry); }

// One stable counting pass over `from[0, n)` into `to`, by `bits` bits of the
// key from `shift` on.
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

// An order-preserving 32-bit key: IEEE rounding is monotone, so a larger
// value never gets a smaller key. Equal keys are ordered by value later.
struct KeyMap {
  double lo, scale;
  uint32_t operator()(double v) const {
    const double scaled = (v - lo) * scale;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
  }
};

// Ranks distinct numbers; returns false, with `ranks` untouched, when a NaN,
// a tie or a range that is not finite leaves the order to the exact way.
//
// Memory traffic decides the speed, so the values are read three times but
// written out once: the top bits of the key split them into buckets of a few
// thousand, each bucket is sorted by the rest of its key in cache, and its
// (place, index) pairs go straight to blocks of indices, from which the ranks
// are written a block at a time.
bool RankDistinct(const double* values, uint32_t* ranks, uint32_t count, void* storage,
                  const RankRange* known) {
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
  const double range = hi - lo;
  if (!(range > 0.0) || !std::isfinite(range)) return false;
  const KeyMap keyOf{lo, 4294967040.0 / range};
  if (!std::isfinite(keyOf.scale)) return false;

  // About 16K values a bucket, so that a bucket and its scratch fit in L2.
  int top = 1;
  while (top < 10 && (count >> (top + 14)) > 0) ++top;
  const int rest = 32 - top, low = (rest + 1) / 2, high = rest - low;
  const uint32_t buckets = 1u << top;
  int shift = 12;
  while (((count - 1u) >> shift) >= 1024u) ++shift;
  const uint32_t blocks = ((count - 1u) >> shift) + 1u;

  uint64_t* byKey = Objects<uint64_t>(storage, 2 * static_cast<size_t>(count));
  uint64_t* byIndex = byKey + count;
  std::unique_ptr<uint32_t[]> tables(new uint32_t[2 * (buckets + 1) + (1u << low) + blocks]());
  uint32_t* start = tables.get();
  uint32_t* next = start + buckets + 1;
  uint32_t* counts = next + buckets + 1;
  uint32_t* fill = counts + (1u << low);
  for (uint32_t i = 0; i < count; ++i) ++start[(keyOf(values[i]) >> rest) + 1];
  uint32_t largest = 0;
  for (uint32_t d = 0; d < buckets; ++d) {
    largest = std::max(largest, start[d + 1]);
    start[d + 1] += start[d];
  }
  std::copy(start, start + buckets, next);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t key = keyOf(values[i]);
    byKey[next[key >> rest]++] = (static_cast<uint64_t>(key) << 32) | i;
  }
  std::unique_ptr<uint64_t[]> scratch(new uint64_t[largest]);
  for (uint32_t c = 0; c < blocks; ++c) fill[c] = c << shift;

  std::vector<uint32_t> shared;  // places whose key equals the one before
  const auto byValue = [values](uint64_t x, uint64_t y) {
    return values[IndexOf(x)] < values[IndexOf(y)];
  };
  for (uint32_t d = 0; d < buckets; ++d) {
    const uint32_t s = start[d], n = start[d + 1] - s;
    uint64_t* sorted = byKey + s;
    if (n > 1) {
      CountingPass(sorted, scratch.get(), n, 0, low, counts);
      CountingPass(scratch.get(), sorted, n, low, high, counts);
    }
    // Runs of equal keys are sorted by value; equal neighbours there are a
    // tie (equal values always share a key). Such runs are rare but each
    // reads its values from all over memory, so those reads are started
    // together before any is waited for.
    shared.clear();
    for (uint32_t k = 1; k < n; ++k) {
      if (KeyOf(sorted[k]) == KeyOf(sorted[k - 1])) shared.push_back(k);
    }
    for (uint32_t k : shared) {
      __builtin_prefetch(values + IndexOf(sorted[k - 1]));
      __builtin_prefetch(values + IndexOf(sorted[k]));
    }
    for (size_t q = 0; q < shared.size();) {
      const uint32_t r = shared[q] - 1;
      uint32_t end = shared[q] + 1;
      for (++q; q < shared.size() && shared[q] == end; ++q) ++end;
      std::sort(sorted + r, sorted + end, byValue);
      for (uint32_t k = r + 1; k < end; ++k) {
        if (values[IndexOf(sorted[k])] == values[IndexOf(sorted[k - 1])]) return false;
      }
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t index = IndexOf(sorted[k]);
      byIndex[fill[index >> shift]++] = (static_cast<uint64_t>(s + k) << 32) | index;
    }
  }
  for (uint32_t k = 0; k < count; ++k) ranks[IndexOf(byIndex[k])] = KeyOf(byIndex[k]);
  return true;
}

// Below this size the exact way is as quick.
constexpr uint32_t kRadixFrom = 256;

}  // namespace

RankWorkspace::~RankWorkspace() { ::operator delete(storage_); }

void* RankWorkspace::Reserve(size_t bytes) {
  if (bytes > bytes_) {
    // Release, forget, then allocate: if the new request fails, the
    // destructor must not free the old storage a second time. Keep the order.
    ::operator delete(storage_);
    storage_ = nullptr;
    bytes_ = 0;
    storage_ = ::operator new(bytes);
    bytes_ = bytes;
  }
  return storage_;
}

void RankWith(RankWorkspace& workspace, const double* values, uint32_t* ranks, uint32_t count,
              const RankRange* range) {
  if (count == 0) return;
  void* storage = workspace.Reserve(16 * static_cast<size_t>(count));
  if (count >= kRadixFrom && RankDistinct(values, ranks, count, storage, range)) return;
  RankFromWarmOrder(values, ranks, count, storage);
}
