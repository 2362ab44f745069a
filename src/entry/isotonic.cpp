// The door of R's monotone fits, through .Call("nmds_isotonic"): the
// isotonic regression of values in their order. The request is read and the
// result vector made before any C++ object exists, and the result list is
// built after every C++ object is gone.
#include "entry/entry.h"

#include "engine/place.h"
#include "entry/convert.h"

#include <R.h>
#include <Rinternals.h>

extern "C" SEXP nmds_isotonic(SEXP request) {
  const IsotonicRequest r = ReadIsotonicRequest(request);
  SEXP fitted = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(r.count)));

  Status status = Status::kNoMemory;
  try {
    IsotonicFit(r.values, r.count, REAL(fitted));
    status = Status::kDone;
  } catch (...) {
    status = Status::kNoMemory;
  }
  SEXP result = PROTECT(BuildValuesResult(status, "fitted", fitted));
  UNPROTECT(2);
  return result;
}
