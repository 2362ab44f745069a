// The polish: stress-1 minimization from the configuration a run kept.
#ifndef QUORVEL_ENGINE_POLISH_H
#define QUORVEL_ENGINE_POLISH_H

#include "engine/fit.h"
#include "engine/monitor.h"
#include "engine/nmds.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Stress-1 minimization from the record's positions (any D), SMACOF's
// Guttman transform against `fit`, disparities normalized to the sum of
// squared distances. Each step goes 1.3 times the transform's move and adds
// Nesterov's momentum, m / (m + 3) after m steps since the last restart
// (m / (m + 3/4) above 1000 points); a step that does not lower the least
// stress so far restarts the momentum from the configuration of least
// stress, and measuring that again counts as a step; above 1000 points, a
// step that overshot that by 0.1 % or less restarts where it is, so that
// the next step is the plain relaxed transform. `monitor` is asked before each
// step. The polish stops after `maxSteps` steps; at a stress that is not a
// positive finite number; when `monitor` says stop; or, from step `window`
// on, when the least stress so far is not below the least of `window` steps
// before by more than `tolerance` times that (times 1e-3 where that is
// less). Appends the stress before the
// first step and after each step (the bits of Stress) to `trace` and leaves
// the configuration of least stress in positions. Overwrites
// scratch.distances, scratch.workspace and the fit's order of tied pairs.
// Returns the number of steps taken.
uint32_t Polish(const MonotoneFit& fit, nMDS& record, const FitScratch& scratch, uint32_t maxSteps,
                double tolerance, uint32_t window, Monitor* monitor, std::vector<double>* trace);

// The polish's stop, for every polish: from step `window` on, whether the
// least stress so far (leastSoFar[steps], the least after each step, the
// start's first) is not below the least of `window` steps before by more
// than `tolerance` times that (times 1e-3 where that is less).
bool PolishStalled(const std::vector<double>& leastSoFar, uint32_t steps, uint32_t window,
                   double tolerance);

// The loop both polishes run: from `stress`, the start's, appended to
// `trace` with the stress after each step. Each turn, while there are steps
// left, the stress is a positive finite number, `more()` and `monitor`
// agree, `step(momentum)` moves (adding Nesterov's momentum, m / (m + lag)
// after m steps since the last restart) and returns the new stress;
// `kept(stress)` is told when that is the least so far, else
// `restart(stress)` restarts the momentum: it either goes on from where it
// is and returns false, or goes back to the configuration of least stress,
// sets `stress` to its stress and returns true, and that counts as a step.
// Stops as PolishStalled() says; returns the steps taken.
template <typename Step, typename Kept, typename Restart, typename More>
uint32_t PolishLoop(double stress, uint32_t maxSteps, double tolerance, uint32_t window, double lag,
                    Monitor* monitor, std::vector<double>* trace, Step step, Kept kept,
                    Restart restart, More more) {
  double least = stress;
  if (trace != nullptr) trace->push_back(stress);
  std::vector<double> leastSoFar{least};
  double sinceRestart = 0.0;
  uint32_t steps = 0;
  while (steps < maxSteps && std::isfinite(stress) && stress > 0.0 && more()) {
    if (monitor != nullptr && !monitor->Proceed()) break;
    stress = step(sinceRestart / (sinceRestart + lag));
    ++steps;
    if (trace != nullptr) trace->push_back(stress);
    sinceRestart = sinceRestart + 1.0;
    if (stress < least) {
      least = stress;
      kept(stress);
    } else if (std::isfinite(stress) && steps < maxSteps) {
      // The momentum overshot: go on without it.
      sinceRestart = 0.0;
      if (restart(stress)) {
        leastSoFar.push_back(least);
        ++steps;
        if (trace != nullptr) trace->push_back(stress);
      }
    }
    // A step may stall or overshoot before the stress falls further, so the
    // stop looks at the least stress over a window of steps.
    leastSoFar.push_back(least);
    // The host may show how far the polish has come (no more often than it
    // wants: it times its own calls).
    if (monitor != nullptr) monitor->Report(Monitor::kPolishing, steps, least);
    if (PolishStalled(leastSoFar, steps, window, tolerance)) break;
  }
  return steps;
}

#endif  // QUORVEL_ENGINE_POLISH_H
