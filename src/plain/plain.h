// The plain surface: the routines and names that the library carries and
// nmds() does not use. They are the package's published native surface,
// each visible under its own (C or decorated) name, and the plain .C run
// `nMDS_R` with its steps; they are kept as they are, names and all. nmds()
// goes through the .Call door (entry/run.cpp) and the engine's own steps
// instead. The record's steps that this surface publishes, Initialize,
// InitData and ErrorOut, are members of the record and so live with it
// (engine/nmds.h), as does the pair index `remap` (toolkit/pairs.h).
#ifndef QUORVEL_PLAIN_PLAIN_H
#define QUORVEL_PLAIN_PLAIN_H

#include "toolkit/toolkit.h"

#include <cstdint>
#include <string>
#include <vector>

// The plain run, through .C("nMDS_R", ...): a random start drawn from
// `seed`, `iterations` rank-driven moves and the configuration into
// `result` (N x D, column-major); every argument points into an R vector
// (plain/entry.cpp).
extern "C" void nMDS_R(int* numPoints, int* numValues, double* data, int* dimensions,
                       int* iterations, double* result, int* seed, int* metric);

// Negated Pearson correlation over the positions where neither vector is
// missing: PearsonOf on copies (plain/measures.cpp).
double Pearson(std::vector<double> x, std::vector<double> y);

// sqrt(S * v / n): S the sum of squared differences over the v usable
// positions, n the length of x; EuclideanOf on copies.
double Euclidean(std::vector<double> x, std::vector<double> y);

// Orders indices by the value they point to; strict IEEE less-than. The
// ranking sorts (value, index) entries instead, with the same comparisons
// and so the same order (toolkit/rank.cpp).
struct compare {
  const double* values;
  bool operator()(uint32_t a, uint32_t b) const { return values[a] < values[b]; }
};

namespace mylocal {
// Rewrites `ranks` (a permutation of 0..count-1 on entry) so that entry i is
// the place of values[i] in ascending order, sorting from the previous order.
// NaN values rank after every number, among themselves in their previous
// order. RankWith with a workspace of its own (plain/rank.cpp).
void rank(const double* values, uint32_t* ranks, uint32_t count);
}  // namespace mylocal

// Splits `text` at every byte of `delimiters` into `tokens`, skipping leading
// delimiters; each later delimiter ends one (possibly empty) token. A string
// utility that nothing in the library calls (plain/tokenize.cpp).
void Tokenize(const std::string& text, std::vector<std::string>& tokens,
              const std::string& delimiters);

#endif  // QUORVEL_PLAIN_PLAIN_H
