// The polish: stress-1 minimization by SMACOF's Guttman transform against
// the monotone fit, from the configuration the schedule kept.
#include "engine/polish.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The polish's over-relaxation: each step goes this far along the Guttman
// transform's move (1: the plain transform). For fixed disparities any
// factor in [1, 2) still lowers the stress; near 2 the polish needed about
// half the steps to its tolerance on real data and ended lower.
const double kRelax = 1.9;
// Steps over which the polish's least stress must improve by its tolerance.
const uint32_t kPolishWindow = 5;

using Lanes = lanes::Pair;
using lanes::Load;
using lanes::Store;

}  // namespace

uint32_t Polish(const MonotoneFit& fit, nMDS& record, const FitScratch& scratch,
                uint32_t maxSteps, double tolerance, Monitor* monitor,
                std::vector<double>* trace) {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t pairs = fit.Order().size(), cells = static_cast<size_t>(n) * dims;
  std::vector<double> at = Flatten(record.positions, dims), next(cells), best(at);
  double* distances = scratch.distances;
  double* sums = static_cast<double*>(scratch.workspace->Reserve(16 * pairs));
  double* sizes = sums + pairs;
  const uint32_t* order = fit.Order().data();

  // Distances in input order (ties by distance), the fit and its stress; the
  // blocks stay in the workspace for the next move.
  Pooled pooled{0, 0.0, 0.0};
  const auto measure = [&]() { return fit.Refit(at, dims, distances, sums, pooled); };
  // The Guttman transform's sum for one pair, b_ij (x_i - x_j) into x_i
  // and its negative into x_j.
  const auto move = [&](uint32_t pair, double weight) {
    const size_t i = PairFirst(pair), j = PairSecond(pair);
    if (dims == 2) {
      const Lanes step = Lanes{weight, weight} * (Load(&at[2 * i]) - Load(&at[2 * j]));
      Store(&next[2 * i], Load(&next[2 * i]) + step);
      Store(&next[2 * j], Load(&next[2 * j]) - step);
      return;
    }
    for (uint32_t m = 0; m < dims; ++m) {
      const double step = weight * (at[i * dims + m] - at[j * dims + m]);
      next[i * dims + m] = next[i * dims + m] + step;
      next[j * dims + m] = next[j * dims + m] - step;
    }
  };

  double stress = measure(), least = stress;
  if (trace != nullptr) trace->push_back(stress);
  std::vector<double> leastSoFar{least};
  uint32_t steps = 0;
  while (steps < maxSteps && std::isfinite(stress) && stress > 0.0) {
    if (monitor != nullptr && !monitor->Proceed()) break;
    // Disparities scaled to the distances' sum of squares, as dhat / d per
    // pair. A pair without a dissimilarity takes its own distance (weight
    // 1): that keeps the unweighted transform a majorization of the stress
    // over the rest.
    double fitted = 0.0;
    for (size_t b = 0; b < pooled.blocks; ++b) {
      const double mean = sums[b] / sizes[b];
      fitted = fitted + (mean * mean) * sizes[b];
    }
    const double scale = std::sqrt(pooled.squares / fitted);
    // The Guttman transform, x_i <- (1/N) sum_j b_ij (x_i - x_j), summed in
    // input order.
    std::fill(next.begin(), next.end(), 0.0);
    size_t r = 0;
    for (size_t b = 0; b < pooled.blocks; ++b) {
      const double target = scale * (sums[b] / sizes[b]);
      for (const size_t end = r + static_cast<size_t>(sizes[b]); r < end; ++r) {
        const double d = distances[r];
        move(order[r], d > 0.0 ? target / d : 0.0);
      }
    }
    for (; r < pairs; ++r) move(order[r], distances[r] > 0.0 ? 1.0 : 0.0);
    const double size = static_cast<double>(n);
    for (size_t c = 0; c < cells; ++c) {
      const double guttman = next[c] / size;
      at[c] = kRelax == 1.0 ? guttman : at[c] + kRelax * (guttman - at[c]);
    }
    ++steps;
    stress = measure();
    if (trace != nullptr) trace->push_back(stress);
    if (stress < least) {
      least = stress;
      best = at;
    }
    // The over-relaxed step may rise for a step or two before it falls
    // further, so the stop looks at the least stress over a short window.
    leastSoFar.push_back(least);
    if (steps >= kPolishWindow) {
      const double before = leastSoFar[steps - kPolishWindow];
      if (!(before - least > tolerance * before)) break;
    }
  }
  Unflatten(best, dims, record.positions);
  return steps;
}
