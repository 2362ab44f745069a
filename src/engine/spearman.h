// Spearman's rho between the input order and the distances of a
// configuration, for the fit's final figures.
#ifndef QUORVEL_ENGINE_SPEARMAN_H
#define QUORVEL_ENGINE_SPEARMAN_H

#include "toolkit/toolkit.h"

#include <cstdint>
#include <vector>

// Spearman's rho with average ranks for ties, from twice the average ranks,
// held as integers so the sums are exact. `y` holds the usable pairs'
// distances (no NaN) in input order, tie runs in any order; `runs` are the
// [from, to) rank ranges of equal input values. Overwrites `twice` (room for
// `usable` values) and `workspace` (16 bytes a value).
// On `pool`, the same bits. NaN when `check` said stop.
double Spearman(const double* y, uint32_t usable, const std::vector<uint32_t>& runs,
                RankWorkspace& workspace, uint32_t* twice, Pool* pool = nullptr,
                Checkpoint* check = nullptr);

#endif  // QUORVEL_ENGINE_SPEARMAN_H
