// The door of R's monotone fits, through .Call("nmds_isotonic"): the
// isotonic regression of values in their order, weighted and with runs of
// values fitted alike where the request asks.
#include "entry/entry.h"

#include "toolkit/toolkit.h"
#include "entry/convert.h"

extern "C" SEXP nmds_isotonic(SEXP request) {
  const IsotonicRequest r = ReadIsotonicRequest(request);
  return FillValues(r.count, "fitted", [&r](double* fitted) {
    if (r.weights == nullptr && r.runCount == 0) {
      IsotonicFit(r.values, r.count, fitted);
      return;
    }
    const std::vector<uint32_t> runs(r.runs, r.runs + r.runCount);
    WeightedIsotonicFit(r.values, r.weights, r.count, runs, fitted);
  });
}
