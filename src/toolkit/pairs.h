// The pair triangle of n points: where the pair (i, j) sits in every
// per-pair array, how many pairs there are, where a row of pairs starts,
// rows shared out by their numbers of pairs, and a pair packed in one word.
#ifndef QUORVEL_TOOLKIT_PAIRS_H
#define QUORVEL_TOOLKIT_PAIRS_H

#include "toolkit/toolkit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Index of the pair (b, c), b < c, among the N(N-1)/2 pairs of a = N points:
// the pairs of point 0 first, by increasing partner, then those of point 1...
// Wraps modulo 2^32 like every size in the engine; exact for N <= 65536.
uint32_t remap(uint32_t a, uint32_t b, uint32_t c);

// Pair count N(N-1)/2 in the same 32-bit arithmetic.
uint32_t PairCount(uint32_t numPoints);

// Where row i of the pair triangle of n points starts in pair order: the
// index of the pair (i, i + 1), in 64 bits.
inline size_t PairRowStart(uint32_t n, uint32_t i) {
  return static_cast<size_t>(i) * n - (static_cast<size_t>(i) * (i + 1)) / 2;
}

// Rows of the pair triangle of n points split into `parts` ranges of about
// equal numbers of pairs (row i has n - 1 - i): part p is rows
// [bounds[p], bounds[p + 1]). Every range is a whole number of rows.
std::vector<uint32_t> RowShares(uint32_t n, size_t parts);

// The pair (i, j), i < j, in one word as (i << 16) | j: the monotone fit
// keeps its pairs in input order this way. Exact for N <= 65536.
inline uint32_t PackPair(uint32_t i, uint32_t j) { return (i << 16) | j; }
inline uint32_t PairFirst(uint32_t pair) { return pair >> 16; }
inline uint32_t PairSecond(uint32_t pair) { return pair & 0xFFFFu; }

#endif  // QUORVEL_TOOLKIT_PAIRS_H
