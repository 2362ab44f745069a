// .C entry for the test-only literal transcription, so the benchmark can time
// it beside nMDS_R. Built by bench.R, never part of the package.
#include "reference.h"

#include <algorithm>

extern "C" void ReferenceRun(int* numPoints, int* numValues, double* data, int* dimensions,
                             int* iterations, double* result, int* seed, int* metric) {
  const std::vector<double> out =
      reference::Run(static_cast<uint32_t>(*numPoints), static_cast<uint32_t>(*numValues), data,
                     static_cast<uint32_t>(*dimensions), static_cast<uint32_t>(*iterations),
                     static_cast<uint32_t>(*seed), *metric);
  std::copy(out.begin(), out.end(), result);
}
