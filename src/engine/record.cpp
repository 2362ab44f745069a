// The record: its lifetime, its per-pair arrays, its start, its output,
// the plain run's steps in one call each, and the configuration's flat form.
#include "engine/nmds.h"

#include <algorithm>
#include <limits>

// Manages a run's storage and converts its coordinates between layouts. Construction only stores
// the parameters and seeds the generator; AllocatePairs must then supply the per-pair arrays, and
// either DrawStart or SetStart the positions. Both starts append points, so just one of them
// should run, once, on an empty record. Positions are held as one vector per point, while callers
// exchange column-major arrays and the engine's plane and polish code works on row-major ones.
nMDS::nMDS(uint32_t numPoints, uint32_t numValues, const double* data, uint32_t dimensions,
           uint32_t iterations, uint32_t seed, int32_t metric)
    : numPoints(numPoints),
      numValues(numValues),
      data(data),
      dimensions(dimensions),
      iterations(iterations),
      metric(metric),
      random(seed) {}

nMDS::~nMDS() {
  // Storage passed in to AllocatePairs still belongs to the caller, so it is not freed here.
  if (!borrowedInput) delete[] inputDistances;
  delete[] embeddedDistances;
  delete[] inputRanks;
  delete[] embeddedRanks;
}

void nMDS::AllocatePairs(double* inputStorage) {
  const uint32_t pairs = PairCount(numPoints);
  if (inputStorage != nullptr) {
    inputDistances = inputStorage;
    borrowedInput = true;
  } else {
    inputDistances = new double[pairs];
  }
  embeddedDistances = new double[pairs];
  inputRanks = new uint32_t[pairs];
  embeddedRanks = new uint32_t[pairs];
  // Ranks begin as the identity, so both arrays hold a valid permutation before any ranking.
  for (uint32_t k = 0; k < pairs; ++k) {
    inputRanks[k] = k;
    embeddedRanks[k] = k;
  }
}

void nMDS::DrawStart() {
  positions.reserve(numPoints);
  for (uint32_t k = 0; k < numPoints; ++k) {
    std::vector<double> point;
    point.reserve(dimensions);
    for (uint32_t d = 0; d < dimensions; ++d) {
      // Draws go point by point, then by dimension; swapping the loops would give another start
      // for the same seed.
      const int r = random.Next();
      // A draw of 0 becomes -0.5 and 32767 becomes 0.5.
      point.push_back(static_cast<double>(r) / 32767.0 - 0.5);
    }
    positions.push_back(std::move(point));
  }
}

void nMDS::SetStart(const double* start) {
  positions.reserve(numPoints);
  for (uint32_t k = 0; k < numPoints; ++k) {
    std::vector<double> point(dimensions);
    for (uint32_t d = 0; d < dimensions; ++d) {
      // With 10 points, coordinate 1 of point 3 is read from start[13].
      point[d] = start[static_cast<size_t>(d) * numPoints + k];
    }
    positions.push_back(std::move(point));
  }
}

void nMDS::Output(double* result) {
  for (uint32_t d = 0; d < dimensions; ++d) {
    for (uint32_t k = 0; k < numPoints; ++k) result[d * numPoints + k] = positions[k][d];
  }
}

void nMDS::Initialize() {
  AllocatePairs();
  DrawStart();
}

void nMDS::InitData() {
  MeasureInput();
  RankInput();
}

void nMDS::ErrorOut(double* result) {
  // A run that stopped early recorded fewer values than `iterations`; the
  // rest are written as NaN rather than read from beyond the record.
  for (uint32_t t = 0; t < iterations; ++t) {
    result[t] = t < errors.size() ? errors[t] : std::numeric_limits<double>::quiet_NaN();
  }
}

std::vector<double> Flatten(const std::vector<std::vector<double>>& positions, uint32_t d) {
  std::vector<double> flat(positions.size() * static_cast<size_t>(d));
  for (size_t p = 0; p < positions.size(); ++p) {
    // Each point must hold at least d coordinates; point 3 in two dimensions fills flat[6] and
    // flat[7].
    std::copy(positions[p].begin(), positions[p].begin() + d, flat.begin() + p * d);
  }
  return flat;
}

void Unflatten(const std::vector<double>& flat, uint32_t d,
               std::vector<std::vector<double>>& positions) {
  for (size_t p = 0; p < positions.size(); ++p) {
    // Overwrites in place: positions must already have its points, each with room for d values.
    std::copy(flat.begin() + p * d, flat.begin() + (p + 1) * d, positions[p].begin());
  }
}
