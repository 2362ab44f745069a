// The pair index: where the pair (i, j) sits in every per-pair array, how
// many pairs there are, the fit's packed form of a pair, and the codes of
// the input measure.
#ifndef QUORVEL_ENGINE_PAIRS_H
#define QUORVEL_ENGINE_PAIRS_H

#include "toolkit/toolkit.h"

#include <cstdint>

// Index of the pair (b, c), b < c, among the N(N-1)/2 pairs of a = N points:
// the pairs of point 0 first, by increasing partner, then those of point 1...
// Wraps modulo 2^32 like every size in the engine; exact for N <= 65536.
uint32_t remap(uint32_t a, uint32_t b, uint32_t c);

// Pair count N(N-1)/2 in the same 32-bit arithmetic.
uint32_t PairCount(uint32_t numPoints);

// The pair (i, j), i < j, in one word as (i << 16) | j: the monotone fit
// keeps its pairs in input order this way. Exact for N <= 65536.
inline uint32_t PackPair(uint32_t i, uint32_t j) { return (i << 16) | j; }
inline uint32_t PairFirst(uint32_t pair) { return pair >> 16; }
inline uint32_t PairSecond(uint32_t pair) { return pair & 0xFFFFu; }

// Codes of the input measure, as the `metric` field holds them: any nonzero
// value selects the Euclidean distance.
enum MetricCode : int32_t { kPearson = 0, kEuclidean = 1 };

#endif  // QUORVEL_ENGINE_PAIRS_H
