// The plane path: the fast way for two-dimensional configurations through
// the iteration and the monotone fit, with the predicates that choose it.
// Every result has the bits of the general path.
#ifndef QUORVEL_ENGINE_PLANE_H
#define QUORVEL_ENGINE_PLANE_H

#include "toolkit/toolkit.h"
#include "toolkit/pool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plane {

// Whether the distances of the row-major coordinates `at` (d to a point) go
// the plane's way: two dimensions, every coordinate finite (so no distance
// is NaN). CalculateEmbeddedRanks and the fit both ask here, and their
// distances agree to the bit.
bool FiniteTwoDims(const std::vector<double>& at, uint32_t d);
// Whether every coordinate of `at` is small enough (at most 1e290 in
// magnitude) that no difference, product or quotient of a move of
// UpdatePositions can overflow or be NaN, and none is -0 (so no sum of moves
// is -0 either). Then subtracting a pair's first move gives its second
// move's sum to the bit; the plane's Move needs it, with two dimensions.
bool SmallNoNegativeZero(const std::vector<double>& at);

// Every pair's distance into `out`, in pair order, from the row-major
// coordinates `at` of n points; returns their exact extremes.
RankRange Measure(const double* at, uint32_t n, double* out);
// The same for the pairs of rows [from, to) only, from the coordinates split
// into xs and ys; `out` is where row `from`'s pairs go. Measure is this over
// all rows, so any split into row ranges gives its bits.
RankRange MeasureRows(const double* xs, const double* ys, uint32_t n, uint32_t from, uint32_t to,
                      double* out);
// The distances of the packed pairs `pairs[0, count)` (toolkit/pairs.h) into
// `out`, in that order: the monotone fit's walk.
void MeasurePackedPairs(const double* at, const uint32_t* pairs, size_t count, double* out);
// The moves of UpdatePositions added into `next` (row-major, a copy of
// `at`), for tame coordinates; returns the rank error.
double Move(const double* at, double* next, uint32_t n, const uint32_t* inputRanks,
            const uint32_t* embeddedRanks, double divisor);
// Asks early for the ranks of row i's pairs with partners [j0, j1), j > i.
void PrefetchRow(const uint32_t* inputRanks, const uint32_t* embeddedRanks, uint32_t n, uint32_t i,
                 uint32_t j0, uint32_t j1);
// Move's steps for the pairs (i, j) of rows [i0, i1) and partners j in
// [j0, j1), j > i, added into `next` in Move's order within the tile;
// returns their rank error, exactly, as an integer. Tiles taken in an order
// where every point's tiles come as its pairs come in Move (see
// UpdatePositions) give Move's bits.
uint64_t TileMove(const double* at, double* next, uint32_t n, uint32_t i0, uint32_t i1, uint32_t j0,
                  uint32_t j1, const uint32_t* inputRanks, const uint32_t* embeddedRanks,
                  double divisor);

// Move's sums for the points [lo, hi) alone, each point's moves added in
// Move's order (its pairs with lower points first, by increasing partner,
// then its own row), into `next`; returns the rank error of the pairs of
// rows [lo, hi), exactly, as an integer.
uint64_t GatherMove(const double* at, double* next, uint32_t n, uint32_t lo, uint32_t hi,
                    const uint32_t* inputRanks, const uint32_t* embeddedRanks, double divisor);

}  // namespace plane

#endif  // QUORVEL_ENGINE_PLANE_H
