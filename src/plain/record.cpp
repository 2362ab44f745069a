// The record's steps of the plain surface: the plain run's start and input
// in one call each, and its rank errors written out.
#include "plain/plain.h"

#include "engine/nmds.h"

#include <limits>

void nMDS::Initialize() {
  AllocatePairs();
  DrawStart();
}

void nMDS::InitData() {
  MeasureInput();
  RankInput();
}

void nMDS::ErrorOut(double* result) {
  // A run that stopped early recorded fewer values than `iterations`; the
  // rest are written as NaN rather than read from beyond the record.
  for (uint32_t t = 0; t < iterations; ++t) {
    result[t] = t < errors.size() ? errors[t] : std::numeric_limits<double>::quiet_NaN();
  }
}
