// The door of nmds(), through .Call: reads the request by name, runs it, and
// returns what the run made as a named list. No R error may jump over a live
// C++ object: the request is checked before any exists; interrupts are
// checked through R_ToplevelExec; the progress callback runs under
// R_UnwindProtect, which keeps the caller's condition handlers (progressr's
// among them) and, should the callback jump (an error, a restart), lets the
// run wind down and the jump go on once every C++ object is gone; the result
// is built through R_ToplevelExec while the run's report is still alive.
#include "entry/entry.h"

#include "engine/nmds.h"
#include "entry/convert.h"

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <new>

#include <R.h>
#include <Rinternals.h>

namespace {

void CheckInterrupt(void*) { R_CheckUserInterrupt(); }

struct Call {
  SEXP function;
  Monitor::Phase phase;
  uint32_t done;
  double stress;
};

SEXP Evaluate(void* data) {
  Call* call = static_cast<Call*>(data);
  SEXP phase = PROTECT(Rf_ScalarInteger(static_cast<int>(call->phase)));
  SEXP done = PROTECT(Rf_ScalarReal(static_cast<double>(call->done)));
  SEXP stress = PROTECT(Rf_ScalarReal(call->stress));
  SEXP expr = PROTECT(Rf_lang4(call->function, phase, done, stress));
  Rf_eval(expr, R_GlobalEnv);
  UNPROTECT(4);
  return R_NilValue;
}

// Where a jump out of the callback lands: back in Report, past no C++ frame
// with anything to destroy, instead of on through the engine's frames.
void Land(void* data, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// Answers the engine between steps: an interrupt (Ctrl-C) or a progress
// callback that jumps stops the run; the callback is called at most every
// `every` seconds. `jumped` is set when the callback's jump waits in `token`.
class HostMonitor : public Monitor {
 public:
  HostMonitor(SEXP callback, double every, SEXP token, bool& jumped)
      : callback_(callback), every_(every), token_(token), jumped_(jumped) {}

  bool Proceed() override {
    if (!R_ToplevelExec(CheckInterrupt, nullptr)) stopped_ = true;
    return !stopped_;
  }

  void Report(Phase phase, uint32_t done, double stress) override {
    if (callback_ == R_NilValue || stopped_) return;
    const auto now = std::chrono::steady_clock::now();
    if (called_ && std::chrono::duration<double>(now - last_).count() < every_) return;
    called_ = true;
    last_ = now;
    Call call{callback_, phase, done, stress};
    std::jmp_buf landing;
    if (setjmp(landing) == 0) {
      R_UnwindProtect(Evaluate, &call, Land, &landing, token_);
    } else {
      stopped_ = true;
      jumped_ = true;
    }
  }

 private:
  SEXP callback_;
  double every_;
  SEXP token_;
  bool& jumped_;
  bool stopped_ = false;
  bool called_ = false;
  std::chrono::steady_clock::time_point last_;
};

// A finished run, held until its result list is built.
struct Outcome {
  explicit Outcome(const RunRequest& r)
      : record(r.n, r.m, r.data, r.k, r.iterations, r.seed, r.metric) {}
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
  SEXP result = BuildResult(b->status, o != nullptr ? &o->report : nullptr,
                            o != nullptr ? o->record.errors.data() : nullptr,
                            o != nullptr ? o->record.errors.size() : 0, b->measured);
  R_PreserveObject(result);
  b->result = result;
}

}  // namespace

extern "C" SEXP nmds_run(SEXP request) {
  const RunRequest r = ReadRequest(request);
  // The measured dissimilarities are the caller's to keep, so their vector is
  // R's from the start: made here, before any C++ object.
  SEXP measured = R_NilValue;
  if (r.data != nullptr) {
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
    HostMonitor monitor(r.callback, r.every, token, jumped);
    try {
      if (r.threads > 1) pool.reset(new Pool(r.threads));
      outcome.reset(new Outcome(r));
      nMDS& record = outcome->record;
      record.pool = pool.get();
      record.AllocatePairs(measured != R_NilValue ? REAL(measured) : r.diss);
      bool measuredAll = true;
      if (r.data != nullptr) {
        // The monitor as the steps' checkpoint, for the measuring before the run.
        MonitorCheck check(&monitor);
        record.checkpoint = &check;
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
    build.outcome = nullptr;
    result = PROTECT(BuildResult(build.status, nullptr, nullptr, 0, R_NilValue));
  }
  UNPROTECT(3);
  return result;
}
