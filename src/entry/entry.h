// The routines nmds() calls through .Call. Only entry/ knows R: each reads
// its request by name and builds its result list (entry/convert.cpp).
#ifndef QUORVEL_ENTRY_ENTRY_H
#define QUORVEL_ENTRY_ENTRY_H

#include <Rinternals.h>

// One run: request and result as entry/convert.cpp describes them.
extern "C" SEXP nmds_run(SEXP request);

#endif  // QUORVEL_ENTRY_ENTRY_H
