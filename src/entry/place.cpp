// The door of predict() and of landmark maps, through .Call("nmds_place"):
// new objects placed into a map, pairs of rows measured, or a monotone fit. The request is
// read and the result vectors are made before any C++ object exists, the
// interrupt check runs inside R_ToplevelExec, and the result list is built
// after every C++ object is gone, so no R error jumps over a destructor.
#include "toolkit/toolkit.h"
#include "place/place.h"
#include "entry/convert.h"

#include <memory>

#include <R.h>
#include <Rinternals.h>

namespace {

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

// Ctrl-C stops the placement between two blocks of objects.
class InterruptCheck : public Checkpoint {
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
  const bool place = r.task == PlaceRequest::kPlace;
  const R_xlen_t count = static_cast<R_xlen_t>(r.count);
  SEXP points = PROTECT(place ? Rf_allocVector(REALSXP, count * r.k) : R_NilValue);
  SEXP stress = PROTECT(place ? Rf_allocVector(REALSXP, count) : R_NilValue);
  SEXP values = PROTECT(place ? R_NilValue : Rf_allocVector(REALSXP, count));

  PlaceEnd end = PlaceEnd::kNoMemory;
  {
    InterruptCheck check;
    try {
      if (r.task == PlaceRequest::kIsotonic) {
        IsotonicFit(r.values, r.count, REAL(values));
        end = PlaceEnd::kDone;
      } else {
        // To measure pairs the map is its rows alone: no points are read.
        std::unique_ptr<PlaceMap> map(
            new PlaceMap(r.points, r.n, place ? r.k : 0, r.reference, r.m, r.metric));
        if (place) {
          map->SetCurve(r.curveDiss, r.curveFit, r.curve, r.mapStress);
          end = PlaceAll(*map, r.settings, r.values, r.count, r.threads, &check, REAL(points),
                         REAL(stress));
        } else {
          MeasureRowPairs(*map, r.i, r.j, r.count, REAL(values));
          end = PlaceEnd::kDone;
        }
      }
    } catch (...) {
      end = PlaceEnd::kNoMemory;
    }
  }
  const char* name = r.task == PlaceRequest::kIsotonic ? "fitted" : "diss";
  SEXP result = PROTECT(BuildPlaceResult(end, points, stress, name, values));
  UNPROTECT(4);
  return result;
}
