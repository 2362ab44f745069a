// The monotone fit of a configuration to the input order, and the scratch
// memory that its figures and the polish write over.
#ifndef QUORVEL_ENGINE_FIT_H
#define QUORVEL_ENGINE_FIT_H

#include "engine/nmds.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Memory that the fit's figures and the polish overwrite, lent by their
// caller: P doubles, P ranks and a ranking workspace (16 bytes a pair).
// Drive lends the record's embedded distances, embedded ranks and rank
// workspace, which the schedule needs no more by then, so a run takes no
// more memory a pair than the record's.
struct FitScratch {
  double* distances;
  uint32_t* ranks;
  RankWorkspace* workspace;
};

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
  // pairs in input order (4 bytes a pair, held by the fit). Values tie as
  // TieRule(tieDigits) says (toolkit.h): with 0, only equal values.
  // Every step runs on the record's pool, with the same bits at any
  // number of threads; when the record's checkpoint says stop, the fit is
  // left unfinished and may not be used. The record's rank workspace is
  // its scratch (16 bytes a pair); nothing else of the record changes.
  explicit MonotoneFit(nMDS& record, uint32_t tieDigits = 0);
  // Stress-1 of the record's current positions; overwrites `workspace` and
  // nothing else. NaN where a distance of a pair with a number is NaN or
  // fewer than two pairs count.
  double Stress(const nMDS& record, RankWorkspace& workspace) const;
  // The final figures of the record's current positions: stress-1 (the bits
  // of Stress), Spearman's rho over the pairs with a number (average ranks
  // for ties) and each point's share of the stress,
  // sqrt(sum_j r_ij^2 / (2 sum d^2)), so that the squares of the shares add
  // up to stress^2. Overwrites all of `scratch`.
  struct Figures {
    double stress, rho;
  };
  Figures Final(const nMDS& record, double* goodness, const FitScratch& scratch) const;
  // The fit of the row-major configuration `at`, for the polish: every
  // pair's distance into `distances` (P doubles) in the order of Order(),
  // each tie run sorted by distance and the pairs without a number last; the
  // blocks' sums into `sums` and their sizes P doubles further (16 bytes a
  // pair in all), and their count and sums of squares into `pooled`.
  // Returns stress-1, the bits of Stress; NaN as there, and then `pooled`
  // is left as it was. On `pool`, the same bits. Where `alone` is given,
  // the blocks of one pair each that a split top run leaves at the end are
  // not written: blocks from *alone on are each one pair's distance alone
  // (its sum, size 1), those of the last pooled.blocks - *alone pairs with
  // a number.
  double Refit(const std::vector<double>& at, uint32_t dims, double* distances, double* sums,
               Pooled& pooled, Pool* pool = nullptr, size_t* alone = nullptr) const;
  // The pairs, packed (toolkit/pairs.h), by input rank: the first `usable`
  // are those with a number. Refit and Final sort each tie run by distance
  // and keep that order for the next call, which only saves work: every
  // result is that of a fresh sort. A large run of tied values at the top
  // (pairs of objects that share nothing, in community data) is sorted only
  // as far as the fit needs: its distances below the last block's mean
  // before it, which alone can pool with that block; the rest fit
  // themselves and stay in pair order. Stress does the same.
  const std::vector<uint32_t>& Order() const { return pairs_; }

  uint32_t usable = 0;            // pairs whose dissimilarity is a number
  std::vector<uint32_t> tieRuns;  // [from, to) rank ranges of tied input values

 private:
  // Sorts the tie runs of y (distances in the order of pairs_) and fits
  // them: blocks' sums into `sums`, their sizes `stride` further on.
  // `scratch` has `room` 16-byte entries, at least usable of them where
  // `withPairs`; without, only the values are sorted unless the top run
  // can be split in that room. False where the top run's split needed the
  // distances measured afresh (then y holds nothing of use). `sorted` says
  // the runs below the top run are sorted already; `alone` is Refit's;
  // `measureTop`, where given, measures the top run's y[topFrom_ + from,
  // topFrom_ + to) as the split comes to it, which then is not measured yet.
  bool SortAndPool(double* y, double* sums, size_t stride, void* scratch, size_t room,
                   bool withPairs, Pool* pool, Pooled& pooled, bool sorted = false,
                   size_t* alone = nullptr,
                   const std::function<void(size_t, size_t)>* measureTop = nullptr) const;

  mutable std::vector<uint32_t> pairs_;
  // The top run, [topFrom_, usable), split as Order() says (topFrom_ =
  // usable where there is none), the runs below it, and how many of the
  // run's pairs came first at the last split (all of it after a full sort).
  uint32_t topFrom_ = 0;
  std::vector<uint32_t> lowerRuns_;
  mutable size_t topHead_ = 0;
};

#endif  // QUORVEL_ENGINE_FIT_H
