// A batch of objects placed on the pool's workers, each object on its own,
// in blocks that the workers take in turn.
#include "toolkit/toolkit.h"
#include "place/place.h"

#include "toolkit/pool.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Objects a worker takes at a time: a few milliseconds of work at the usual
// sizes, so the checkpoint is asked often.
constexpr size_t kBlock = 64;

// What the blocks of a batch share: the map, the objects and where their
// answers go.
struct Shared {
  const PlaceMap& map;
  const PlaceSettings& settings;
  const double* values;
  const SparseRows* sparse;  // the rows, where they are sparse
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
  const bool data = map.HasRows();
  for (size_t r = from; r < to; ++r) {
    Placed placed;
    if (data && s.sparse != nullptr) {
      placed = scratch.placer.FromSparseRow(s.sparse->Row(r), scratch.out.data());
    } else if (data) {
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
                  size_t count, uint32_t threads, Checkpoint* check, double* points, double* stress,
                  const SparseRows* sparse) {
  const Shared s{map, settings, values, sparse, count, points, stress};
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
        check);
    return done ? PlaceEnd::kDone : PlaceEnd::kInterrupted;
  } catch (...) {
    // Placing only allocates: whatever was thrown, memory ran out.
    return PlaceEnd::kNoMemory;
  }
}
