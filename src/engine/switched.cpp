// The fit under the peers' switches and its polish: groups of pairs, each
// with its own regression and stress, and gradient steps on the stress.
#include "engine/switched.h"

#include "engine/polish.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// What Evaluate returns when it has no stress to give. The goodness array is filled with it first,
// so an early return leaves NaN for each point, while the gradient stays zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Copies the pairs, dissimilarities and weights into flat parallel arrays, one group after
// another, so Evaluate only has to bring in distances. A pair in two groups has two entries: under
// kLocal each pair does, under kHybrid those below the threshold.
SwitchedFit::SwitchedFit(const nMDS& record, const FitSwitches& switches, uint32_t tieDigits)
    : points_(record.numPoints), secondary_(switches.secondary), formula_(switches.formula) {
  const uint32_t n = record.numPoints;
  const double* values = record.inputDistances;
  const double* weights = switches.weights;
  // Entries of one group, (value, pair index) ascending where it is monotone.
  struct Entry {
    double value;
    // Place in the input's pair order: finds the weight after sorting and breaks ties between
    // equal values.
    size_t k;
    uint32_t pair;
  };
  // Sorts the caller's vector in place when monotone, then appends it as the next group.
  const auto add = [&](std::vector<Entry>& entries, bool monotone) {
    if (monotone) {
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.value < b.value || (a.value == b.value && a.k < b.k);
      });
    }
    Group g{pairs_.size(), pairs_.size() + entries.size(), monotone, {}};
    for (const Entry& e : entries) {
      pairs_.push_back(e.pair);
      diss_.push_back(e.value);
      weight_.push_back(weights != nullptr ? weights[e.k] : 1.0);
    }
    if (monotone) {
      const TieRule rule(tieDigits);
      size_t start = g.from;
      // Runs one past the last entry so that a tie run reaching the group's end is closed too. In
      // a group [5, 8) of three tied values, r = 8 stores 5, 8. Single values store nothing.
      for (size_t r = g.from + 1; r <= g.to; ++r) {
        if (r < g.to && rule.Tied(diss_[r - 1], diss_[r])) continue;
        if (r - start >= 2) {
          g.runs.push_back(static_cast<uint32_t>(start));
          g.runs.push_back(static_cast<uint32_t>(r));
        }
        start = r;
      }
    }
    group_.push_back(std::move(g));
  };
  std::vector<Entry> all;
  // k also advances over NaN pairs, which keeps it in step with the input: for n = 4, pair (1, 2)
  // is k = 3 whatever was left out before it.
  for (uint32_t i = 0, k = 0; i + 1 < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j, ++k) {
      if (!std::isnan(values[k])) all.push_back({values[k], k, PackPair(i, j)});
    }
  }
  switch (switches.model) {
    case FitSwitches::kGlobal:
      add(all, true);
      break;
    case FitSwitches::kLinear:
      add(all, false);
      break;
    case FitSwitches::kHybrid: {
      // Picked before add sorts `all`, so the linear group stays in pair order; picking later
      // would change its order of summation.
      std::vector<Entry> small;
      for (const Entry& e : all) {
        if (e.value < switches.threshold) small.push_back(e);
      }
      add(all, true);
      add(small, false);
      // The mean runs over both groups even if the linear one is too small to count: terms 0.02
      // and 0 give a stress of sqrt(0.02 / 2) = 0.1.
      groups_ = 2.0;
      break;
    }
    case FitSwitches::kLocal: {
      // Point p's pairs, each pair in the groups of both its points.
      std::vector<std::vector<Entry>> rows(n);
      for (const Entry& e : all) {
        rows[PairFirst(e.pair)].push_back(e);
        rows[PairSecond(e.pair)].push_back(e);
      }
      for (std::vector<Entry>& row : rows) add(row, true);
      groups_ = static_cast<double>(n);
      break;
    }
  }
  // Evaluate writes to these arrays although it is const, so one object serves one call at a time.
  d_.resize(pairs_.size());
  y_.resize(pairs_.size());
  w_.resize(pairs_.size());
  fit_.resize(pairs_.size());
  coef_.resize(pairs_.size());
  order_.resize(pairs_.size());
}

// Works in passes: all distances, then each group's fit and its term of the stress, then goodness
// and gradient from the distances, fits and norms left by the earlier passes.
double SwitchedFit::Evaluate(const std::vector<double>& at, uint32_t dims, double* gradient,
                             double* goodness) const {
  const size_t cells = static_cast<size_t>(points_) * dims;
  if (gradient != nullptr) std::fill(gradient, gradient + cells, 0.0);
  if (goodness != nullptr) std::fill(goodness, goodness + points_, kNaN);
  const double* x = at.data();
  for (size_t e = 0; e < pairs_.size(); ++e) {
    const double d = EuclideanOf(x + static_cast<size_t>(PairFirst(pairs_[e])) * dims, dims,
                                 x + static_cast<size_t>(PairSecond(pairs_[e])) * dims, dims);
    if (std::isnan(d)) return kNaN;
    d_[e] = d;
  }
  double total = 0.0;
  std::vector<double> terms(group_.size(), 0.0), scale(group_.size(), 0.0),
      means(group_.size(), 0.0);
  for (size_t g = 0; g < group_.size(); ++g) {
    const Group& group = group_[g];
    const size_t from = group.from, to = group.to;
    // The group's scale stays 0, which is how the goodness and gradient passes know to skip it.
    if (to - from < 2) continue;
    if (group.monotone) {
      // In dissimilarity order; under the primary approach each tie run
      // by distance, then pair, so the order does not depend on the last.
      std::iota(order_.begin() + from, order_.begin() + to, static_cast<uint32_t>(from));
      if (!secondary_) {
        for (size_t q = 0; q < group.runs.size(); q += 2) {
          std::sort(order_.begin() + group.runs[q], order_.begin() + group.runs[q + 1],
                    [this](uint32_t a, uint32_t b) {
                      return d_[a] < d_[b] || (d_[a] == d_[b] && pairs_[a] < pairs_[b]);
                    });
        }
      }
      for (size_t r = from; r < to; ++r) {
        y_[r] = d_[order_[r]];
        w_[r] = weight_[order_[r]];
      }
      std::vector<uint32_t> runs;
      if (secondary_) {
        // The stored runs are absolute but the fit sees the group from 0, so with from = 10 the
        // run [12, 15) becomes [2, 5).
        for (uint32_t end : group.runs) runs.push_back(static_cast<uint32_t>(end - from));
      }
      WeightedIsotonicFit(y_.data() + from, w_.data() + from, to - from, runs, fit_.data() + from);
      // Back to the entries' order.
      for (size_t r = from; r < to; ++r) y_[order_[r]] = fit_[r];
      // The fit goes through y_ because permuting fit_ in place could overwrite values not yet
      // read; the sorted distances in y_ are no longer needed.
      std::copy(y_.begin() + from, y_.begin() + to, fit_.begin() + from);
    } else {
      // Weighted least squares of the distances on the dissimilarities.
      double sw = 0.0, sx = 0.0, sy = 0.0;
      for (size_t e = from; e < to; ++e) {
        sw = sw + weight_[e];
        sx = sx + weight_[e] * diss_[e];
        sy = sy + weight_[e] * d_[e];
      }
      const double mx = sx / sw, my = sy / sw;
      double sxx = 0.0, sxy = 0.0;
      for (size_t e = from; e < to; ++e) {
        const double dx = diss_[e] - mx;
        sxx = sxx + weight_[e] * (dx * dx);
        sxy = sxy + weight_[e] * (dx * (d_[e] - my));
      }
      // With equal dissimilarities there is no slope and each fit is the mean distance. With unit
      // weights, dissimilarities 1, 2, 3 and distances 2, 4, 9 give slope 7 / 2 = 3.5 and fits
      // 1.5, 5, 8.5.
      const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
      for (size_t e = from; e < to; ++e) fit_[e] = my + slope * (diss_[e] - mx);
    }
    // Left at 0 for formula 1, so that t below is the distance itself.
    double mean = 0.0;
    if (formula_ == 2) {
      double sw = 0.0, sy = 0.0;
      for (size_t e = from; e < to; ++e) {
        sw = sw + weight_[e];
        sy = sy + weight_[e] * d_[e];
      }
      mean = sy / sw;
    }
    double residual = 0.0, norm = 0.0;
    for (size_t e = from; e < to; ++e) {
      const double r = d_[e] - fit_[e], t = d_[e] - mean;
      residual = residual + weight_[e] * (r * r);
      norm = norm + weight_[e] * (t * t);
    }
    if (!(norm > 0.0)) {
      if (residual > 0.0) return kNaN;
      continue;
    }
    terms[g] = residual / norm;
    scale[g] = norm;
    means[g] = mean;
    total = total + terms[g];
  }
  const double stress = std::sqrt(total / groups_);
  if (std::isnan(stress)) return kNaN;
  if (goodness != nullptr) {
    std::fill(goodness, goodness + points_, 0.0);
    for (size_t g = 0; g < group_.size(); ++g) {
      if (!(scale[g] > 0.0)) continue;
      for (size_t e = group_[g].from; e < group_[g].to; ++e) {
        const double r = d_[e] - fit_[e];
        const double share = (weight_[e] * (r * r)) / scale[g];
        const uint32_t i = PairFirst(pairs_[e]), j = PairSecond(pairs_[e]);
        goodness[i] = goodness[i] + share;
        goodness[j] = goodness[j] + share;
      }
    }
    // Each entry's share went to both its points, hence the 2: with one group of term 0.04 the
    // shares add up to 0.08, and the squared goodness to 0.04, the stress squared.
    for (uint32_t p = 0; p < points_; ++p) goodness[p] = std::sqrt(goodness[p] / (2.0 * groups_));
  }
  if (gradient != nullptr && stress > 0.0) {
    // d(S^2)/dd_e = (2 w / G) ((d - dhat) / norm - term t / norm), with
    // dhat held (it minimises the residual), and dS = d(S^2) / (2 S).
    for (size_t g = 0; g < group_.size(); ++g) {
      if (!(scale[g] > 0.0)) continue;
      for (size_t e = group_[g].from; e < group_[g].to; ++e) {
        const double t = d_[e] - means[g];
        // The weighted mean in t adds nothing to the derivative under formula 2, because the
        // weighted sum of t is zero.
        coef_[e] = (weight_[e] * ((d_[e] - fit_[e]) - terms[g] * t)) / scale[g];
      }
    }
    const double factor = 1.0 / (groups_ * stress);
    for (size_t g = 0; g < group_.size(); ++g) {
      if (!(scale[g] > 0.0)) continue;
      for (size_t e = group_[g].from; e < group_[g].to; ++e) {
        // Coincident points have no direction to move in, and dividing by their distance would
        // spoil the gradient.
        if (!(d_[e] > 0.0)) continue;
        const size_t i = PairFirst(pairs_[e]), j = PairSecond(pairs_[e]);
        const double c = (factor * coef_[e]) / d_[e];
        for (uint32_t m = 0; m < dims; ++m) {
          const double step = c * (x[i * dims + m] - x[j * dims + m]);
          gradient[i * dims + m] = gradient[i * dims + m] + step;
          gradient[j * dims + m] = gradient[j * dims + m] - step;
        }
      }
    }
  }
  return stress;
}

// The callbacks given to PolishLoop share `at`, `previous`, `gradient`, `step` and the best state;
// the record's positions change only at the end.
uint32_t SwitchedPolish(const SwitchedFit& fit, nMDS& record, uint32_t maxSteps, double tolerance,
                        uint32_t window, Monitor* monitor, std::vector<double>* trace) {
  const uint32_t n = record.numPoints, dims = record.dimensions;
  const size_t cells = static_cast<size_t>(n) * dims;
  std::vector<double> at = Flatten(record.positions, dims), best(at), previous(at);
  std::vector<double> gradient(cells), bestGradient(cells);
  const double start = fit.Evaluate(at, dims, gradient.data(), nullptr);
  bestGradient = gradient;
  // The first step moves the points by 5 percent of their root mean square
  // radius, in root mean square.
  const auto rms = [n](const std::vector<double>& v) {
    // Divides by points, not cells, so it measures whole point vectors: (3, 4) and (0, 0) give
    // sqrt(25 / 2), about 3.54.
    double sum = 0.0;
    for (double value : v) sum = sum + value * value;
    return std::sqrt(sum / static_cast<double>(n));
  };
  const double radius = rms(at), slope = rms(gradient);
  // A radius of 2 and a slope of 0.5 give a step of 0.2, which moves the points by 0.1. A zero
  // gradient gives step 0, which the last callback reports as no step left.
  double step = slope > 0.0 ? (0.05 * radius) / slope : 0.0;
  double least = start;
  const auto move = [&](double momentum) {
    for (size_t c = 0; c < cells; ++c) {
      // `previous` holds the point before momentum, `at` the one after it, where stress and
      // gradient are taken. From at = 1, gradient 2, step 0.1, previous 0.9 and momentum 0.5:
      // moved is 0.8 and next 0.75.
      const double moved = at[c] - step * gradient[c];
      const double next = moved + momentum * (moved - previous[c]);
      previous[c] = moved;
      at[c] = next;
    }
    return fit.Evaluate(at, dims, gradient.data(), nullptr);
  };
  const auto kept = [&](double stress) {
    least = stress;
    best = at;
    // Kept with its configuration so that going back needs no new evaluation.
    bestGradient = gradient;
    step = step * 1.2;
  };
  const uint32_t steps = PolishLoop(
      start, maxSteps, tolerance, window, 3.0, monitor, trace, move, kept,
      [&](double& stress) {
        at = best;
        // Drops the momentum built up on the way to the rejected configuration.
        previous = best;
        gradient = bestGradient;
        step = step * 0.5;
        stress = least;
        return true;
      },
      [&]() { return step > 0.0; });
  Unflatten(best, dims, record.positions);
  return steps;
}
