// Placement: new objects placed into a finished map, one at a time, for
// predict() and the rows of a landmark map, and the map's rows measured in
// pairs for a landmark map's stress sample. Each object is placed on its
// own, from its dissimilarities to the map's points alone, so its
// coordinates are the same to the bit whichever batch, thread or process
// places it. Placement stands on the toolkit alone: the map (place/map.cpp),
// the placer (place/placer.cpp) and the batch on the pool (place/batch.cpp).
#ifndef QUORVEL_PLACE_PLACE_H
#define QUORVEL_PLACE_PLACE_H

#include "toolkit/toolkit.h"
#include "toolkit/pool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How one object is placed: where it would sit in the map refitted with it,
// each map point to lie at the distance the map's curve fits to the object's
// dissimilarity to it, scaled by 1 / (1 - S^2) for the map's stress S (see
// place.cpp). Starts: the rank-weighted mean of its `neighbours` nearest map
// points (by dissimilarity) and the positions of its `candidates` nearest
// points. Each start runs `trialSteps` steps and the one of least residual
// goes on, for at most `maxSteps` steps in all, until the residual improves
// by less than `tolerance` (relative) in a step. The tuned values are kept
// once, in R/defaults.R, and reach here through the door's request.
struct PlaceSettings {
  uint32_t neighbours = 0;
  uint32_t candidates = 0;
  uint32_t trialSteps = 0;
  uint32_t maxSteps = 0;
  double tolerance = 0.0;
};

// The map: its n points in `dims` dimensions, its curve and, for a fit of
// data, the n rows that new rows are measured against, with the fit's measure.
class PlaceMap {
 public:
  // `points` n x dims and `rows` n x m (or null), both column-major as R
  // holds them; both are copied point by point.
  PlaceMap(const double* points, size_t n, uint32_t dims, const double* rows, uint32_t m,
           int32_t metric);
  // The map's monotone regression of distance on dissimilarity as `count`
  // knots, ascending by dissimilarity (then by fitted distance), and the
  // map's stress-1, from 0 to below 1.
  void SetCurve(const double* diss, const double* fitted, size_t count, double stress);
  // The fitted distance at `diss`: linear between the knots around it, the
  // last knot's value at a knot's dissimilarity, the end values beyond them.
  double Target(double diss) const;
  // The rows as a sparse table instead (the compressed columns of an n x m
  // dgCMatrix), with the bits of their dense copy.
  void UseSparse(const int32_t* p, const int32_t* i, const double* x);
  // The dissimilarity of two rows of m values, in the fit's measure (its
  // MetricCode).
  double Dissimilarity(const double* x, const double* y) const;

  size_t n;
  uint32_t dims, m;
  int32_t metric;
  std::vector<double> at;    // point j's coordinates at j * dims
  std::vector<double> data;  // row j's values at j * m; empty for given dissimilarities
  SparseRows sparse;         // or the rows, sparse
  bool isSparse = false;
  RowPanels panels;  // the sparse rows in blocks, after UsePanels()
  // Blocks the sparse rows for RowWalker, under a community measure.
  void UsePanels();
  const RowPanels* Panels() const { return panels.blocks != 0 ? &panels : nullptr; }
  // Whether the map holds rows to measure new ones against.
  bool HasRows() const { return isSparse || !data.empty(); }
  std::vector<double> curveDiss, curveFit;
  double targetScale = 1.0;  // 1 / (1 - S^2)
  // Whether the curve's largest dissimilarity is tied with its fit spread
  // over several values (a community measure's pairs that share nothing);
  // then a pair at it is only to lie at least as far as `topFloor`, the
  // least of the fit there, and one beyond it at least as far as the top.
  bool tiedTop = false;
  double topDiss = 0.0, topFloor = 0.0;
};

// An object's place: the stress-1 of its distances to the map's points after
// their own monotone regression on its dissimilarities (ties broken by
// distance), and the steps taken from all its starts.
struct Placed {
  double stress;
  uint32_t steps;
};

// Places one object after another, keeping its scratch memory between them.
class Placer {
 public:
  Placer(const PlaceMap& map, const PlaceSettings& settings);

  // From the object's n dissimilarities to the map's points; NaN ones are
  // left out. Writes `dims` coordinates to `out` (NaN where none is a number).
  Placed FromDissimilarities(const double* diss, double* out);
  // From the object's m values: each map row j measured as the fit measured
  // its pairs, row j first, then placed as above.
  Placed FromRow(const double* row, double* out);
  // The same from a sparse row, with the bits of its dense copy.
  Placed FromSparseRow(const SparseRow& row, double* out);

 private:
  // Places the object whose dissimilarities diss_ holds.
  Placed Place(double* out);
  // The distances from `x` to the usable points.
  void Measure(const double* x);
  // The stress-1 of the distances at `x` against their own monotone fit,
  // the figure each object's place is reported with.
  void Evaluate(const double* x, double& stress);
  // At `x`: the residual sum of squares of its distances against their
  // targets (targets_[j], or the distance itself where that is a least
  // distance and the point is farther), returned, and in `next` the Guttman
  // transform of `x` against them; with `onlyUnmet`, of the points whose
  // target is not a least distance already met. `left` says whether any
  // point was left out.
  double Step(const double* x, double* next, bool onlyUnmet, bool& left);
  // The distances from `x` to every map point, and each target over its
  // distance.
  void Lengths(const double* x);
  // Steps from `x` until the residual stops improving or `steps` are taken;
  // returns the residual at `x`.
  double Anchor(double* x, uint32_t steps, uint32_t& taken);

  const PlaceMap& map_;
  PlaceSettings settings_;
  std::vector<double> diss_;          // the object's dissimilarities, one per map point
  std::vector<uint32_t> order_;       // the usable points by dissimilarity (then index)
  std::vector<uint32_t> ties_;        // [from, to) ranges of order_ with equal dissimilarity
  std::vector<double> distance_;      // per map point
  std::vector<double> shares_;        // per map point: its target over its distance
  std::vector<double> targets_;       // per map point: the scaled curve at its dissimilarity
  std::vector<char> atLeast_;         // per map point: its target is a least distance
  std::vector<double> sums_, sizes_;  // the monotone fit's blocks
  std::vector<double> x_, next_, after_, trial_;
  // A row in the other form than the map's: dense for a dense map, sparse
  // for a sparse one.
  std::vector<double> dense_;
  std::vector<uint32_t> columns_;
  std::vector<double> entries_;
};

// Every object of a batch, each on its own (place/batch.cpp). `values`
// holds the objects' values (count x m, column-major: a fit of data) or
// their dissimilarities (n x count, an object a column: given ones).
// Coordinates go to `points` (count x dims, column-major) and stress to
// `stress`. `threads` workers of a pool (the calling thread among them) take
// blocks of objects; which takes which changes no bit. `check` is asked
// between blocks, on the calling thread only.
enum class PlaceEnd { kDone, kNoMemory, kInterrupted };
// `sparse`, when given, holds the count new rows in place of `values`.
PlaceEnd PlaceAll(const PlaceMap& map, const PlaceSettings& settings, const double* values,
                  size_t count, uint32_t threads, Checkpoint* check, double* points, double* stress,
                  const SparseRows* sparse = nullptr);

// The dissimilarities of the pairs (i[r], j[r]) of the map's rows, as the
// fit measured them, the lower index first: a landmark map's stress sample.
void MeasureRowPairs(const PlaceMap& map, const int32_t* i, const int32_t* j, size_t count,
                     double* out);

#endif  // QUORVEL_PLACE_PLACE_H
