// The embedding engine: the nMDS record, its steps, and the pair index.
#ifndef QUORVEL_ENGINE_NMDS_H
#define QUORVEL_ENGINE_NMDS_H

#include "toolkit/toolkit.h"
#include "engine/monitor.h"
#include "engine/pairs.h"

#include <cmath>
#include <cstdint>
#include <vector>

class nMDS {
 public:
  nMDS(uint32_t numPoints, uint32_t numValues, const double* data, uint32_t dimensions,
       uint32_t iterations, uint32_t seed, int32_t metric);
  // Releases the per-pair arrays, then errors, then positions (and the
  // ranking's scratch), also when a step was left by an allocation failure.
  ~nMDS();
  nMDS(const nMDS&) = delete;
  nMDS& operator=(const nMDS&) = delete;

  // AllocatePairs, then DrawStart.
  void Initialize();
  // The per-pair arrays, both rank arrays set to the identity. With
  // `inputStorage`, inputDistances lives there (P doubles, the caller's).
  void AllocatePairs(double* inputStorage = nullptr);
  // The random start configuration: N * D draws in point order.
  void DrawStart();
  // A given start configuration instead of the draws: N x D, column-major.
  void SetStart(const double* start);

  // MeasureInput, then RankInput.
  void InitData();
  // Every pair's dissimilarity from the data matrix, in pair order.
  void MeasureInput();
  // Given dissimilarities instead of measured ones: P values in pair order.
  void SetInput(const double* values);
  // The input ranks, by the warm-start ranking from the identity.
  void RankInput();

  void NormalizePositions();
  void CalculateEmbeddedRanks();
  void UpdatePositions();
  void Output(double* result);
  void ErrorOut(double* result);

  // The run schedule: `iterations` rounds of NormalizePositions,
  // CalculateEmbeddedRanks and UpdatePositions, then a last normalization.
  // An observer may end it early (see IterationObserver). Returns the number
  // of moves made.
  uint32_t Iterate(IterationObserver* observer = nullptr);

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
  // once per iteration. Between rankings the fit figures borrow it.
  RankWorkspace rankWorkspace;
  // Set when AllocatePairs was handed the storage of inputDistances: the
  // caller owns it then, and the record does not release it.
  bool borrowedInput = false;
};

// The configuration as one row-major array (point p's coordinates at p * D),
// so pair loops walk memory in order, and back into the record's points.
std::vector<double> Flatten(const std::vector<std::vector<double>>& positions, uint32_t d);
void Unflatten(const std::vector<double>& flat, uint32_t d,
               std::vector<std::vector<double>>& positions);

// The iteration's fast path for two-dimensional configurations whose
// coordinates are all finite (engine/plane.cpp); the same bits as the
// general path.
namespace plane {
// Every pair's distance into `out`, in pair order, from the row-major
// coordinates `at`; returns their exact extremes.
RankRange Measure(const double* at, uint32_t n, double* out);
// The moves of UpdatePositions added into `next` (row-major, a copy of
// `at`), for coordinates no larger than 1e290 and none -0; returns the rank
// error.
double Move(const double* at, double* next, uint32_t n, const uint32_t* inputRanks,
            const uint32_t* embeddedRanks, double divisor);
}  // namespace plane

#endif  // QUORVEL_ENGINE_NMDS_H
