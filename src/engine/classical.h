// Classical scaling, the start of a run from the input's own geometry.
#ifndef QUORVEL_ENGINE_CLASSICAL_H
#define QUORVEL_ENGINE_CLASSICAL_H

#include "toolkit/toolkit.h"

#include <cstdint>

// Classical (Torgerson) scaling: the first `k` principal coordinates, N x k
// column-major into `out`. Deterministic, fixed-order arithmetic; nothing of
// size N x N. Returns false when `check` said stop.
//
// From the pairs: `values` holds P dissimilarities in pair order; their
// squares (`pearson`: 2 + 2d, the squared distance of the rows centred and
// scaled to unit length) are double-centred implicitly. NaN values count as
// the mean of the others, infinite ones as the largest finite one. `scratch`
// has room for P doubles and is overwritten.
// The passes over the pairs run on `pool`, with the same bits.
bool ClassicalFromPairs(const double* values, uint32_t numPoints, uint32_t k, bool pearson,
                        double* scratch, double* out, Checkpoint* check, Pool* pool = nullptr);
// From a data matrix without missing values (N x M, column-major): the
// principal components of the centred columns (Euclidean), or of the rows
// centred and scaled to unit length (Pearson); the same coordinates as
// classical scaling of the measured dissimilarities, up to each axis' sign.
// Returns false where this route does not apply (missing values, too many
// columns); the caller then goes through the pairs.
bool ClassicalFromData(const double* data, uint32_t numPoints, uint32_t numValues, uint32_t k,
                       bool pearson, double* out);

#endif  // QUORVEL_ENGINE_CLASSICAL_H
