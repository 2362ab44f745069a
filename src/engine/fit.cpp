#include "engine/nmds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The monotone fit works in the rank workspace: its first P doubles hold the
// distances in input order (then the block sums, then the fit), its second
// P doubles the block sizes (then the fit in pair order); the order of the
// pairs, where one is kept, goes to embeddedRanks. Nothing else of size P is
// taken.

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the pool-adjacent-violators pass leaves: how many blocks, the sum of
// the squared values and the residual sum of squares of the fit.
struct Pooled {
  size_t blocks;
  double squares, residual;
};

// Pool-adjacent-violators over y[0, n) with its block stack kept in place:
// block b's sum overwrites y[b] (b never passes the value being read) and
// its size goes to sizes[b]. Means are compared by cross products, so the
// common step divides nothing; the residual is gathered from the merges
// (each adds (sA wB - sB wA)^2 / (wA wB (wA + wB)), the growth of the
// within-block sum of squares), so it needs no second pass and never
// subtracts two large sums.
Pooled Pool(double* y, double* sizes, size_t n) {
  if (n == 0) return Pooled{0, 0.0, 0.0};
  size_t top = 0;  // blocks below the current one
  double sum = y[0], size = 1.0;
  double squares = sum * sum, residual = 0.0;
  for (size_t i = 1; i < n; ++i) {
    const double v = y[i];
    squares = squares + v * v;
    const double cross = sum - v * size;
    if (!(cross > 0.0)) {
      y[top] = sum;
      sizes[top] = size;
      ++top;
      sum = v;
      size = 1.0;
      continue;
    }
    residual = residual + (cross * cross) / (size * (size + 1.0));
    sum = sum + v;
    size = size + 1.0;
    while (top > 0) {
      const double below = y[top - 1], weight = sizes[top - 1];
      const double gap = below * size - sum * weight;
      if (!(gap > 0.0)) break;
      residual = residual + (gap * gap) / ((weight * size) * (weight + size));
      sum = below + sum;
      size = weight + size;
      --top;
    }
  }
  y[top] = sum;
  sizes[top] = size;
  return Pooled{top + 1, squares, residual};
}

// Writes each block's mean over its members, from the last block back, so
// that no block's entry is overwritten before it is read.
void Expand(double* y, const double* sizes, size_t blocks, size_t n) {
  size_t end = n;
  for (size_t b = blocks; b-- > 0;) {
    const double mean = y[b] / sizes[b];
    const size_t from = end - static_cast<size_t>(sizes[b]);
    for (size_t i = from; i < end; ++i) y[i] = mean;
    end = from;
  }
}

double StressOf(const Pooled& pooled) { return std::sqrt(pooled.residual / pooled.squares); }

// Puts each tie run of y (the distances in input order) and `order` (their
// pairs) in ascending order of distance, then pair index: within a run the
// fit may take the pairs in any order, and the smallest distances first is
// the order that fits best. Starts from the order held: an insertion sort
// while it stays cheap (a polish step moves the distances little), a sort of
// the pairs by distance where it does not.
void SortTieRuns(const std::vector<uint32_t>& runs, const double* distances, double* y,
                 uint32_t* order) {
  const auto byDistance = [distances](uint32_t a, uint32_t b) {
    return distances[a] < distances[b] || (distances[a] == distances[b] && a < b);
  };
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    const uint32_t from = runs[q], to = runs[q + 1];
    size_t budget = 8 * static_cast<size_t>(to - from) + 64;
    for (uint32_t i = from + 1; i < to && budget > 0; ++i) {
      const double v = y[i];
      const uint32_t k = order[i];
      uint32_t j = i;
      for (; j > from && budget > 0 && (y[j - 1] > v || (y[j - 1] == v && order[j - 1] > k));
           --j, --budget) {
        y[j] = y[j - 1];
        order[j] = order[j - 1];
      }
      y[j] = v;
      order[j] = k;
    }
    if (budget == 0) {
      std::sort(order + from, order + to, byDistance);
      for (uint32_t r = from; r < to; ++r) y[r] = distances[order[r]];
    }
  }
}

// Doubles without NaN in ascending order, for the long runs of tied
// dissimilarities where a comparison sort would cost the most: a byte at a
// time by an order-preserving 32-bit key ((v - lo) scaled; IEEE rounding is
// monotone, so a larger value never gets a smaller key), skipping the bytes
// that all share, then the few values that share a key by comparison.
// `scratch` has room for n values.
void RadixSort(double* values, size_t n, double* scratch) {
  double lo = values[0], hi = values[0];
  for (size_t i = 1; i < n; ++i) {
    lo = values[i] < lo ? values[i] : lo;
    hi = values[i] > hi ? values[i] : hi;
  }
  if (!(hi > lo)) return;  // all equal
  const double scale = 4294967040.0 / (hi - lo);
  if (!std::isfinite(scale)) {
    std::sort(values, values + n);
    return;
  }
  const auto key = [lo, scale](double v) {
    const double scaled = (v - lo) * scale;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
  };
  std::vector<size_t> counts(4 * 256, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = key(values[i]);
    for (int digit = 0; digit < 4; ++digit) ++counts[digit * 256 + ((k >> (8 * digit)) & 255u)];
  }
  double* from = values;
  double* to = scratch;
  for (int digit = 0; digit < 4; ++digit) {
    size_t* count = counts.data() + digit * 256;
    if (std::find(count, count + 256, n) != count + 256) continue;
    size_t place = 0;
    for (int b = 0; b < 256; ++b) {
      const size_t c = count[b];
      count[b] = place;
      place += c;
    }
    for (size_t i = 0; i < n; ++i) to[count[(key(from[i]) >> (8 * digit)) & 255u]++] = from[i];
    std::swap(from, to);
  }
  if (from != values) std::copy(from, from + n, values);
  for (size_t i = 1; i < n;) {
    const uint32_t k = key(values[i]);
    if (k != key(values[i - 1])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && key(values[end]) == k) ++end;
    std::sort(values + i - 1, values + end);
    i = end;
  }
}

// Sorts each tie run's segment of y ascending.
void SortSegments(const std::vector<uint32_t>& runs, double* y, double* scratch) {
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    const uint32_t from = runs[q], to = runs[q + 1];
    if (to - from >= 2048) {
      RadixSort(y + from, to - from, scratch);
    } else {
      std::sort(y + from, y + to);
    }
  }
}

// The distances of the usable pairs in input order, y[r] = distance of the
// pair of input rank r; false when one of them is NaN. A scatter straight
// into y misses the cache on nearly every pair once y outgrows it, so large
// counts go in two passes: by the top bits of the rank into at most 256
// buckets of (value, rank) entries, then each bucket into its own stretch of
// y. The entries start 8S bytes in (S ranks a bucket), so filling bucket
// b's stretch of y never reaches an entry not yet read.
bool InInputOrder(const uint32_t* ranks, const double* distances, uint32_t pairs,
                  uint32_t usable, unsigned char* work) {
  double* y = reinterpret_cast<double*>(work);
  bool missing = false;
  if (usable < (1u << 16)) {
    for (uint32_t k = 0; k < pairs; ++k) {
      const uint32_t r = ranks[k];
      if (r < usable) {
        const double d = distances[k];
        missing |= std::isnan(d);
        y[r] = d;
      }
    }
    return !missing;
  }
  int shift = 12;
  while (((usable - 1u) >> shift) >= 256u) ++shift;
  const uint32_t buckets = ((usable - 1u) >> shift) + 1u;
  constexpr size_t kEntry = sizeof(double) + sizeof(uint32_t);
  unsigned char* entries = work + (sizeof(double) << shift);
  uint32_t fill[256];
  for (uint32_t b = 0; b < buckets; ++b) fill[b] = b << shift;
  for (uint32_t k = 0; k < pairs; ++k) {
    const uint32_t r = ranks[k];
    if (r < usable) {
      const double d = distances[k];
      missing |= std::isnan(d);
      unsigned char* at = entries + kEntry * fill[r >> shift]++;
      std::memcpy(at, &d, sizeof d);
      std::memcpy(at + sizeof d, &r, sizeof r);
    }
  }
  if (missing) return false;
  const unsigned char* at = entries;
  for (uint32_t e = 0; e < usable; ++e, at += kEntry) {
    double d;
    uint32_t r;
    std::memcpy(&d, at, sizeof d);
    std::memcpy(&r, at + sizeof d, sizeof r);
    y[r] = d;
  }
  return true;
}

// An exact sum of 64-bit integers in two words, rounded to double once.
struct WideSum {
  uint64_t low = 0;
  int64_t high = 0;
  void Add(int64_t v) {
    const uint64_t sum = low + static_cast<uint64_t>(v);
    high += (v < 0 ? -1 : 0) + (sum < low ? 1 : 0);
    low = sum;
  }
  // Through sign and magnitude, so that a small negative sum is not lost to
  // the rounding of its two's complement low word.
  double Value() const {
    const bool negative = high < 0;
    uint64_t lo = low, hi = static_cast<uint64_t>(high);
    if (negative) {
      lo = ~lo + 1;
      hi = ~hi + (lo == 0 ? 1 : 0);
    }
    const double magnitude =
        static_cast<double>(hi) * 18446744073709551616.0 + static_cast<double>(lo);
    return negative ? -magnitude : magnitude;
  }
};

// Spearman's rho over the usable pairs from twice their average ranks, held
// as integers so the sums are exact. `inverse` and `perRank` have room for P
// values each; embeddedRanks must rank the distances and is overwritten.
double Spearman(const nMDS& record, const MonotoneFit& fit, uint32_t* inverse,
                uint32_t* perRank) {
  const uint32_t pairs = PairCount(record.numPoints), usable = fit.usable;
  const double* distances = record.embeddedDistances;
  uint32_t* twice = record.embeddedRanks;
  for (uint32_t k = 0; k < pairs; ++k) inverse[twice[k]] = k;
  // Distance side: the usable pairs in distance order count 0, 1, ...; each
  // run of equal distances shares the mean of its counts.
  uint32_t seen = 0;
  for (uint32_t e = 0; e < pairs;) {
    const uint32_t k = inverse[e];
    if (record.inputRanks[k] >= usable) {
      ++e;
      continue;
    }
    const double value = distances[k];
    if (std::isnan(value)) return kNaN;
    uint32_t end = e + 1, members = 1;
    for (; end < pairs; ++end) {
      const uint32_t other = inverse[end];
      if (record.inputRanks[other] >= usable) continue;
      if (!(distances[other] == value)) break;
      ++members;
    }
    const uint32_t shared = 2 * seen + members - 1;
    for (uint32_t f = e; f < end; ++f) {
      if (record.inputRanks[inverse[f]] < usable) twice[inverse[f]] = shared;
    }
    seen += members;
    e = end;
  }
  // Input side: by rank, a tie run's members share the mean of their ranks.
  for (uint32_t r = 0; r < usable; ++r) perRank[r] = 2 * r;
  for (size_t q = 0; q + 1 < fit.tieRuns.size(); q += 2) {
    const uint32_t from = fit.tieRuns[q], to = fit.tieRuns[q + 1];
    for (uint32_t r = from; r < to; ++r) perRank[r] = from + to - 1;
  }
  // Twice the mean rank is usable - 1 on both sides.
  const int64_t centre = static_cast<int64_t>(usable) - 1;
  WideSum cross, inputSquares, distanceSquares;
  for (uint32_t k = 0; k < pairs; ++k) {
    const uint32_t r = record.inputRanks[k];
    if (r >= usable) continue;
    const int64_t a = static_cast<int64_t>(perRank[r]) - centre;
    const int64_t b = static_cast<int64_t>(twice[k]) - centre;
    cross.Add(a * b);
    inputSquares.Add(a * a);
    distanceSquares.Add(b * b);
  }
  const double rho = cross.Value() / std::sqrt(inputSquares.Value() * distanceSquares.Value());
  return rho > 1.0 ? 1.0 : (rho < -1.0 ? -1.0 : rho);
}

// The configuration as one row-major array.
std::vector<double> Flatten(const std::vector<std::vector<double>>& positions, uint32_t d) {
  std::vector<double> flat(positions.size() * static_cast<size_t>(d));
  for (size_t p = 0; p < positions.size(); ++p) {
    std::copy(positions[p].begin(), positions[p].begin() + d, flat.begin() + p * d);
  }
  return flat;
}

// The distances of a row-major configuration in pair order, with the
// arithmetic of EuclideanOf for coordinates that are all present.
void MeasureFlat(const double* at, uint32_t n, uint32_t d, double* out) {
  const double size = static_cast<double>(d);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const double* a = at + static_cast<size_t>(i) * d;
    for (uint32_t j = i + 1; j < n; ++j) {
      const double* b = at + static_cast<size_t>(j) * d;
      double sum = 0.0;
      for (uint32_t m = 0; m < d; ++m) {
        const double gap = a[m] - b[m];
        sum = sum + gap * gap;
      }
      *out++ = std::sqrt((sum * size) / size);
    }
  }
}

}  // namespace

MonotoneFit::MonotoneFit(const nMDS& record) {
  const uint32_t pairs = PairCount(record.numPoints);
  for (uint32_t k = 0; k < pairs; ++k) usable += std::isnan(record.inputDistances[k]) ? 0u : 1u;
  // The values in rank order, a window of ranks at a time: a few passes over
  // the ranks cost less than holding all P values sorted at once.
  const uint32_t window = std::max(std::min(usable, 1u << 16), usable / 8 + 1);
  std::vector<double> sorted(static_cast<size_t>(window) + 1);
  uint32_t start = 0;  // where the current run of equal values began
  for (uint32_t from = 0; from < usable; from += window) {
    // One rank beyond the window, to compare across its end.
    const uint32_t span = std::min(usable - from, window) + (usable - from > window ? 1u : 0u);
    for (uint32_t k = 0; k < pairs; ++k) {
      const uint32_t at = record.inputRanks[k] - from;
      if (at < span) sorted[at] = record.inputDistances[k];
    }
    const uint32_t last = std::min(usable - from, window);
    for (uint32_t at = 0; at < last; ++at) {
      const uint32_t r = from + at;
      if (r + 1 < usable && sorted[at] == sorted[at + 1]) continue;
      if (r + 1 - start >= 2) {
        tieRuns.push_back(start);
        tieRuns.push_back(r + 1);
      }
      start = r + 1;
    }
  }
}

double MonotoneFit::Stress(nMDS& record) const {
  if (usable < 2) return kNaN;
  const uint32_t pairs = PairCount(record.numPoints);
  unsigned char* work =
      static_cast<unsigned char*>(record.rankWorkspace.Reserve(16 * static_cast<size_t>(pairs)));
  double* y = reinterpret_cast<double*>(work);
  if (!InInputOrder(record.inputRanks, record.embeddedDistances, pairs, usable, work)) {
    return kNaN;
  }
  SortSegments(tieRuns, y, y + pairs);
  return StressOf(Pool(y, y + pairs, usable));
}

MonotoneFit::Figures MonotoneFit::Final(nMDS& record, double* goodness) const {
  const uint32_t n = record.numPoints, pairs = PairCount(n);
  record.CalculateEmbeddedRanks();
  std::fill(goodness, goodness + n, kNaN);
  Figures figures{Stress(record), kNaN};
  if (usable < 2) return figures;
  double* y = static_cast<double*>(record.rankWorkspace.Reserve(16 * static_cast<size_t>(pairs)));
  double* second = y + pairs;
  uint32_t* halves = reinterpret_cast<uint32_t*>(second);
  figures.rho = Spearman(record, *this, halves, halves + pairs);
  if (std::isnan(figures.stress)) return figures;

  // The fit per pair: the pairs in input order, ties by distance, pooled;
  // the fit then goes back to pair order in the second half.
  const double* distances = record.embeddedDistances;
  uint32_t* order = record.embeddedRanks;
  for (uint32_t k = 0; k < pairs; ++k) order[record.inputRanks[k]] = k;
  for (uint32_t r = 0; r < usable; ++r) y[r] = distances[order[r]];
  SortTieRuns(tieRuns, distances, y, order);
  const Pooled pooled = Pool(y, second, usable);
  Expand(y, second, pooled.blocks, usable);
  for (uint32_t r = 0; r < usable; ++r) second[order[r]] = y[r];

  std::fill(goodness, goodness + n, 0.0);
  uint32_t k = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j, ++k) {
      if (record.inputRanks[k] >= usable) continue;
      const double residual = distances[k] - second[k];
      const double square = residual * residual;
      goodness[i] = goodness[i] + square;
      goodness[j] = goodness[j] + square;
    }
  }
  const double total = 2.0 * pooled.squares;
  for (uint32_t p = 0; p < n; ++p) goodness[p] = std::sqrt(goodness[p] / total);
  return figures;
}

uint32_t MonotoneFit::Polish(nMDS& record, uint32_t maxSteps, double tolerance, Monitor* monitor,
                             std::vector<double>* trace) const {
  const uint32_t n = record.numPoints, dims = record.dimensions, pairs = PairCount(n);
  const size_t cells = static_cast<size_t>(n) * dims;
  std::vector<double> at = Flatten(record.positions, dims), next(cells), best(at);
  double* y = static_cast<double*>(record.rankWorkspace.Reserve(16 * static_cast<size_t>(pairs)));
  double* second = y + pairs;
  double* distances = record.embeddedDistances;
  uint32_t* order = record.embeddedRanks;
  for (uint32_t k = 0; k < pairs; ++k) order[record.inputRanks[k]] = k;

  // Distances, the fit in input order (ties re-sorted from the last step's
  // order) and its stress; the fit stays in y for the next move.
  Pooled pooled{0, 0.0, 0.0};
  const auto measure = [&]() {
    MeasureFlat(at.data(), n, dims, distances);
    for (uint32_t r = 0; r < usable; ++r) {
      y[r] = distances[order[r]];
      if (std::isnan(y[r])) return kNaN;
    }
    SortTieRuns(tieRuns, distances, y, order);
    pooled = Pool(y, second, usable);
    return usable < 2 ? kNaN : StressOf(pooled);
  };

  double stress = measure(), least = stress;
  if (trace != nullptr) trace->push_back(stress);
  uint32_t steps = 0;
  while (steps < maxSteps && std::isfinite(stress) && stress > 0.0) {
    if (monitor != nullptr && !monitor->Proceed()) break;
    // Disparities scaled to the distances' sum of squares, as dhat / d per
    // pair. A pair without a dissimilarity takes its own distance: that keeps
    // the unweighted transform a majorization of the stress over the rest.
    Expand(y, second, pooled.blocks, usable);
    double fitted = 0.0;
    for (uint32_t r = 0; r < usable; ++r) fitted = fitted + y[r] * y[r];
    const double scale = std::sqrt(pooled.squares / fitted);
    for (uint32_t r = 0; r < pairs; ++r) {
      const uint32_t k = order[r];
      const double d = distances[k];
      const double target = r < usable ? scale * y[r] : d;
      second[k] = d > 0.0 ? target / d : 0.0;
    }
    // The Guttman transform: x_i <- (1/N) sum_j b_ij (x_i - x_j).
    std::fill(next.begin(), next.end(), 0.0);
    uint32_t k = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* a = at.data() + static_cast<size_t>(i) * dims;
      double* moveI = next.data() + static_cast<size_t>(i) * dims;
      for (uint32_t j = i + 1; j < n; ++j, ++k) {
        const double weight = second[k];
        const double* b = at.data() + static_cast<size_t>(j) * dims;
        double* moveJ = next.data() + static_cast<size_t>(j) * dims;
        for (uint32_t m = 0; m < dims; ++m) {
          const double step = weight * (a[m] - b[m]);
          moveI[m] = moveI[m] + step;
          moveJ[m] = moveJ[m] - step;
        }
      }
    }
    const double size = static_cast<double>(n);
    for (size_t c = 0; c < cells; ++c) at[c] = next[c] / size;
    ++steps;
    const double previous = stress;
    stress = measure();
    if (trace != nullptr) trace->push_back(stress);
    if (stress < least) {
      least = stress;
      best = at;
    }
    if (!(previous - stress > tolerance * previous)) break;
  }
  for (uint32_t p = 0; p < n; ++p) {
    std::copy(best.begin() + static_cast<size_t>(p) * dims,
              best.begin() + static_cast<size_t>(p + 1) * dims, record.positions[p].begin());
  }
  return steps;
}
