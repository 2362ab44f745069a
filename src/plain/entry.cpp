// The plain run, through .C("nMDS_R", ...): every argument is a pointer
// into an R vector, and nothing else of the host is known here.
#include "plain/plain.h"

#include "engine/nmds.h"

#include <cstdint>

namespace {

bool WithinLimits(uint32_t numPoints, uint32_t dimensions) {
  // The 32-bit pair index holds for at most 65536 points, the 32-bit result
  // index while N * D < 2^32.
  return numPoints <= 65536u && static_cast<uint64_t>(numPoints) * dimensions < (uint64_t{1} << 32);
}

}  // namespace

// Sizes past the limits, and a run whose memory cannot be had, return without
// writing to `result`: the caller fills it with R's NA beforehand and reads an
// untouched buffer as a failed run. No exception may reach R, which would
// abort the process.
extern "C" void nMDS_R(int* numPoints, int* numValues, double* data, int* dimensions,
                       int* iterations, double* result, int* seed, int* metric) {
  const uint32_t n = static_cast<uint32_t>(*numPoints);
  const uint32_t m = static_cast<uint32_t>(*numValues);
  const uint32_t d = static_cast<uint32_t>(*dimensions);
  const uint32_t iters = static_cast<uint32_t>(*iterations);
  const uint32_t s = static_cast<uint32_t>(*seed);
  const int32_t which = *metric;
  if (!WithinLimits(n, d)) return;
  try {
    nMDS record(n, m, data, d, iters, s, which);
    record.Initialize();
    record.InitData();
    record.Iterate();
    record.Output(result);
  } catch (...) {
  }
}
