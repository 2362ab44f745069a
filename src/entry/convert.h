// The conversions of nmds()'s door: a run's request read from R's named
// list, and its outcome built into a named list for R. Only the door's files
// know R; the engine sees plain C++ types.
#ifndef QUORVEL_ENTRY_CONVERT_H
#define QUORVEL_ENTRY_CONVERT_H

#include "place/place.h"
#include "engine/run.h"

#include <cstdint>

#include <Rinternals.h>

// Everything a run needs, read by name from the request. Pointers borrow R's
// vectors, so the struct has no destructor and an R error may unwind it.
struct RunRequest {
  uint32_t n = 0, m = 0, k = 0, iterations = 0, seed = 0;
  int32_t metric = 0;
  const double* data = nullptr;  // n x m, column-major, or null
  double* diss = nullptr;        // n(n-1)/2 given dissimilarities, or null
  RunSettings settings;
  SEXP callback = R_NilValue;  // progress: function(phase, done, stress), or NULL
  double every = 0.2;          // seconds between two progress calls
  uint32_t threads = 1;        // the run's threads, the calling one among them
};

// Reads `request`; every field is checked for its type and length, and a
// wrong one is an R error that names it. Allocates nothing.
RunRequest ReadRequest(SEXP request);

// How a run ended, for R.
enum class Status { kDone, kNoMemory, kInterrupted };

// The list R receives: `status` ("done", "no_memory", "interrupted") and, for
// a finished run, its figures by name; `measured` is the vector of measured
// dissimilarities (or R_NilValue), returned as `diss`. Allocates: call it
// where an R error cannot skip a C++ destructor.
SEXP BuildResult(Status status, const RunReport* report, const double* rankError, size_t moves,
                 SEXP measured);

// ---- The placement door, nmds_place ----

// A placement request, read by name like a run's; pointers borrow R's vectors.
struct PlaceRequest {
  enum Task { kPlace = 0, kMeasure = 1, kIsotonic = 2 };
  Task task = kPlace;
  size_t n = 0, count = 0;
  uint32_t k = 0, m = 0, threads = 1;
  int32_t metric = 0;                 // 0 Pearson, 1 Euclidean, as a run's
  bool given = false;                 // dissimilarities given, not measured
  const double* points = nullptr;     // n x k, the map
  const double* reference = nullptr;  // n x m rows the new ones are measured against
  const double* values = nullptr;     // count x m rows, n x count dissimilarities, or
                                      // kIsotonic: the count values to fit
  const int32_t* i = nullptr;         // kMeasure: `count` pairs of 0-based rows
  const int32_t* j = nullptr;
  const double* curveDiss = nullptr;  // the map's curve: `curve` knots
  const double* curveFit = nullptr;
  size_t curve = 0;
  double mapStress = 0.0;  // the map's stress-1, from 0 to below 1
  PlaceSettings settings;
};

// Reads nmds_place's request; a wrong field is an R error that names it.
// Allocates nothing.
PlaceRequest ReadPlaceRequest(SEXP request);

// The list R receives from nmds_place: `status` ("done", "no_memory",
// "interrupted") and, when done, the vectors the door filled, by name:
// `points` and `stress` (kPlace), or `values` under `name` (kMeasure:
// "diss", kIsotonic: "fitted"). Allocates.
SEXP BuildPlaceResult(PlaceEnd end, SEXP points, SEXP stress, const char* name, SEXP values);

#endif  // QUORVEL_ENTRY_CONVERT_H
