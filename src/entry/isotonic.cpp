// The door of R's monotone fits, through .Call("nmds_isotonic"): the
// isotonic regression of values in their order.
#include "entry/entry.h"

#include "toolkit/toolkit.h"
#include "entry/convert.h"

extern "C" SEXP nmds_isotonic(SEXP request) {
  const IsotonicRequest r = ReadIsotonicRequest(request);
  return FillValues(r.count, "fitted",
                    [&r](double* fitted) { IsotonicFit(r.values, r.count, fitted); });
}
