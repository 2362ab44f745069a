// The settings of a default nmds() run and of predict()'s placement, for the
// native tests and the fingerprint, so that they run what the package runs.
// The numbers are kept once, in R/defaults.R; CMakeLists.txt reads them from
// there into the QUORVEL_DEFAULT_* definitions.
#ifndef QUORVEL_TESTS_DEFAULTS_H
#define QUORVEL_TESTS_DEFAULTS_H

#include "engine/run.h"
#include "place/place.h"

#if !defined(QUORVEL_DEFAULT_WINDOW) || !defined(QUORVEL_DEFAULT_TOLERANCE) ||              \
    !defined(QUORVEL_DEFAULT_TRACE_EVERY) || !defined(QUORVEL_DEFAULT_TIE_DIGITS) ||        \
    !defined(QUORVEL_DEFAULT_POLISH_STEPS) || !defined(QUORVEL_DEFAULT_POLISH_TOLERANCE) || \
    !defined(QUORVEL_DEFAULT_POLISH_WINDOW)
#error "the run defaults come from R/defaults.R through tests/native/CMakeLists.txt"
#endif
#if !defined(QUORVEL_DEFAULT_PLACE_NEIGHBOURS) || !defined(QUORVEL_DEFAULT_PLACE_CANDIDATES) || \
    !defined(QUORVEL_DEFAULT_PLACE_TRIAL_STEPS) || !defined(QUORVEL_DEFAULT_PLACE_MAX_STEPS) || \
    !defined(QUORVEL_DEFAULT_PLACE_TOLERANCE)
#error "the placement defaults come from R/defaults.R through tests/native/CMakeLists.txt"
#endif

// nmds()'s switches at their defaults (stopping rule, polish, axes) with the
// tuned numbers; the start is the caller's to choose.
inline RunSettings DefaultSettings() {
  RunSettings s;
  s.converge = true;
  s.window = QUORVEL_DEFAULT_WINDOW;
  s.tolerance = QUORVEL_DEFAULT_TOLERANCE;
  s.traceEvery = QUORVEL_DEFAULT_TRACE_EVERY;
  s.tieDigits = QUORVEL_DEFAULT_TIE_DIGITS;
  s.polish = true;
  s.polishSteps = QUORVEL_DEFAULT_POLISH_STEPS;
  s.polishTolerance = QUORVEL_DEFAULT_POLISH_TOLERANCE;
  s.polishWindow = QUORVEL_DEFAULT_POLISH_WINDOW;
  s.rotate = true;
  return s;
}

// How predict() places an object.
inline PlaceSettings DefaultPlaceSettings() {
  PlaceSettings s;
  s.neighbours = QUORVEL_DEFAULT_PLACE_NEIGHBOURS;
  s.candidates = QUORVEL_DEFAULT_PLACE_CANDIDATES;
  s.trialSteps = QUORVEL_DEFAULT_PLACE_TRIAL_STEPS;
  s.maxSteps = QUORVEL_DEFAULT_PLACE_MAX_STEPS;
  s.tolerance = QUORVEL_DEFAULT_PLACE_TOLERANCE;
  return s;
}

#endif  // QUORVEL_TESTS_DEFAULTS_H
