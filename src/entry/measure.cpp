// The door of landmark maps' pair measures, through .Call("nmds_measure"):
// pairs of rows measured as a run measures them.
#include "entry/entry.h"

#include "place/place.h"
#include "entry/convert.h"

extern "C" SEXP nmds_measure(SEXP request) {
  const MeasureRequest r = ReadMeasureRequest(request);
  return FillValues(r.count, "diss", [&r](double* diss) {
    // The map is its rows alone: no points are read.
    PlaceMap map(nullptr, r.n, 0, r.rows, r.m, r.metric);
    if (r.sparse.p != nullptr) map.UseSparse(r.sparse.p, r.sparse.i, r.sparse.x);
    MeasureRowPairs(map, r.i, r.j, r.count, diss);
  });
}
