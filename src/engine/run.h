// A whole run as nmds() asks for it: its settings, its report and Drive.
#ifndef QUORVEL_ENGINE_RUN_H
#define QUORVEL_ENGINE_RUN_H

#include "engine/nmds.h"
#include "engine/switched.h"

#include <cstdint>
#include <vector>

// What a run does beyond the plain schedule. A default-constructed value is
// the plain schedule from a drawn start with every stress measured; the
// tuned values of a default run are kept once, in R/defaults.R, and reach
// the engine from there.
struct RunSettings {
  // kRanked: classical scaling of the square roots of the input's ranks,
  // tied values sharing the mean of theirs.
  enum Start { kDrawn = 0, kGiven = 1, kClassical = 2, kRanked = 3 };
  Start start = kDrawn;
  const double* given = nullptr;  // kGiven: N x D, column-major
  // Stop when the least stress so far has improved by less than `tolerance`
  // (relative) over the last `window` iterations, and keep the configuration
  // of least stress. Without it the whole schedule runs and the last one is
  // kept.
  bool converge = false;
  uint32_t window = 0;
  double tolerance = 0.0;
  // Without `converge`, the stress of every this many iterations (and of the
  // last configuration) is measured for the trace; the others are NaN. At
  // least 1.
  uint32_t traceEvery = 1;
  // Input values that round to the same this many significant digits tie
  // in the fit, its stress, rho and the polish (0: only equal values).
  uint32_t tieDigits = 0;
  bool polish = false;
  uint32_t polishSteps = 0;
  double polishTolerance = 0.0;
  uint32_t polishWindow = 0;  // steps over which the polish must gain its tolerance
  bool rotate = false;        // turn the result to its principal axes
  // The model, tie treatment, stress formula and pair weights of the fit
  // (engine/switched.h). Weights of 0 leave their pairs out as a NaN
  // dissimilarity does; where the others are all 1 the weights go no
  // further, and a run with no other switch is then a default one.
  FitSwitches switches;
};

struct RunReport {
  enum End { kCap = 0, kConverged = 1, kInterrupted = 2 };
  End end = kCap;
  uint32_t moves = 0;          // iterations run
  uint32_t best = 0;           // the configuration kept: after this many moves
  std::vector<double> stress;  // of the configurations after 0, 1, ... moves
  std::vector<double> polish;  // before and after each polish step
  double finalStress = 0.0, rho = 0.0;
  std::vector<double> goodness;
  // The result, N x D column-major: the configuration kept, after the fit
  // figures were taken, turned to its principal axes where asked. Empty
  // when the run was interrupted.
  std::vector<double> points;
};

// A start, the schedule with its stress measured as it goes, an early stop,
// the best configuration kept, a polish, the final fit figures and the
// result. The record comes with its pairs allocated and its input
// dissimilarities in place, not yet ranked.
RunReport Drive(nMDS& record, const RunSettings& settings, Monitor* monitor);

#endif  // QUORVEL_ENGINE_RUN_H
