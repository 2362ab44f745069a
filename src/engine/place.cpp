// Placing one object into a map: its starts, the Guttman steps against the
// map's curve, and the batch of objects on a few threads.
#include "toolkit/toolkit.h"
#include "engine/place.h"

#include "toolkit/pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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

// Objects a worker takes at a time: a few milliseconds of work at the usual
// sizes, so the monitor is asked often.
constexpr size_t kBlock = 64;

// Pool adjacent violators over value(0), ..., value(count - 1): the blocks'
// sums and sizes on a stack, merged while a block's mean is not above the
// one before. Returns the number of blocks; block b's sum is sums[b] and
// its size sizes[b]. `sums` may be where the values come from, as long as
// value(r) reads nothing below entry r.
template <typename Value>
size_t PoolBlocks(size_t count, Value value, double* sums, double* sizes) {
  size_t top = 0;
  for (size_t r = 0; r < count; ++r) {
    double sum = value(r), size = 1.0;
    while (top > 0 && sums[top - 1] * size >= sum * sizes[top - 1]) {
      --top;
      sum = sums[top] + sum;
      size = sizes[top] + size;
    }
    sums[top] = sum;
    sizes[top] = size;
    ++top;
  }
  return top;
}

double Distance(const double* a, const double* b, uint32_t dims) {
  double sum = 0.0;
  for (uint32_t c = 0; c < dims; ++c) {
    const double d = a[c] - b[c];
    sum = sum + d * d;
  }
  return std::sqrt(sum);
}

}  // namespace

PlaceMap::PlaceMap(const double* points, size_t count, uint32_t dimensions, const double* rows,
                   uint32_t values, int32_t measure)
    : n(count), dims(dimensions), m(values), metric(measure) {
  at.resize(n * dims);
  for (uint32_t c = 0; c < dims; ++c) {
    for (size_t j = 0; j < n; ++j) at[j * dims + c] = points[j + c * n];
  }
  if (rows != nullptr) {
    data.resize(n * m);
    for (uint32_t v = 0; v < m; ++v) {
      for (size_t j = 0; j < n; ++j) data[j * m + v] = rows[j + v * n];
    }
  }
}

void PlaceMap::SetCurve(const double* diss, const double* fitted, size_t count, double stress) {
  curveDiss.assign(diss, diss + count);
  curveFit.assign(fitted, fitted + count);
  targetScale = 1.0 / (1.0 - stress * stress);
}

double PlaceMap::Target(double diss) const {
  const size_t count = curveDiss.size();
  const size_t r = static_cast<size_t>(std::upper_bound(curveDiss.begin(), curveDiss.end(), diss) -
                                       curveDiss.begin());
  if (r == 0) return curveFit[0];
  if (r == count) return curveFit[count - 1];
  const size_t lo = r - 1;
  if (curveDiss[lo] == diss) return curveFit[lo];
  const double share = (diss - curveDiss[lo]) / (curveDiss[r] - curveDiss[lo]);
  return curveFit[lo] + share * (curveFit[r] - curveFit[lo]);
}

Placer::Placer(const PlaceMap& map, const PlaceSettings& settings)
    : map_(map), settings_(settings) {
  diss_.resize(map.n);
  order_.reserve(map.n);
  distance_.resize(map.n);
  targets_.resize(map.n);
  sums_.resize(map.n);
  sizes_.resize(map.n);
  x_.resize(map.dims);
  next_.resize(map.dims);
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
  // Pool adjacent violators over the distances in that order.
  const uint32_t* order = order_.data();
  const size_t top = PoolBlocks(
      order_.size(), [distance, order](size_t r) { return distance[order[r]]; }, sums_.data(),
      sizes_.data());
  double residual = 0.0, squares = 0.0;
  size_t r = 0;
  for (size_t b = 0; b < top; ++b) {
    const double mean = sums_[b] / sizes_[b];
    const size_t end = r + static_cast<size_t>(sizes_[b]);
    for (; r < end; ++r) {
      const uint32_t j = order_[r];
      const double d = distance[j];
      residual = residual + (d - mean) * (d - mean);
      squares = squares + d * d;
    }
  }
  stress = std::sqrt(residual / squares);
}

double Placer::Residual(const double* x) {
  Measure(x);
  double residual = 0.0;
  for (size_t j = 0; j < map_.n; ++j) {
    if (std::isnan(diss_[j])) continue;
    const double e = distance_[j] - targets_[j];
    residual = residual + e * e;
  }
  return residual;
}

void Placer::Transform(const double* x, double* next) const {
  const uint32_t dims = map_.dims;
  const double* at = map_.at.data();
  for (uint32_t c = 0; c < dims; ++c) next[c] = 0.0;
  // Point j pulls x to where its target would put it along the line from j:
  // p_j + (target / distance) (x - p_j); from x at p_j itself, to p_j. The
  // map's points in index order, so the sum does not depend on ties.
  for (size_t j = 0; j < map_.n; ++j) {
    if (std::isnan(diss_[j])) continue;
    const double* p = at + j * dims;
    const double ratio = distance_[j] > 0.0 ? targets_[j] / distance_[j] : 0.0;
    for (uint32_t c = 0; c < dims; ++c) next[c] = next[c] + (p[c] + ratio * (x[c] - p[c]));
  }
  const double count = static_cast<double>(order_.size());
  for (uint32_t c = 0; c < dims; ++c) next[c] = next[c] / count;
}

double Placer::Anchor(double* x, uint32_t steps, uint32_t& taken) {
  double residual = Residual(x);
  for (uint32_t s = 0; s < steps; ++s) {
    Transform(x, next_.data());
    ++taken;
    const double next = Residual(next_.data());
    // Each step lowers the residual; one that does not (rounding, at the
    // end) is not taken.
    if (!(next <= residual)) break;
    std::copy(next_.begin(), next_.end(), x);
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
  const double* base = map_.data.data();
  for (size_t j = 0; j < map_.n; ++j) {
    const double* ref = base + j * m;
    // Any code but Pearson's is the Euclidean distance, as the run reads its own.
    diss_[j] = map_.metric != kPearson ? EuclideanOf(ref, m, row, m) : PearsonOf(ref, m, row, m);
  }
  return Place(out);
}

Placed Placer::Place(double* out) {
  const uint32_t dims = map_.dims;
  order_.clear();
  for (size_t j = 0; j < map_.n; ++j) {
    if (!std::isnan(diss_[j])) order_.push_back(static_cast<uint32_t>(j));
  }
  if (order_.empty()) {
    std::fill(out, out + dims, kNaN);
    return Placed{kNaN, 0};
  }
  const double* d = diss_.data();
  std::sort(order_.begin(), order_.end(),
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

  for (uint32_t j : order_) targets_[j] = map_.Target(diss_[j]) * map_.targetScale;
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

namespace {

// What the blocks of a batch share: the map, the objects and where their
// answers go.
struct Shared {
  const PlaceMap& map;
  const PlaceSettings& settings;
  const double* values;
  size_t count;
  double* points;
  double* stress;
};

// A worker's own scratch, made when it takes its first block.
struct Scratch {
  Scratch(const PlaceMap& map, const PlaceSettings& settings)
      : placer(map, settings), row(map.m), out(map.dims) {}
  Placer placer;
  std::vector<double> row, out;
};

void PlaceBlock(const Shared& s, Scratch& scratch, size_t from, size_t to) {
  const PlaceMap& map = s.map;
  const bool data = !map.data.empty();
  for (size_t r = from; r < to; ++r) {
    Placed placed;
    if (data) {
      for (uint32_t v = 0; v < map.m; ++v) scratch.row[v] = s.values[r + v * s.count];
      placed = scratch.placer.FromRow(scratch.row.data(), scratch.out.data());
    } else {
      placed = scratch.placer.FromDissimilarities(s.values + r * map.n, scratch.out.data());
    }
    for (uint32_t c = 0; c < map.dims; ++c) s.points[r + c * s.count] = scratch.out[c];
    s.stress[r] = placed.stress;
  }
}

}  // namespace

PlaceEnd PlaceAll(const PlaceMap& map, const PlaceSettings& settings, const double* values,
                  size_t count, uint32_t threads, Monitor* monitor, double* points,
                  double* stress) {
  const Shared s{map, settings, values, count, points, stress};
  const size_t blocks = (count + kBlock - 1) / kBlock;
  try {
    // No more workers than blocks; each object is placed on its own, so
    // which worker places it changes no bit.
    const size_t workers = std::min<size_t>(std::max(threads, 1u), std::max<size_t>(blocks, 1));
    Pool pool(static_cast<uint32_t>(workers));
    std::vector<std::unique_ptr<Scratch>> scratch(pool.Workers());
    const bool done = ParallelFor(
        &pool, blocks,
        [&](size_t b, uint32_t w) {
          if (!scratch[w]) scratch[w] = std::make_unique<Scratch>(map, settings);
          PlaceBlock(s, *scratch[w], b * kBlock, std::min(count, (b + 1) * kBlock));
        },
        monitor);
    return done ? PlaceEnd::kDone : PlaceEnd::kInterrupted;
  } catch (...) {
    // Placing only allocates: whatever was thrown, memory ran out.
    return PlaceEnd::kNoMemory;
  }
}

void MeasurePairs(const PlaceMap& map, const int32_t* i, const int32_t* j, size_t count,
                  double* out) {
  const uint32_t m = map.m;
  const double* base = map.data.data();
  for (size_t r = 0; r < count; ++r) {
    const size_t a = static_cast<size_t>(std::min(i[r], j[r]));
    const size_t b = static_cast<size_t>(std::max(i[r], j[r]));
    const double* x = base + a * m;
    const double* y = base + b * m;
    out[r] = map.metric != kPearson ? EuclideanOf(x, m, y, m) : PearsonOf(x, m, y, m);
  }
}

void IsotonicFit(const double* values, size_t count, double* out) {
  // The blocks' sums on a stack in `out`, their sizes in a vector.
  std::vector<double> sizes(count);
  const size_t top = PoolBlocks(
      count, [values](size_t r) { return values[r]; }, out, sizes.data());
  // Spread the means back, from the last block down: block b ends where the
  // blocks below it end, so writing from the top never overwrites a sum
  // still to be read.
  size_t end = count;
  for (size_t b = top; b-- > 0;) {
    const double mean = out[b] / sizes[b];
    const size_t from = end - static_cast<size_t>(sizes[b]);
    for (size_t r = end; r-- > from;) out[r] = mean;
    end = from;
  }
}
