// The polish: stress-1 minimization from the configuration a run kept.
#ifndef QUORVEL_ENGINE_POLISH_H
#define QUORVEL_ENGINE_POLISH_H

#include "engine/fit.h"
#include "engine/monitor.h"
#include "engine/nmds.h"

#include <cstdint>
#include <vector>

// Stress-1 minimization from the record's positions (any D), SMACOF's
// Guttman transform against `fit`, disparities normalized to the sum of
// squared distances. Each step goes 1.3 times the transform's move and adds
// Nesterov's momentum; a step that does not lower the least stress so far
// restarts the momentum from the configuration of least stress, and
// measuring that again counts as a step. `monitor` is asked before each
// step. The polish stops after `maxSteps` steps; at a stress that is not a
// positive finite number; when `monitor` says stop; or, from step `window`
// on, when the least stress so far is not below the least of `window` steps
// before by more than `tolerance` times that (times 1e-3 where that is
// less): a step that overshoots costs one more to restart. Appends the stress before the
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

#endif  // QUORVEL_ENGINE_POLISH_H
