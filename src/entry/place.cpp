// The door of predict() and of landmark maps, through .Call("nmds_place"):
// new objects placed into a map, or pairs of rows measured. The request is
// read and the result vectors are made before any C++ object exists, the
// interrupt check runs inside R_ToplevelExec, and the result list is built
// after every C++ object is gone, so no R error jumps over a destructor.
#include "toolkit/toolkit.h"
#include "engine/place.h"
#include "entry/convert.h"

#include <memory>

#include <R.h>
#include <Rinternals.h>

namespace {

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

// Ctrl-C stops the placement between two blocks of objects.
class InterruptMonitor : public Monitor {
 public:
  bool Proceed() override {
    if (!R_ToplevelExec(CheckInterrupt, nullptr)) stopped_ = true;
    return !stopped_;
  }

 private:
  bool stopped_ = false;
};

}  // namespace

extern "C" SEXP nmds_place(SEXP request) {
  const PlaceRequest r = ReadPlaceRequest(request);
  const bool measure = r.task == PlaceRequest::kMeasure;
  const R_xlen_t count = static_cast<R_xlen_t>(r.count);
  SEXP points = PROTECT(measure ? R_NilValue : Rf_allocVector(REALSXP, count * r.k));
  SEXP stress = PROTECT(measure ? R_NilValue : Rf_allocVector(REALSXP, count));
  SEXP diss = PROTECT(measure ? Rf_allocVector(REALSXP, count) : R_NilValue);

  PlaceEnd end = PlaceEnd::kNoMemory;
  {
    InterruptMonitor monitor;
    try {
      // To measure pairs the map is its rows alone: no points are read.
      std::unique_ptr<PlaceMap> map(
          new PlaceMap(r.points, r.n, measure ? 0 : r.k, r.reference, r.m, r.metric));
      if (r.curve > 0) map->SetCurve(r.curveDiss, r.curveFit, r.curve);
      if (measure) {
        MeasurePairs(*map, r.i, r.j, r.count, REAL(diss));
        end = PlaceEnd::kDone;
      } else {
        end = PlaceAll(*map, r.settings, r.values, r.count, r.threads, &monitor, REAL(points),
                       REAL(stress));
      }
    } catch (...) {
      end = PlaceEnd::kNoMemory;
    }
  }
  SEXP result = PROTECT(BuildPlaceResult(end, points, stress, diss));
  UNPROTECT(4);
  return result;
}
