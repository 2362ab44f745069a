// The iteration: the schedule and its three steps, normalization, the
// embedded distances with their ranks, and the rank-driven move. On a pool
// the distances go by rows and the move by tiles of pairs, each point's
// moves added in the serial order, so the bits are those of one thread.
#include "engine/nmds.h"
#include "engine/plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

uint32_t nMDS::Iterate(IterationObserver* observer) {
  for (uint32_t t = 0; t < iterations; ++t) {
    NormalizePositions();
    if (!CalculateEmbeddedRanks()) return t;
    if (observer != nullptr && !observer->Measured(*this, t)) return t;
    UpdatePositions();
  }
  NormalizePositions();
  return iterations;
}

void nMDS::NormalizePositions() {
  if (numPoints == 0 || dimensions == 0) return;
  std::vector<double> centroid(dimensions);
  for (uint32_t d = 0; d < dimensions; ++d) {
    double sum = 0.0;
    for (uint32_t k = 0; k < numPoints; ++k) sum = sum + positions[k][d];
    centroid[d] = sum / static_cast<double>(numPoints);
  }
  double total = 0.0;
  for (uint32_t k = 0; k < numPoints; ++k) {
    total = total + EuclideanOf(centroid.data(), dimensions, positions[k].data(), dimensions);
  }
  for (uint32_t k = 0; k < numPoints; ++k) {
    for (uint32_t d = 0; d < dimensions; ++d) {
      positions[k][d] = (positions[k][d] - centroid[d]) / total;
    }
  }
}

namespace {

// Below this many points the move goes in tiles, from it by points.
constexpr uint32_t kTilesBelow = 3500;

// Rows [from, to) of the general path's distances; `out` is row from's start.
void MeasureRows(const double* base, uint32_t n, uint32_t d, uint32_t from, uint32_t to,
                 double* out) {
  for (uint32_t i = from; i < to; ++i) {
    const double* x = base + static_cast<size_t>(i) * d;
    for (uint32_t j = i + 1; j < n; ++j) {
      *out++ = EuclideanOf(x, d, base + static_cast<size_t>(j) * d, d);
    }
  }
}

// Row ranges a pool's workers take: a few for each, so that one slow worker
// does not hold up the rest.
size_t RowTasks(const Pool* pool, uint32_t n) {
  return std::min<size_t>(n > 1 ? n - 1 : 1, 4 * static_cast<size_t>(WorkersOf(pool)));
}

}  // namespace

bool nMDS::CalculateEmbeddedRanks() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  const double* base = at.data();
  double* out = embeddedDistances;
  // With finite coordinates no distance is NaN, and the extremes come with
  // the loop.
  RankRange range{0.0, 0.0};
  const bool flat = plane::FiniteTwoDims(at, d);
  if (WorkersOf(pool) > 1 && n > 2) {
    const std::vector<uint32_t> rows = RowShares(n, RowTasks(pool, n));
    std::vector<RankRange> ranges(rows.size() - 1, range);
    std::vector<double> xs, ys;
    if (flat) {
      xs.resize(n);
      ys.resize(n);
      for (uint32_t p = 0; p < n; ++p) {
        xs[p] = base[2 * p];
        ys[p] = base[2 * p + 1];
      }
    }
    ParallelFor(pool, ranges.size(), [&](size_t t, uint32_t) {
      double* from = out + PairRowStart(n, rows[t]);
      if (flat) {
        ranges[t] = plane::MeasureRows(xs.data(), ys.data(), n, rows[t], rows[t + 1], from);
      } else {
        MeasureRows(base, n, d, rows[t], rows[t + 1], from);
      }
    });
    range = ranges[0];
    for (const RankRange& r : ranges) {
      range.lo = std::min(range.lo, r.lo);
      range.hi = std::max(range.hi, r.hi);
    }
  } else if (flat) {
    // Both coordinates present everywhere: v = n = 2, as in EuclideanOf.
    range = plane::Measure(base, n, out);
  } else {
    MeasureRows(base, n, d, 0, n > 0 ? n - 1 : 0, out);
  }
  return RankWith(rankWorkspace, embeddedDistances, embeddedRanks, PairCount(numPoints),
                  flat ? &range : nullptr, pool, checkpoint, embeddedTies);
}

namespace {

// The moves of the general path for the pairs (i, j) of rows [i0, i1) and
// partners j in [j0, j1), j > i, in the serial loop's order within the
// tile; returns their exact rank error.
uint64_t TileMove(const double* at, double* next, uint32_t n, uint32_t d, bool tame, uint32_t i0,
                  uint32_t i1, uint32_t j0, uint32_t j1, const uint32_t* inputRanks,
                  const uint32_t* embeddedRanks, double divisor) {
  constexpr uint32_t kAhead = 4;
  uint64_t error = 0;
  for (uint32_t i = i0; i < i1; ++i) {
    if (i + kAhead < i1) plane::PrefetchRow(inputRanks, embeddedRanks, n, i + kAhead, j0, j1);
    const double* a = at + static_cast<size_t>(i) * d;
    double* moveI = next + static_cast<size_t>(i) * d;
    const uint32_t from = std::max(j0, i + 1);
    size_t k = PairRowStart(n, i) + (from - i - 1);
    for (uint32_t j = from; j < j1; ++j, ++k) {
      const uint32_t x = inputRanks[k], y = embeddedRanks[k];
      error += x > y ? x - y : y - x;
      const double delta = static_cast<double>(x) - static_cast<double>(y);
      const double* b = at + static_cast<size_t>(j) * d;
      double* moveJ = next + static_cast<size_t>(j) * d;
      for (uint32_t m = 0; m < d; ++m) {
        if (tame) {
          const double step = ((a[m] - b[m]) * delta) / divisor;
          moveI[m] = moveI[m] + step;
          moveJ[m] = moveJ[m] - step;
        } else {
          moveI[m] = moveI[m] + ((a[m] - b[m]) * delta) / divisor;
          moveJ[m] = moveJ[m] + ((b[m] - a[m]) * delta) / divisor;
        }
      }
    }
  }
  return error;
}

// The moves of the general path for the points [lo, hi), each point's moves
// added in the serial loop's order (its pairs with lower points by
// increasing i, then its own row), into `next`; returns the exact rank error
// of the pairs of rows [lo, hi).
uint64_t GatherMove(const double* at, double* next, uint32_t n, uint32_t d, bool tame, uint32_t lo,
                    uint32_t hi, const uint32_t* inputRanks, const uint32_t* embeddedRanks,
                    double divisor) {
  for (uint32_t i = 0; i < lo; ++i) {
    const double* a = at + static_cast<size_t>(i) * d;
    const size_t k = PairRowStart(n, i) + (lo - i - 1);
    for (uint32_t p = lo; p < hi; ++p) {
      const double delta = static_cast<double>(inputRanks[k + p - lo]) -
                           static_cast<double>(embeddedRanks[k + p - lo]);
      const double* b = at + static_cast<size_t>(p) * d;
      double* moveJ = next + static_cast<size_t>(p) * d;
      for (uint32_t m = 0; m < d; ++m) {
        if (tame) {
          moveJ[m] = moveJ[m] - ((a[m] - b[m]) * delta) / divisor;
        } else {
          moveJ[m] = moveJ[m] + ((b[m] - a[m]) * delta) / divisor;
        }
      }
    }
  }
  uint64_t error = 0;
  for (uint32_t i = lo; i < hi; ++i) {
    const double* a = at + static_cast<size_t>(i) * d;
    double* moveI = next + static_cast<size_t>(i) * d;
    size_t k = PairRowStart(n, i);
    for (uint32_t j = i + 1; j < n; ++j, ++k) {
      const uint32_t x = inputRanks[k], y = embeddedRanks[k];
      error += x > y ? x - y : y - x;
      const double delta = static_cast<double>(x) - static_cast<double>(y);
      const double* b = at + static_cast<size_t>(j) * d;
      double* moveJ = next + static_cast<size_t>(j) * d;
      const bool own = j < hi;
      for (uint32_t m = 0; m < d; ++m) {
        if (tame) {
          const double step = ((a[m] - b[m]) * delta) / divisor;
          moveI[m] = moveI[m] + step;
          if (own) moveJ[m] = moveJ[m] - step;
        } else {
          moveI[m] = moveI[m] + ((a[m] - b[m]) * delta) / divisor;
          if (own) moveJ[m] = moveJ[m] + ((b[m] - a[m]) * delta) / divisor;
        }
      }
    }
  }
  return error;
}

}  // namespace

void nMDS::UpdatePositions() {
  const uint32_t n = numPoints, d = dimensions;
  const std::vector<double> at = Flatten(positions, d);
  std::vector<double> next(at);
  const double size = static_cast<double>(n);
  const double divisor = size * size * size;  // exact: N^3 <= 2^48
  const bool tame = plane::SmallNoNegativeZero(at);
  double error = 0.0;
  // On a pool, up to some thousands of points, the pairs go in tiles of
  // point blocks: point p takes its moves from the tiles of its block's
  // column, top down, then from those of its row, left to right, as the
  // serial loop brings them; the tiles A + C = L touch distinct blocks, so
  // each anti-diagonal L runs at once, after L - 1. Past that, where a
  // tile's short stretches of rows starve the memory, each point gathers
  // its own moves in the serial order, which works each pair's step out
  // twice, once for each of its points: that pays from three workers on.
  // Either way every point's moves are added in the serial order.
  std::vector<uint64_t> partErrors;
  const uint32_t workers = WorkersOf(pool);
  if (moveWeights == nullptr && workers > 1 && n > 64 && n < kTilesBelow) {
    // Blocks of a multiple of 8 points in sums that start on a cache line:
    // no two blocks share a line, which two threads would pass back and
    // forth at every write.
    const uint32_t block =
        std::max<uint32_t>(32, ((n + 4 * workers - 1) / (4 * workers) + 7) & ~7u);
    const uint32_t blocks = (n + block - 1) / block;
    std::vector<double> lines(next.size() + 8);
    double* sums = lines.data() + ((64 - reinterpret_cast<uintptr_t>(lines.data()) % 64) % 64) / 8;
    std::copy(next.begin(), next.end(), sums);
    partErrors.assign(static_cast<size_t>(blocks) * blocks, 0);
    for (uint32_t level = 0; level + 1 < 2 * blocks; ++level) {
      const uint32_t first = level >= blocks ? level - (blocks - 1) : 0;
      const uint32_t tiles = level / 2 - first + 1;
      ParallelFor(pool, tiles, [&](size_t t, uint32_t) {
        const uint32_t a = first + static_cast<uint32_t>(t), c = level - a;
        const uint32_t i0 = a * block, i1 = std::min(n, i0 + block);
        const uint32_t j0 = c * block, j1 = std::min(n, j0 + block);
        partErrors[static_cast<size_t>(a) * blocks + c] =
            tame && d == 2 ? plane::TileMove(at.data(), sums, n, i0, i1, j0, j1, inputRanks,
                                             embeddedRanks, divisor)
                           : TileMove(at.data(), sums, n, d, tame, i0, i1, j0, j1, inputRanks,
                                      embeddedRanks, divisor);
      });
    }
    std::copy(sums, sums + next.size(), next.begin());
  } else if (moveWeights == nullptr && workers > 2 && n > 2) {
    const uint32_t block = std::max<uint32_t>(16, (n + 8 * workers - 1) / (8 * workers));
    const size_t blocks = (static_cast<size_t>(n) + block - 1) / block;
    partErrors.assign(blocks, 0);
    ParallelFor(pool, blocks, [&](size_t t, uint32_t) {
      const uint32_t lo = static_cast<uint32_t>(t * block);
      const uint32_t hi = static_cast<uint32_t>(std::min<size_t>(n, (t + 1) * block));
      partErrors[t] = tame && d == 2 ? plane::GatherMove(at.data(), next.data(), n, lo, hi,
                                                         inputRanks, embeddedRanks, divisor)
                                     : GatherMove(at.data(), next.data(), n, d, tame, lo, hi,
                                                  inputRanks, embeddedRanks, divisor);
    });
  }
  if (!partErrors.empty()) {
    // Each rank error is a whole number, so the serial sum is exact, and
    // equal to the integer one, while the total stays below 2^53.
    uint64_t total = 0;
    for (uint64_t e : partErrors) total += e;
    if (total < (uint64_t{1} << 53)) {
      error = static_cast<double>(total);
    } else {
      const size_t pairs = PairCount(n);
      for (size_t k = 0; k < pairs; ++k) {
        error = error + std::fabs(static_cast<double>(inputRanks[k]) -
                                  static_cast<double>(embeddedRanks[k]));
      }
    }
  } else if (moveWeights == nullptr && tame && d == 2) {
    error = plane::Move(at.data(), next.data(), n, inputRanks, embeddedRanks, divisor);
  } else {
    uint32_t k = 0;  // pairs are visited in pair-index order
    for (uint32_t i = 0; i + 1 < n; ++i) {
      const double* a = at.data() + static_cast<size_t>(i) * d;
      double* moveI = next.data() + static_cast<size_t>(i) * d;
      for (uint32_t j = i + 1; j < n; ++j, ++k) {
        const double rank =
            static_cast<double>(inputRanks[k]) - static_cast<double>(embeddedRanks[k]);
        error = error + std::fabs(rank);
        const double delta = moveWeights != nullptr ? rank * moveWeights[k] : rank;
        const double* b = at.data() + static_cast<size_t>(j) * d;
        double* moveJ = next.data() + static_cast<size_t>(j) * d;
        if (tame) {
          for (uint32_t m = 0; m < d; ++m) {
            const double step = ((a[m] - b[m]) * delta) / divisor;
            moveI[m] = moveI[m] + step;
            moveJ[m] = moveJ[m] - step;
          }
        } else {
          for (uint32_t m = 0; m < d; ++m) {
            moveI[m] = moveI[m] + ((a[m] - b[m]) * delta) / divisor;
            moveJ[m] = moveJ[m] + ((b[m] - a[m]) * delta) / divisor;
          }
        }
      }
    }
  }
  // Take everything that can fail before changing the record.
  std::vector<std::vector<double>> moved(positions);
  errors.reserve(errors.size() + 1);
  for (uint32_t p = 0; p < n; ++p) {
    std::copy(next.begin() + static_cast<size_t>(p) * d,
              next.begin() + static_cast<size_t>(p + 1) * d, moved[p].begin());
  }
  positions.swap(moved);
  errors.push_back(error);
}
