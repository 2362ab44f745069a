// The door of nmds(), through .Call("nmds_run"): reads the request by name,
// runs it, and returns what the run made as a named list. No R error may
// jump over a live C++ object: the request is checked before any exists;
// the host's monitor (entry/host.h) hears interrupts and calls the progress
// callback so that neither jumps over the engine's frames; the result is
// built through R_ToplevelExec while the run's report is still alive.
#include "entry/entry.h"

#include "engine/nmds.h"
#include "entry/convert.h"
#include "entry/host.h"

#include <memory>
#include <new>

#include <R.h>
#include <Rinternals.h>

namespace {

// A finished run, held until its result list is built.
// The record's metric is the run's choice of two (0 Pearson's, else the
// Euclidean distance); a community measure replaces it as `measure`.
struct Outcome {
  explicit Outcome(const RunRequest& r)
      : record(r.n, r.m, r.data, r.k, r.iterations, r.seed,
               r.metric == kPearson ? kPearson : kEuclidean) {
    record.measure = r.metric >= kManhattan ? r.metric : kPearson;
    if (r.sparse.p != nullptr) {
      sparse.FromColumns(r.n, r.m, r.sparse.p, r.sparse.i, r.sparse.x);
      record.sparse = &sparse;
    }
  }
  SparseRows sparse;
  nMDS record;
  RunReport report;
};

struct Build {
  Status status;
  const Outcome* outcome;
  SEXP measured;
  SEXP result = R_NilValue;
};

// Builds the result and keeps it from the collector past R_ToplevelExec,
// which drops whatever was protected inside it.
void BuildPreserved(void* data) {
  Build* b = static_cast<Build*>(data);
  const Outcome* o = b->outcome;
  SEXP result = BuildRunResult(b->status, o != nullptr ? &o->report : nullptr,
                               o != nullptr ? o->record.errors.data() : nullptr,
                               o != nullptr ? o->record.errors.size() : 0, b->measured);
  R_PreserveObject(result);
  b->result = result;
}

}  // namespace

extern "C" SEXP nmds_run(SEXP request) {
  const RunRequest r = ReadRunRequest(request);
  // The measured dissimilarities are the caller's to keep, so their vector is
  // R's from the start: made here, before any C++ object.
  SEXP measured = R_NilValue;
  if (r.data != nullptr || r.sparse.p != nullptr) {
    measured = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(r.n) * (r.n - (r.n > 0)) / 2);
  }
  PROTECT(measured);
  SEXP token = PROTECT(R_MakeUnwindCont());
  bool jumped = false;

  Build build{Status::kNoMemory, nullptr, measured};
  bool built = false;
  {
    // The run's threads live as long as this block; only this one calls R.
    std::unique_ptr<Pool> pool;
    std::unique_ptr<Outcome> outcome;
    HostMonitor monitor(r.callback, r.every, token, &jumped);
    try {
      if (r.threads > 1) pool.reset(new Pool(r.threads));
      outcome.reset(new Outcome(r));
      nMDS& record = outcome->record;
      record.pool = pool.get();
      record.AllocatePairs(measured != R_NilValue ? REAL(measured) : r.diss);
      bool measuredAll = true;
      if (r.data != nullptr || r.sparse.p != nullptr) {
        // The monitor as the steps' checkpoint, for the measuring before the run.
        record.checkpoint = &monitor;
        measuredAll = record.MeasureInput();
        record.checkpoint = nullptr;
      }
      if (measuredAll) {
        outcome->report = Drive(record, r.settings, &monitor);
        build.status =
            outcome->report.end == RunReport::kInterrupted ? Status::kInterrupted : Status::kDone;
      } else {
        build.status = Status::kInterrupted;
      }
    } catch (...) {
      // bad_alloc, or anything else: the run could not be made.
      build.status = Status::kNoMemory;
    }
    if (build.status == Status::kDone) {
      build.outcome = outcome.get();
      built = R_ToplevelExec(BuildPreserved, &build);
    }
  }
  // Every C++ object is gone: R may allocate and fail freely from here, and
  // a jump of the callback goes on where it was going.
  if (jumped) R_ContinueUnwind(token);
  SEXP result;
  if (built) {
    result = PROTECT(build.result);
    R_ReleaseObject(build.result);
  } else {
    if (build.status == Status::kDone) build.status = Status::kNoMemory;
    result = PROTECT(BuildRunResult(build.status, nullptr, nullptr, 0, R_NilValue));
  }
  UNPROTECT(3);
  return result;
}
