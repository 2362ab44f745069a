// The door of predict() and of landmark maps, through .Call("nmds_place"):
// new objects placed into a map. The request is read and the result vectors
// are made before any C++ object exists, the host's monitor hears Ctrl-C
// between blocks of objects, and the result list is built after every C++
// object is gone, so no R error jumps over a destructor.
#include "entry/entry.h"

#include "place/place.h"
#include "entry/convert.h"
#include "entry/host.h"

#include <memory>

#include <R.h>
#include <Rinternals.h>

extern "C" SEXP nmds_place(SEXP request) {
  const PlaceRequest r = ReadPlaceRequest(request);
  const R_xlen_t count = static_cast<R_xlen_t>(r.count);
  SEXP points = PROTECT(Rf_allocVector(REALSXP, count * r.k));
  SEXP stress = PROTECT(Rf_allocVector(REALSXP, count));

  PlaceEnd end = PlaceEnd::kNoMemory;
  {
    HostMonitor monitor;
    try {
      std::unique_ptr<PlaceMap> map(new PlaceMap(r.points, r.n, r.k, r.reference, r.m, r.metric));
      const SparseColumns& reference = r.sparseReference;
      if (reference.p != nullptr) map->UseSparse(reference.p, reference.i, reference.x);
      map->UsePanels();
      map->SetCurve(r.curveDiss, r.curveFit, r.curve, r.mapStress);
      std::unique_ptr<SparseRows> rows;
      if (r.sparseValues.p != nullptr) {
        rows.reset(new SparseRows());
        rows->FromColumns(r.count, r.m, r.sparseValues.p, r.sparseValues.i, r.sparseValues.x);
      } else if (r.sparseRows.p != nullptr) {
        rows.reset(new SparseRows());
        rows->FromRows(r.count, r.m, r.sparseRows.p, r.sparseRows.i, r.sparseRows.x);
      }
      end = PlaceAll(*map, r.settings, r.values, r.count, r.threads, &monitor, REAL(points),
                     REAL(stress), rows.get());
    } catch (...) {
      end = PlaceEnd::kNoMemory;
    }
  }
  const Status status = end == PlaceEnd::kDone       ? Status::kDone
                        : end == PlaceEnd::kNoMemory ? Status::kNoMemory
                                                     : Status::kInterrupted;
  SEXP result = PROTECT(BuildPlaceResult(status, points, stress));
  UNPROTECT(3);
  return result;
}
