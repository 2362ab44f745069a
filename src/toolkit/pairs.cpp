// The pair index, the pair count and the rows of the triangle shared out.
#include "toolkit/pairs.h"

uint32_t remap(uint32_t a, uint32_t b, uint32_t c) {
  return a * b + c - (((b + 1u) * (b + 2u)) >> 1);
}

uint32_t PairCount(uint32_t numPoints) { return (numPoints * (numPoints - 1u)) >> 1; }

std::vector<uint32_t> RowShares(uint32_t n, size_t parts) {
  if (parts == 0) parts = 1;
  std::vector<uint32_t> bounds(parts + 1, n > 0 ? n - 1 : 0);
  bounds[0] = 0;
  const uint64_t pairs = n > 1 ? static_cast<uint64_t>(n) * (n - 1) / 2 : 0;
  uint64_t before = 0;  // pairs of rows [0, i)
  size_t p = 1;
  for (uint32_t i = 0; i + 1 < n && p < parts; ++i) {
    before += n - 1 - i;
    while (p < parts && before * parts >= pairs * p) bounds[p++] = i + 1;
  }
  return bounds;
}
