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

// The fit of a configuration to the input order: Kruskal's stress-1 after
// monotone (isotonic) regression of the embedded distances on the input
// dissimilarities, ties in the input broken by distance (primary approach);
// pairs with a NaN dissimilarity are left out. Every distance is measured
// from the positions with the arithmetic of CalculateEmbeddedRanks, so the
// bits are those of embeddedDistances.
class MonotoneFit {
 public:
  // Reads the input ranks and values of a record whose RankInput has run:
  // how many pairs have a number, the runs of tied input values and the
  // pairs in input order (4 bytes a pair, held by the fit).
  explicit MonotoneFit(const nMDS& record);
  // Stress-1 of the record's current positions. Borrows the record's rank
  // workspace and changes nothing else; NaN where a distance of a pair with
  // a number is NaN or fewer than two pairs count.
  double Stress(nMDS& record) const;
  // The final figures of the record's current positions: stress-1 (the bits
  // of Stress), Spearman's rho over the pairs with a number (average ranks
  // for ties) and each point's share of the stress,
  // sqrt(sum_j r_ij^2 / (2 sum d^2)), so that the squares of the shares add
  // up to stress^2. Overwrites embeddedDistances, embeddedRanks and the
  // workspace.
  struct Figures {
    double stress, rho;
  };
  Figures Final(nMDS& record, double* goodness) const;
  // Stress-1 minimization from the record's positions (any D), SMACOF's
  // Guttman transform against the monotone fit, disparities normalized to the
  // sum of squared distances, each step over-relaxed (1.9 times the
  // transform's move: about half the steps; the best configuration is kept
  // all the same). Stops after `maxSteps`, when stress improves by less than
  // `tolerance` (relative) in a step, or when `monitor` says stop.
  // Appends each step's stress (the bits of Stress) to `trace` and leaves the
  // best configuration in positions. Overwrites embeddedDistances and the
  // workspace. Returns the number of steps taken.
  uint32_t Polish(nMDS& record, uint32_t maxSteps, double tolerance, Monitor* monitor,
                  std::vector<double>* trace) const;

  uint32_t usable = 0;             // pairs whose dissimilarity is a number
  std::vector<uint32_t> tieRuns;   // [from, to) rank ranges of equal input values

 private:
  // The pairs (i << 16) | j, i < j, by input rank: the first `usable` are
  // those with a number. Polish and Final sort each tie run by distance and
  // keep that order for the next call, which only saves work: every result
  // is that of a fresh sort.
  mutable std::vector<uint32_t> pairs_;
};

#endif  // QUORVEL_ENGINE_NMDS_H
