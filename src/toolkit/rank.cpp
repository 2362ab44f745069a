#include "toolkit/toolkit.h"

#include <algorithm>
#include <memory>

namespace mylocal {

void rank(const double* values, uint32_t* ranks, uint32_t count) {
  if (count == 0) return;
  std::unique_ptr<uint32_t[]> order(new uint32_t[count]);
  for (uint32_t i = 0; i < count; ++i) order[ranks[i]] = i;
  // A comparator that is not a strict weak order lets std::sort run off the
  // array, so NaN never reaches it: numbers first, NaN after, both keeping the
  // warm order, and only the numbers are sorted.
  uint32_t* numbersEnd =
      std::stable_partition(order.get(), order.get() + count,
                            [values](uint32_t i) { return !std::isnan(values[i]); });
  std::sort(order.get(), numbersEnd, compare{values});
  for (uint32_t k = 0; k < count; ++k) ranks[order[k]] = k;
}

}  // namespace mylocal
