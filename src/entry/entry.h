// The routines R calls through .Call, every one. Only entry/ knows R: each
// door reads its request by name before any C++ object exists and builds its
// result list (entry/convert.cpp describes both); no exception leaves one.
// R reaches each through one function in R/native.R.
#ifndef QUORVEL_ENTRY_ENTRY_H
#define QUORVEL_ENTRY_ENTRY_H

#include <Rinternals.h>

// One run of nmds() (entry/run.cpp).
extern "C" SEXP nmds_run(SEXP request);

// New objects placed into a map: predict() and landmark maps
// (entry/place.cpp).
extern "C" SEXP nmds_place(SEXP request);

// Pairs of rows measured as a run measures them: landmark maps
// (entry/measure.cpp).
extern "C" SEXP nmds_measure(SEXP request);

// The isotonic regression of values in their order (entry/isotonic.cpp).
extern "C" SEXP nmds_isotonic(SEXP request);

#endif  // QUORVEL_ENTRY_ENTRY_H
