// The embedding engine: the nMDS record, its steps, and the pair index.
#ifndef QUORVEL_ENGINE_NMDS_H
#define QUORVEL_ENGINE_NMDS_H

#include "toolkit/toolkit.h"

#include <cstdint>
#include <vector>

// Index of the pair (b, c), b < c, among the N(N-1)/2 pairs of a = N points:
// the pairs of point 0 first, by increasing partner, then those of point 1...
// Wraps modulo 2^32 like every size in the engine; exact for N <= 65536.
uint32_t remap(uint32_t a, uint32_t b, uint32_t c);

// Pair count N(N-1)/2 in the same 32-bit arithmetic.
uint32_t PairCount(uint32_t numPoints);

class nMDS {
 public:
  nMDS(uint32_t numPoints, uint32_t numValues, const double* data, uint32_t dimensions,
       uint32_t iterations, int32_t metric, uint32_t seed);
  // Releases the per-pair arrays, then errors, then positions (and the
  // ranking's scratch), also when a step was left by an allocation failure.
  ~nMDS();
  nMDS(const nMDS&) = delete;
  nMDS& operator=(const nMDS&) = delete;

  void Initialize();
  void InitData();
  void NormalizePositions();
  void CalculateEmbeddedRanks();
  void UpdatePositions();
  void Output(double* result);
  void ErrorOut(double* result);

  uint32_t numPoints;
  uint32_t numValues;
  const double* data;
  uint32_t dimensions;
  uint32_t iterations;
  int32_t metric;
  double* inputDistances = nullptr;
  double* embeddedDistances = nullptr;
  uint32_t* inputRanks = nullptr;
  uint32_t* embeddedRanks = nullptr;
  std::vector<std::vector<double>> positions;
  std::vector<double> errors;
  // Draws the start configuration; seeded by the creator.
  Rand15 random;
  // The rankings' scratch memory, taken once for the whole run rather than
  // once per iteration.
  RankWorkspace rankWorkspace;
};

#endif  // QUORVEL_ENGINE_NMDS_H
