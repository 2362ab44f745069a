// The conversions of nmds()'s door: a run's request read from R's named
// list, and its outcome built into a named list for R. Only the door's files
// know R; the engine sees plain C++ types.
#ifndef QUORVEL_ENTRY_CONVERT_H
#define QUORVEL_ENTRY_CONVERT_H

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
  SEXP callback = R_NilValue;    // progress: function(phase, done, stress), or NULL
  double every = 0.2;            // seconds between two progress calls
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

#endif  // QUORVEL_ENTRY_CONVERT_H
