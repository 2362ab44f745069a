// The engine's chief header: the nMDS record, which owns a run's memory, and
// its steps. The engine's other rooms each have a header of their own: the
// host's monitor (monitor.h), the plane path (plane.h), classical scaling
// (classical.h), the axes turn (axes.h), the monotone fit (fit.h),
// Spearman's rho (spearman.h), the polish (polish.h) and the whole run
// (run.h). The pair index is the toolkit's (toolkit/pairs.h).
#ifndef QUORVEL_ENGINE_NMDS_H
#define QUORVEL_ENGINE_NMDS_H

#include "toolkit/toolkit.h"
#include "toolkit/pairs.h"
#include "toolkit/pool.h"
#include "engine/monitor.h"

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

  // The record's lifetime and its start (engine/record.cpp).
  // The per-pair arrays, both rank arrays set to the identity. With
  // `inputStorage`, inputDistances lives there (P doubles, the caller's).
  void AllocatePairs(double* inputStorage = nullptr);
  // The random start configuration: N * D draws in point order.
  void DrawStart();
  // A given start configuration instead of the draws: N x D, column-major.
  void SetStart(const double* start);
  // The configuration, column by column, into `result` (N x D).
  void Output(double* result);

  // The input (engine/data.cpp).
  // Every pair's dissimilarity from the data matrix, in pair order. False
  // when `checkpoint` said stop (the values are then incomplete).
  bool MeasureInput();
  // Given dissimilarities instead of measured ones: P values in pair order.
  void SetInput(const double* values);
  // The input ranks, by the warm-start ranking from the identity. False,
  // with the ranks as they were, when `checkpoint` said stop.
  bool RankInput();

  // The iteration (engine/iterate.cpp).
  void NormalizePositions();
  // False, with the ranks as they were, when `checkpoint` said stop.
  bool CalculateEmbeddedRanks();
  void UpdatePositions();
  // The run schedule: `iterations` rounds of NormalizePositions,
  // CalculateEmbeddedRanks and UpdatePositions, then a last normalization.
  // An observer may end it early (see IterationObserver). Returns the number
  // of moves made.
  uint32_t Iterate(IterationObserver* observer = nullptr);

  // The plain run's steps, a few of the above in one call each
  // (engine/record.cpp). They are published names, so they keep their form;
  // nmds() takes the steps one by one instead.
  // AllocatePairs, then DrawStart.
  void Initialize();
  // MeasureInput, then RankInput.
  void InitData();
  // The recorded rank errors, `iterations` of them, NaN past those recorded.
  void ErrorOut(double* result);

  uint32_t numPoints;
  uint32_t numValues;
  const double* data;
  uint32_t dimensions;
  uint32_t iterations;
  int32_t metric;
  // A community measure (MetricCode from kManhattan on) that the input is
  // measured with in place of the metric's, or kPearson (0) for none; set
  // by nmds_run, never by the plain run.
  int32_t measure = kPearson;
  // The input as a sparse table by rows, in place of `data`, or none.
  const SparseRows* sparse = nullptr;
  double* inputDistances = nullptr;
  double* embeddedDistances = nullptr;
  uint32_t* inputRanks = nullptr;
  uint32_t* embeddedRanks = nullptr;
  std::vector<std::vector<double>> positions;
  std::vector<double> errors;
  // Draws the start configuration; seeded by the creator.
  Rand15 random;
  // The rankings' scratch memory, taken once for the whole run rather than
  // once per iteration. Between rankings a run lends it to the fit.
  RankWorkspace rankWorkspace;
  // Set when AllocatePairs was handed the storage of inputDistances: the
  // caller owns it then, and the record does not release it.
  bool borrowedInput = false;
  // The caller's threads for the steps, or none: each step then runs on the
  // calling thread alone. The bits are the same either way, at any count.
  Pool* pool = nullptr;
  // Asked between the pieces of a long step, on the calling thread; none
  // for the plain run, which is never stopped.
  Checkpoint* checkpoint = nullptr;
  // How CalculateEmbeddedRanks orders equal distances (see RankWith): as
  // the plain run does, or by their previous ranks, which the bucket
  // ranking keeps at any size (Drive's rule from the classical start).
  Ties embeddedTies = Ties::kSort;
  // The pairs' weights in the rank-driven move (P values), or none: each
  // pair's move is its rank difference times its weight, on one thread.
  const double* moveWeights = nullptr;
  // The same for RankInput's equal dissimilarities: with Ties::kWarm from
  // the identity they keep their index order.
  Ties inputTies = Ties::kSort;

 private:
  // The least and the greatest of the dissimilarities MeasureInput wrote
  // into measuredOf_ (none where one was NaN), for RankInput's ranking.
  RankRange measuredRange_{0.0, 0.0};
  const double* measuredOf_ = nullptr;
};

// The configuration as one row-major array (point p's coordinates at p * D),
// so pair loops walk memory in order, and back into the record's points.
std::vector<double> Flatten(const std::vector<std::vector<double>>& positions, uint32_t d);
void Unflatten(const std::vector<double>& flat, uint32_t d,
               std::vector<std::vector<double>>& positions);

#endif  // QUORVEL_ENGINE_NMDS_H
