// The fit under the peers' switches: the model of the regression (one
// monotone fit of all pairs, one for each point's pairs, a hybrid of a
// monotone fit of all pairs and a linear one of the small dissimilarities,
// or a linear fit), the treatment of tied dissimilarities, Kruskal's stress
// formula and the weights of the pairs; and the polish that minimises that
// stress. A run with none of them set takes MonotoneFit and Polish instead,
// whose bits it keeps.
#ifndef QUORVEL_ENGINE_SWITCHED_H
#define QUORVEL_ENGINE_SWITCHED_H

#include "engine/monitor.h"
#include "engine/nmds.h"

#include <cstdint>
#include <vector>

struct FitSwitches {
  enum Model { kGlobal = 0, kLocal = 1, kHybrid = 2, kLinear = 3 };
  Model model = kGlobal;
  // Tied dissimilarities get equal fitted distances (Kruskal's secondary
  // approach) rather than any order of them (the primary).
  bool secondary = false;
  uint32_t formula = 1;             // Kruskal's stress formula, 1 or 2
  double threshold = 0.8;           // kHybrid: the linear fit takes the pairs below it
  const double* weights = nullptr;  // P positive weights in pair order, or none
  bool Plain() const {
    return model == kGlobal && !secondary && formula == 1 && weights == nullptr;
  }
};

// The stress of a configuration under the switches. Each group of pairs
// (the one group of all pairs; each point's pairs under kLocal; all pairs
// and those below the threshold under kHybrid) has its own regression of
// the distances on the dissimilarities and its own stress,
// S_g^2 = sum w (d - dhat)^2 / sum w t^2, with t = d (formula 1) or
// t = d - (the weighted mean of d) (formula 2); the stress is the root of
// the mean of the groups' S_g^2, over every point under kLocal. A group of
// fewer than two pairs adds 0. Pairs with a NaN dissimilarity are left out.
// Every sum runs in one order fixed by the input, on the calling thread, so
// the bits do not depend on the threads.
class SwitchedFit {
 public:
  // Reads the record's dissimilarities (any ranks); values tie as
  // TieRule(tieDigits) says.
  SwitchedFit(const nMDS& record, const FitSwitches& switches, uint32_t tieDigits);
  // The stress of the row-major configuration `at`; with `gradient` (N x D,
  // row-major) its gradient, and with `goodness` (N) each point's share,
  // whose squares add up to the stress squared. NaN where a distance is.
  double Evaluate(const std::vector<double>& at, uint32_t dims, double* gradient,
                  double* goodness) const;
  double Stress(const nMDS& record) const {
    return Evaluate(Flatten(record.positions, record.dimensions), record.dimensions, nullptr,
                    nullptr);
  }

 private:
  struct Group {
    size_t from, to;             // its entries
    bool monotone;               // else linear
    std::vector<uint32_t> runs;  // monotone: [from, to) runs of tied values, absolute
  };
  uint32_t points_;
  bool secondary_;
  uint32_t formula_;
  double groups_ = 1.0;          // how many groups the mean runs over
  std::vector<uint32_t> pairs_;  // packed, each group's entries in dissimilarity order
  std::vector<double> diss_, weight_;
  std::vector<Group> group_;
  // Scratch of Evaluate: distances, the order within tie runs, fitted values.
  mutable std::vector<double> d_, y_, w_, fit_, coef_;
  mutable std::vector<uint32_t> order_;
};

// Minimises the switched stress from the record's positions by gradient
// steps with Nesterov's momentum, restarted from the configuration of least
// stress when a step does not lower it (the step then halves, and measuring
// again counts as a step; each step that lowers it lengthens the next by a
// fifth). Stops as Polish does (maxSteps, tolerance over `window` steps, a
// stress that is not a positive finite number, the monitor); appends each
// stress to `trace` and leaves the configuration of least stress in
// positions. Returns the number of steps taken.
uint32_t SwitchedPolish(const SwitchedFit& fit, nMDS& record, uint32_t maxSteps, double tolerance,
                        uint32_t window, Monitor* monitor, std::vector<double>* trace);

#endif  // QUORVEL_ENGINE_SWITCHED_H
