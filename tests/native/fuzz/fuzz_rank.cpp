// Ranks arbitrary doubles from a warm order drawn from the input: the result
// must be a permutation, numbers in order with NaN after them, and equal to
// the literal reference, ties included.
#include "reference.h"
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, bytes, 4);
  const size_t count = (size - 4) / 8;
  std::vector<double> values(count);
  if (count > 0) std::memcpy(values.data(), bytes + 4, count * 8);
  // Heavy ties and repeats: reuse a few of the input's values when asked.
  if (seed & 1) {
    for (size_t k = 0; k < count; ++k) values[k] = values[k % (1 + (seed >> 1) % 5)];
  }
  // Large sizes reach the radix path: repeat the input up to several thousand.
  if ((seed & 6) == 6 && count > 0) {
    const size_t original = count;
    values.resize(original * (1 + (seed >> 8) % 64));
    for (size_t k = original; k < values.size(); ++k) {
      values[k] = values[k % original] * (1.0 + static_cast<double>(k) * 1e-9);
    }
  }
  const uint32_t n = static_cast<uint32_t>(values.size());
  std::vector<uint32_t> warm(n);
  std::iota(warm.begin(), warm.end(), 0u);
  std::shuffle(warm.begin(), warm.end(), std::mt19937(seed));

  std::vector<uint32_t> got = warm, expected = warm;
  mylocal::rank(values.data(), got.data(), n);
  reference::Rank(values.data(), expected.data(), n);
  if (got != expected) std::abort();
  std::vector<uint32_t> order(n, n);
  for (uint32_t i = 0; i < n; ++i) {
    if (got[i] >= n || order[got[i]] != n) std::abort();
    order[got[i]] = i;
  }
  for (uint32_t k = 1; k < n; ++k) {
    const double a = values[order[k - 1]], b = values[order[k]];
    if (std::isnan(a) && !std::isnan(b)) std::abort();
    if (!std::isnan(a) && !std::isnan(b) && b < a) std::abort();
  }
  return 0;
}
