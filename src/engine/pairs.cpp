// The pair index and the pair count.
#include "engine/pairs.h"

uint32_t remap(uint32_t a, uint32_t b, uint32_t c) {
  return a * b + c - (((b + 1u) * (b + 2u)) >> 1);
}

uint32_t PairCount(uint32_t numPoints) { return (numPoints * (numPoints - 1u)) >> 1; }
