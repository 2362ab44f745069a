// The door of landmark maps' pair measures, through .Call("nmds_measure"):
// pairs of rows measured as a run measures them. The request is read and
// the result vector made before any C++ object exists, and the result list
// is built after every C++ object is gone.
#include "entry/entry.h"

#include "engine/place.h"
#include "entry/convert.h"

#include <memory>

#include <R.h>
#include <Rinternals.h>

extern "C" SEXP nmds_measure(SEXP request) {
  const MeasureRequest r = ReadMeasureRequest(request);
  SEXP diss = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(r.count)));

  Status status = Status::kNoMemory;
  try {
    // The map is its rows alone: no points are read.
    std::unique_ptr<PlaceMap> map(new PlaceMap(nullptr, r.n, 0, r.rows, r.m, r.metric));
    MeasurePairs(*map, r.i, r.j, r.count, REAL(diss));
    status = Status::kDone;
  } catch (...) {
    status = Status::kNoMemory;
  }
  SEXP result = PROTECT(BuildValuesResult(status, "diss", diss));
  UNPROTECT(2);
  return result;
}
