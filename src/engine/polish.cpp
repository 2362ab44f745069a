// The polish: stress-1 minimization by SMACOF's Guttman transform against
// the monotone fit, from the configuration the schedule kept.
#include "engine/polish.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The polish's over-relaxation: each step goes this far along the Guttman
// transform's move (1: the plain transform) before the momentum is added.
// With the momentum, 1.3 reached the same stress in the fewest steps over
// 24 data sets; from 1.7 on the steps overshoot and restart too often.
const double kRelax = 1.3;
// The momentum's lag: m / (m + lag) after m steps since a restart, and how
// far a step may overshoot and still restart where it is (the share of the
// least stress; from further up the polish goes back to the best). Above
// kLargeMap points the polish is that of one classical start (the default
// search makes no other try there), whose long shallow valleys (community
// data, half the pairs tied at the top) Nesterov's own lag, 3, crosses too
// slowly: 3/4 takes the 3000 sites of bench/community.R to the same stress
// (+0.01 %) in 218 steps, not 357 (3/8 took more again), and a small
// overshoot that goes on in place saves the step that measures the best
// again. Up to kLargeMap points the polishes of the search's random starts
// found the best minimum less often with either (USArrests: 4 times by the
// 27th try with the lag, 3 times in 30 with the restarts in place, 4 in 15
// with neither), so they keep Nesterov's lag and always go back.
const uint32_t kLargeMap = 1000;
const double kLargeLag = 0.75, kSmallLag = 3.0;
const double kOvershoot = 1e-3;
// Below this stress the tolerance counts as absolute: a map this close to
// exact gains nothing visible, and relative gains there go on for hundreds
// of steps.
const double kStressFloor = 1e-3;

// Nesterov's momentum on the relaxed transform x: returns x + momentum *
// (x - previous) and keeps x as the next step's previous.
inline double Accelerate(double x, double momentum, double& previous) {
  const double moved = x + momentum * (x - previous);
  previous = x;
  return moved;
}

using Lanes = lanes::Pair;
using lanes::Load;
using lanes::Store;

// The polish's sums over the pairs, and over the fit's blocks, go in
// stretches, each summed in input order on its own and the stretches'
// sums added in stretch order: one stretch below 2^17 terms, 64 from
// there, so that a pool's workers share them. The rule depends on the
// count alone, and so do the bits.
size_t SumStretches(size_t count) { return count < (size_t{1} << 17) ? 1 : 64; }

// The Guttman transform's sum for one pair, b_ij (x_i - x_j) into x_i and
// its negative into x_j (the plane has its own, beside the coordinates).
inline void Move(const double* at, double* next, uint32_t dims, uint32_t pair, double weight) {
  const size_t i = PairFirst(pair), j = PairSecond(pair);
  for (uint32_t m = 0; m < dims; ++m) {
    const double step = weight * (at[i * dims + m] - at[j * dims + m]);
    next[i * dims + m] = next[i * dims + m] + step;
    next[j * dims + m] = next[j * dims + m] - step;
  }
}

}  // namespace

uint32_t Polish(const MonotoneFit& fit, nMDS& record, const FitScratch& scratch, uint32_t maxSteps,
                double tolerance, uint32_t window, Monitor* monitor, std::vector<double>* trace) {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t pairs = fit.Order().size(), cells = static_cast<size_t>(n) * dims;
  std::vector<double> at = Flatten(record.positions, dims), next(cells), best(at);
  double* distances = scratch.distances;
  double* sums = static_cast<double*>(scratch.workspace->Reserve(16 * pairs));
  double* sizes = sums + pairs;
  const uint32_t* order = fit.Order().data();
  Pool* pool = record.pool;
  const size_t stretches = SumStretches(pairs);
  // Stretch s's sum of the transform (the first's is `next` itself).
  std::vector<double> partial((stretches - 1) * cells);
  // Each worker's points in the plane, coordinates and sums side by side,
  // 32 bytes a point from a cache line's start.
  std::vector<double> sides(dims == 2 ? 4 * static_cast<size_t>(n) * WorkersOf(pool) + 8 : 0);
  double* side = sides.data();
  while (reinterpret_cast<uintptr_t>(side) % 64 != 0) ++side;

  // Distances in input order (ties by distance), the fit and its stress; the
  // blocks stay in the workspace for the next move.
  // The blocks from `alone` on are single pairs, left unwritten by the fit:
  // block b's sum is then the distance of pair b - alone + lone, size 1.
  Pooled pooled{0, 0.0, 0.0};
  size_t alone = 0, lone = 0;
  const auto measure = [&]() {
    const double stress = fit.Refit(at, dims, distances, sums, pooled, pool, &alone);
    lone = fit.usable - (pooled.blocks - alone);
    return stress;
  };

  // The last step's relaxed transform.
  std::vector<double> previous(at);
  std::vector<size_t> firstBlock(stretches), blockFrom(stretches);
  const auto step = [&](double momentum) {
    // Disparities scaled to the distances' sum of squares, as dhat / d per
    // pair. A pair without a dissimilarity takes its own distance (weight
    // 1): that keeps the unweighted transform a majorization of the stress
    // over the rest.
    const size_t blockStretches = SumStretches(pooled.blocks);
    std::vector<double> fittedParts(blockStretches, 0.0);
    // Block b's fitted square; a single pair's mean is its distance, and
    // its size 1.
    const auto term = [&](size_t b) {
      if (b < alone) {
        const double mean = sums[b] / sizes[b];
        return (mean * mean) * sizes[b];
      }
      const double d = distances[b - alone + lone];
      return d * d;
    };
    // Four stretches' sums a task, side by side: four chains of additions
    // at once, each in its stretch's order.
    constexpr size_t kSide = 4;
    ParallelFor(pool, (blockStretches + kSide - 1) / kSide, [&](size_t t, uint32_t) {
      const size_t first = t * kSide, count = std::min(kSide, blockStretches - first);
      double fitted[kSide] = {0.0, 0.0, 0.0, 0.0};
      size_t at[kSide], end[kSide];
      for (size_t k = 0; k < count; ++k) {
        at[k] = Share(pooled.blocks, blockStretches, first + k);
        end[k] = Share(pooled.blocks, blockStretches, first + k + 1);
      }
      if (count == kSide) {
        size_t shortest = end[0] - at[0];
        for (size_t k = 1; k < kSide; ++k) shortest = std::min(shortest, end[k] - at[k]);
        for (size_t i = 0; i < shortest; ++i) {
          for (size_t k = 0; k < kSide; ++k) fitted[k] = fitted[k] + term(at[k] + i);
        }
        for (size_t k = 0; k < kSide; ++k) at[k] += shortest;
      }
      for (size_t k = 0; k < count; ++k) {
        for (size_t b = at[k]; b < end[k]; ++b) fitted[k] = fitted[k] + term(b);
        fittedParts[first + k] = fitted[k];
      }
    });
    double fitted = fittedParts[0];
    for (size_t s = 1; s < blockStretches; ++s) fitted = fitted + fittedParts[s];
    const double scale = std::sqrt(pooled.squares / fitted);
    // Where each stretch of pairs begins among the blocks.
    for (size_t s = 0, b = 0, r = 0; s < stretches; ++s) {
      const size_t from = Share(pairs, stretches, s);
      while (b < alone && r + static_cast<size_t>(sizes[b]) <= from) {
        r += static_cast<size_t>(sizes[b]);
        ++b;
      }
      if (b == alone && from > r) {
        const size_t ones = std::min(from - r, pooled.blocks - b);
        b += ones;
        r += ones;
      }
      firstBlock[s] = b;
      blockFrom[s] = r;
    }
    // The Guttman transform, x_i <- (1/N) sum_j b_ij (x_i - x_j), each
    // stretch summed in input order.
    ParallelFor(pool, stretches, [&](size_t s, uint32_t worker) {
      double* into = s == 0 ? next.data() : partial.data() + (s - 1) * cells;
      const size_t to = Share(pairs, stretches, s + 1), usable = fit.usable;
      const size_t from = Share(pairs, stretches, s);
      const double* d = distances;
      const uint32_t* pair = order;
      // The pairs' moves in order, each with its weight.
      const auto walk = [&](auto move) {
        size_t r = from;
        for (size_t b = firstBlock[s], start = blockFrom[s]; b < alone && r < to; ++b) {
          const double target = scale * (sums[b] / sizes[b]);
          const size_t end = std::min(to, start + static_cast<size_t>(sizes[b]));
          for (; r < end; ++r) move(pair[r], d[r] > 0.0 ? target / d[r] : 0.0);
          start += static_cast<size_t>(sizes[b]);
        }
        for (const size_t end = std::min(to, usable); r < end; ++r) {
          move(pair[r], d[r] > 0.0 ? (scale * d[r]) / d[r] : 0.0);
        }
        for (; r < to; ++r) move(pair[r], d[r] > 0.0 ? 1.0 : 0.0);
      };
      if (dims != 2) {
        std::fill(into, into + cells, 0.0);
        const double* x = at.data();
        walk([x, into, dims](uint32_t p, double weight) { Move(x, into, dims, p, weight); });
        return;
      }
      // In the plane a point's coordinates and its sums sit side by side,
      // one cache line's half, so a move touches two lines, not four.
      double* w = side + worker * 4 * static_cast<size_t>(n);
      for (size_t p = 0; p < n; ++p) {
        Store(&w[4 * p], Load(&at[2 * p]));
        Store(&w[4 * p + 2], Lanes{0.0, 0.0});
      }
      walk([w](uint32_t p, double weight) {
        const size_t i = PairFirst(p), j = PairSecond(p);
        const Lanes step = Lanes{weight, weight} * (Load(&w[4 * i]) - Load(&w[4 * j]));
        Store(&w[4 * i + 2], Load(&w[4 * i + 2]) + step);
        Store(&w[4 * j + 2], Load(&w[4 * j + 2]) - step);
      });
      for (size_t p = 0; p < n; ++p) Store(&into[2 * p], Load(&w[4 * p + 2]));
    });
    const double size = static_cast<double>(n);
    const size_t parts = std::min<size_t>(cells, 4 * static_cast<size_t>(WorkersOf(pool)));
    ParallelFor(pool, parts, [&](size_t p, uint32_t) {
      const size_t from = Share(cells, parts, p), end = Share(cells, parts, p + 1);
      // The stretches' sums into the first, one stretch after another: each
      // entry adds them in stretch order, and memory is read in order.
      for (size_t s = 1; s < stretches; ++s) {
        const double* add = partial.data() + (s - 1) * cells;
        for (size_t c = from; c < end; ++c) next[c] = next[c] + add[c];
      }
      for (size_t c = from; c < end; ++c) {
        const double guttman = next[c] / size;
        at[c] = Accelerate(at[c] + kRelax * (guttman - at[c]), momentum, previous[c]);
      }
    });
    return measure();
  };
  double least = 0.0;
  const bool large = n > kLargeMap;
  const uint32_t steps = PolishLoop(
      measure(), maxSteps, tolerance, window, large ? kLargeLag : kSmallLag, monitor, trace, step,
      [&](double stress) {
        best = at;
        least = stress;
      },
      [&](double& stress) {
        // A small overshoot goes on from where it is, whose fit is measured
        // already: the plain relaxed transform lowers the stress again, and
        // going back to the best would cost a step to measure it anew.
        previous = at;
        if (large && stress <= least + kOvershoot * least) return false;
        // From further up the way back may take longer than the stop's
        // window: go back to the best, and measure its fit again.
        at = best;
        previous = best;
        stress = measure();
        return true;
      },
      []() { return true; });
  Unflatten(best, dims, record.positions);
  return steps;
}

bool PolishStalled(const std::vector<double>& leastSoFar, uint32_t steps, uint32_t window,
                   double tolerance) {
  if (steps < window) return false;
  const double before = leastSoFar[steps - window];
  const double least = leastSoFar[steps];
  return !(before - least > tolerance * std::max(before, kStressFloor));
}
