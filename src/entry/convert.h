// The conversions of the .Call doors: each door's request read from R's
// named list, and its outcome built into a named list for R. Only the
// door's files know R; the engine sees plain C++ types.
#ifndef QUORVEL_ENTRY_CONVERT_H
#define QUORVEL_ENTRY_CONVERT_H

#include "place/place.h"
#include "engine/run.h"

#include <cstddef>
#include <cstdint>

#include <Rinternals.h>

// Every request is read by name before any C++ object exists; each field is
// checked for its type and length, and a wrong one is an R error that names
// the door and the field. Reading allocates nothing, and the requests hold
// no more than numbers and pointers that borrow R's vectors, so an R error
// may unwind them.

// How a door's call ended, for R.
enum class Status { kDone, kNoMemory, kInterrupted };

// A sparse table as R's Matrix package holds it (a dgCMatrix's p, i and x):
// column c's entries lie from p[c] to p[c + 1], at rows i, with values x.
struct SparseColumns {
  const int32_t* p = nullptr;  // m + 1 offsets, or null for no sparse table
  const int32_t* i = nullptr;
  const double* x = nullptr;
};

// ---- nmds_run: one run ----

struct RunRequest {
  uint32_t n = 0, m = 0, k = 0, iterations = 0, seed = 0;
  int32_t metric = kPearson;
  const double* data = nullptr;  // n x m, column-major, or null
  SparseColumns sparse;          // or the n x m table as compressed columns
  double* diss = nullptr;        // n(n-1)/2 given dissimilarities, or null
  RunSettings settings;
  SEXP callback = R_NilValue;  // progress: function(phase, done, stress), or NULL
  double every = 0.2;          // seconds between two progress calls
  uint32_t threads = 1;        // the run's threads, the calling one among them
};

RunRequest ReadRunRequest(SEXP request);

// The list R receives: `status` ("done", "no_memory", "interrupted") and, for
// a finished run, its figures by name; `measured` is the vector of measured
// dissimilarities (or R_NilValue), returned as `diss`. Allocates: call it
// where an R error cannot skip a C++ destructor.
SEXP BuildRunResult(Status status, const RunReport* report, const double* rankError, size_t moves,
                    SEXP measured);

// ---- nmds_place: new objects placed into a map ----

struct PlaceRequest {
  size_t n = 0, count = 0;
  uint32_t k = 0, m = 0, threads = 1;
  int32_t metric = kPearson;          // as a run's
  bool given = false;                 // dissimilarities given, not measured
  const double* points = nullptr;     // n x k, the map
  const double* reference = nullptr;  // n x m rows the new ones are measured against
  SparseColumns sparseReference;      // or those n x m rows, sparse
  SparseColumns sparseValues;         // or the count x m new rows, sparse
  SparseColumns sparseRows;           // or the same by rows (p over rows, i columns)
  const double* values = nullptr;     // count x m rows, or n x count dissimilarities
  const double* curveDiss = nullptr;  // the map's curve: `curve` knots
  const double* curveFit = nullptr;
  size_t curve = 0;
  double mapStress = 0.0;  // the map's stress-1, from 0 to below 1
  PlaceSettings settings;
};

PlaceRequest ReadPlaceRequest(SEXP request);

// `status` and, when done, `points` and `stress`. Allocates.
SEXP BuildPlaceResult(Status status, SEXP points, SEXP stress);

// ---- nmds_measure: pairs of rows measured as a run measures them ----

struct MeasureRequest {
  size_t n = 0, count = 0;
  uint32_t m = 0;
  int32_t metric = kPearson;
  const double* rows = nullptr;  // n x m, column-major
  SparseColumns sparse;          // or the n x m rows, sparse
  const int32_t* i = nullptr;    // `count` pairs of 0-based rows
  const int32_t* j = nullptr;
};

MeasureRequest ReadMeasureRequest(SEXP request);

// ---- nmds_isotonic: a monotone fit of values in their order ----

struct IsotonicRequest {
  size_t count = 0;
  const double* values = nullptr;
  const double* weights = nullptr;  // or all 1
  const int32_t* runs = nullptr;    // runCount bounds of runs fitted alike
  size_t runCount = 0;
};

IsotonicRequest ReadIsotonicRequest(SEXP request);

// `status` and, when done, the one vector a door filled, under `name`
// (nmds_measure: "diss", nmds_isotonic: "fitted"). Allocates.
SEXP BuildValuesResult(Status status, const char* name, SEXP values);

// A door that fills one vector, from its request read: the vector of
// `count` doubles is R's, made before `fill(values)` runs; whatever that
// throws (it only allocates, so bad_alloc) is caught there, and the result
// list is built once it has returned.
template <typename Fill>
SEXP FillValues(size_t count, const char* name, Fill fill) {
  SEXP values = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(count)));
  Status status = Status::kNoMemory;
  try {
    fill(REAL(values));
    status = Status::kDone;
  } catch (...) {
    status = Status::kNoMemory;
  }
  SEXP result = PROTECT(BuildValuesResult(status, name, values));
  UNPROTECT(2);
  return result;
}

#endif  // QUORVEL_ENTRY_CONVERT_H
