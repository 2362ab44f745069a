// Placing one object into a map: its starts, the Guttman steps against the
// map's curve, and its own stress at the end.
#include "toolkit/toolkit.h"
#include "place/place.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// An object's own stress-1, against the monotone fit of its own distances,
// has no minimum near the map: moved far enough out, its distances become
// nearly equal and their share of residual goes to 0; and the freedom of its
// own fit lets it drift from where the map as a whole would put it. So the
// object goes where it would sit in the map refitted with it: every map
// point is to lie at the distance the map's curve fits to the object's
// dissimilarity to it, t, and the map's stress-1 S with the object's pairs
// added, (R + sum (d - t)^2) / (D + sum d^2), is least where
// sum (d - t)^2 - S^2 sum d^2 is, that is where sum (d - t / (1 - S^2))^2 is.
// Each step is a Guttman transform (SMACOF for one point, the map held
// still) against those targets, which lowers that sum at every step.
// Measured on held-out rows this lands them where a map of all rows puts
// them, as near as MDSaddpoints does; against their own fit they landed
// farther, and a landmark map's stress was half as large again.

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Distance(const double* a, const double* b, uint32_t dims) {
  double sum = 0.0;
  for (uint32_t c = 0; c < dims; ++c) {
    const double d = a[c] - b[c];
    sum = sum + d * d;
  }
  return std::sqrt(sum);
}

// Distance() in the plane, to its bits: the sum starts at 0.0.
inline double PlaneLength(double dx, double dy) { return std::sqrt((0.0 + dx * dx) + dy * dy); }

}  // namespace

Placer::Placer(const PlaceMap& map, const PlaceSettings& settings)
    : map_(map), settings_(settings) {
  diss_.resize(map.n);
  order_.reserve(map.n);
  distance_.resize(map.n);
  shares_.resize(map.n);
  targets_.resize(map.n);
  atLeast_.assign(map.n, 0);
  sums_.resize(map.n);
  sizes_.resize(map.n);
  x_.resize(map.dims);
  next_.resize(map.dims);
  after_.resize(map.dims);
  trial_.resize(map.dims);
}

void Placer::Measure(const double* x) {
  const uint32_t dims = map_.dims;
  const double* at = map_.at.data();
  for (uint32_t j : order_) distance_[j] = Distance(x, at + static_cast<size_t>(j) * dims, dims);
}

void Placer::Evaluate(const double* x, double& stress) {
  Measure(x);
  // Ties in the dissimilarities are broken by distance (Kruskal's primary
  // approach), then by index, so the order is a fresh sort's whatever the
  // previous step left.
  const double* distance = distance_.data();
  auto closer = [distance](uint32_t a, uint32_t b) {
    return distance[a] < distance[b] || (distance[a] == distance[b] && a < b);
  };
  for (size_t t = 0; t < ties_.size(); t += 2) {
    std::sort(order_.begin() + ties_[t], order_.begin() + ties_[t + 1], closer);
  }
  // The isotonic fit of the distances in that order, gathered where the
  // blocks' sums go; the residual is summed pair by pair from the means.
  const size_t count = order_.size();
  for (size_t r = 0; r < count; ++r) sums_[r] = distance[order_[r]];
  const Pooled pooled =
      PoolInOrder(sums_.data(), count, sums_.data(), sizes_.data(), EqualMeans::kPooled);
  double residual = 0.0;
  size_t r = 0;
  for (size_t b = 0; b < pooled.blocks; ++b) {
    const double mean = sums_[b] / sizes_[b];
    const size_t end = r + static_cast<size_t>(sizes_[b]);
    for (; r < end; ++r) {
      const double d = distance[order_[r]];
      residual = residual + (d - mean) * (d - mean);
    }
  }
  stress = std::sqrt(residual / pooled.squares);
}

void Placer::Lengths(const double* x) {
  const uint32_t dims = map_.dims;
  const double* at = map_.at.data();
  const size_t n = map_.n;
  size_t j = 0;
#ifdef __SSE2__
  // Two points at a time in the plane, each lane with the scalar's
  // operations (and its correctly rounded root), so to its bits.
  if (dims == 2) {
    const __m128d x0 = _mm_set1_pd(x[0]), x1 = _mm_set1_pd(x[1]), zero = _mm_setzero_pd();
    for (; j + 2 <= n; j += 2) {
      const __m128d a = _mm_loadu_pd(at + 2 * j), b = _mm_loadu_pd(at + 2 * j + 2);
      const __m128d dx = _mm_sub_pd(x0, _mm_unpacklo_pd(a, b));
      const __m128d dy = _mm_sub_pd(x1, _mm_unpackhi_pd(a, b));
      const __m128d d =
          _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(zero, _mm_mul_pd(dx, dx)), _mm_mul_pd(dy, dy)));
      _mm_storeu_pd(distance_.data() + j, d);
      _mm_storeu_pd(shares_.data() + j, _mm_div_pd(_mm_loadu_pd(targets_.data() + j), d));
    }
  }
#endif
  for (; j < n; ++j) {
    const double* p = at + j * dims;
    const double d = dims == 2 ? PlaneLength(x[0] - p[0], x[1] - p[1]) : Distance(x, p, dims);
    distance_[j] = d;
    shares_[j] = targets_[j] / d;
  }
}

double Placer::Step(const double* x, double* next, bool onlyUnmet, bool& left) {
  const uint32_t dims = map_.dims;
  const double* at = map_.at.data();
  Lengths(x);
  for (uint32_t c = 0; c < dims; ++c) next[c] = 0.0;
  // Point j pulls x to where its target would put it along the line from j:
  // p_j + (target / distance) (x - p_j); from x at p_j itself, to p_j. The
  // map's points in index order, so the sums do not depend on ties. A
  // least distance already met pulls x to x itself: left out, with
  // `onlyUnmet`, the others' pull is not damped by them.
  double residual = 0.0;
  size_t used = 0;
  for (size_t j = 0; j < map_.n; ++j) {
    if (std::isnan(diss_[j])) continue;
    const double d = distance_[j];
    const bool met = atLeast_[j] && d > targets_[j];
    const double e = d - (met ? d : targets_[j]);
    residual = residual + e * e;
    if (onlyUnmet && met) continue;
    // The target over the distance: d / d is 1.
    const double ratio = !(d > 0.0) ? 0.0 : met ? 1.0 : shares_[j];
    const double* p = at + j * dims;
    for (uint32_t c = 0; c < dims; ++c) next[c] = next[c] + (p[c] + ratio * (x[c] - p[c]));
    ++used;
  }
  if (used == 0) {
    std::copy(x, x + dims, next);
    left = true;
    return residual;
  }
  const double count = static_cast<double>(used);
  for (uint32_t c = 0; c < dims; ++c) next[c] = next[c] / count;
  left = used < order_.size();
  return residual;
}

double Placer::Anchor(double* x, uint32_t steps, uint32_t& taken) {
  bool left = false, ahead = false;
  double residual = Step(x, next_.data(), true, left);
  for (uint32_t s = 0; s < steps; ++s) {
    // The step of the unmet targets alone, where it lowers the residual; else
    // the step that holds the met least distances too, which always does.
    ++taken;
    double next = Step(next_.data(), after_.data(), true, ahead);
    if (!(next <= residual) && left) {
      Step(x, next_.data(), false, left);
      next = Step(next_.data(), after_.data(), true, ahead);
    }
    // Each step lowers the residual; one that does not (rounding, at the
    // end) is not taken.
    if (!(next <= residual)) break;
    std::copy(next_.begin(), next_.end(), x);
    std::swap(next_, after_);
    left = ahead;
    const double previous = residual;
    residual = next;
    if (!(previous - residual > settings_.tolerance * previous)) break;
  }
  return residual;
}

Placed Placer::FromDissimilarities(const double* diss, double* out) {
  std::copy(diss, diss + map_.n, diss_.data());
  return Place(out);
}

Placed Placer::FromRow(const double* row, double* out) {
  const uint32_t m = map_.m;
  if (map_.isSparse) {
    // The row's entries: its nonzero values and its missing ones.
    columns_.clear();
    entries_.clear();
    for (uint32_t v = 0; v < m; ++v) {
      if (row[v] != 0.0 || IsMissing(row[v])) {
        columns_.push_back(v);
        entries_.push_back(row[v]);
      }
    }
    return FromSparseRow(
        SparseRow{columns_.data(), entries_.data(), static_cast<uint32_t>(columns_.size())}, out);
  }
  const double* base = map_.data.data();
  for (size_t j = 0; j < map_.n; ++j) {
    diss_[j] = map_.Dissimilarity(base + j * m, row);
  }
  return Place(out);
}

Placed Placer::FromSparseRow(const SparseRow& row, double* out) {
  if (!map_.isSparse) {
    dense_.assign(map_.m, 0.0);
    for (uint32_t e = 0; e < row.count; ++e) dense_[row.columns[e]] = row.values[e];
    return FromRow(dense_.data(), out);
  }
  RowWalker walker(map_.metric, map_.m, map_.sparse.missing);
  walker.Measure(row, false, map_.sparse, map_.Panels(), 0, map_.n, diss_.data());
  return Place(out);
}

Placed Placer::Place(double* out) {
  const uint32_t dims = map_.dims;
  // The usable points by dissimilarity, then index: those at the largest
  // (most of them, where a site shares nothing with most of the map) go
  // last as they come, and only the others are sorted.
  order_.clear();
  double most = -std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < map_.n; ++j) {
    if (!std::isnan(diss_[j])) most = std::max(most, diss_[j]);
  }
  for (size_t j = 0; j < map_.n; ++j) {
    if (!std::isnan(diss_[j]) && diss_[j] != most) order_.push_back(static_cast<uint32_t>(j));
  }
  const size_t below = order_.size();
  for (size_t j = 0; j < map_.n; ++j) {
    if (diss_[j] == most) order_.push_back(static_cast<uint32_t>(j));
  }
  if (order_.empty()) {
    std::fill(out, out + dims, kNaN);
    return Placed{kNaN, 0};
  }
  const double* d = diss_.data();
  std::sort(order_.begin(), order_.begin() + below,
            [d](uint32_t a, uint32_t b) { return d[a] < d[b] || (d[a] == d[b] && a < b); });
  ties_.clear();
  for (size_t from = 0; from < order_.size();) {
    size_t to = from + 1;
    while (to < order_.size() && d[order_[to]] == d[order_[from]]) ++to;
    if (to - from > 1) {
      ties_.push_back(static_cast<uint32_t>(from));
      ties_.push_back(static_cast<uint32_t>(to));
    }
    from = to;
  }

  // The starts: the mean of the nearest points weighted by rank (k, k - 1,
  // ..., 1: dissimilarities may be negative, as Pearson's are), then each of
  // the nearest points itself.
  const double* at = map_.at.data();
  const size_t near = std::min<size_t>(std::max<uint32_t>(settings_.neighbours, 1), order_.size());
  std::vector<double>& x = x_;
  std::fill(x.begin(), x.end(), 0.0);
  double weights = 0.0;
  for (size_t r = 0; r < near; ++r) {
    const double w = static_cast<double>(near - r);
    const double* p = at + static_cast<size_t>(order_[r]) * dims;
    for (uint32_t c = 0; c < dims; ++c) x[c] = x[c] + w * p[c];
    weights = weights + w;
  }
  for (uint32_t c = 0; c < dims; ++c) x[c] = x[c] / weights;

  // The curve is read once for each run of equal dissimilarities.
  double last = kNaN, lastTarget = 0.0;
  for (uint32_t j : order_) {
    // Pairs at the map's tied top are only to lie far enough: under the
    // primary approach the map's own pairs there are fitted by their
    // distances from the least of the fit there up, and aiming them all at
    // the top drew every object to where it shares nothing with the most.
    const bool top = map_.tiedTop && diss_[j] >= map_.topDiss;
    atLeast_[j] = top ? 1 : 0;
    if (!(diss_[j] == last)) {
      last = diss_[j];
      lastTarget = map_.Target(last);
    }
    double target = lastTarget;
    if (top) target = diss_[j] == map_.topDiss ? map_.topFloor : map_.curveFit.back();
    targets_[j] = target * map_.targetScale;
  }
  // Each start a few steps, the one of least residual going on.
  uint32_t taken = 0;
  const uint32_t trial = std::min(settings_.trialSteps, settings_.maxSteps);
  double best = Anchor(x.data(), trial, taken);
  const size_t others = std::min<size_t>(settings_.candidates, order_.size());
  for (size_t r = 0; r < others; ++r) {
    const double* p = at + static_cast<size_t>(order_[r]) * dims;
    std::copy(p, p + dims, trial_.data());
    const double s = Anchor(trial_.data(), trial, taken);
    if (s < best || (std::isnan(best) && !std::isnan(s))) {
      best = s;
      std::copy(trial_.begin(), trial_.end(), x.begin());
    }
  }
  if (settings_.maxSteps > trial) Anchor(x.data(), settings_.maxSteps - trial, taken);
  double stress;
  Evaluate(x.data(), stress);
  std::copy(x.begin(), x.end(), out);
  return Placed{stress, taken};
}
