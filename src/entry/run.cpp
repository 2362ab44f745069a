// The door of nmds(), through .Call. R hands over every vector the run
// writes, allocated beforehand, so nothing here allocates R memory while C++
// objects are alive, and no R error can jump over them: interrupts and the
// progress callback are reached only through R_ToplevelExec.
#include "entry/entry.h"

#include "engine/nmds.h"

#include <chrono>
#include <cstdint>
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

void Evaluate(void* data) {
  Call* call = static_cast<Call*>(data);
  SEXP phase = PROTECT(Rf_ScalarInteger(static_cast<int>(call->phase)));
  SEXP done = PROTECT(Rf_ScalarReal(static_cast<double>(call->done)));
  SEXP stress = PROTECT(Rf_ScalarReal(call->stress));
  SEXP expr = PROTECT(Rf_lang4(call->function, phase, done, stress));
  Rf_eval(expr, R_GlobalEnv);
  UNPROTECT(4);
}

// Answers the engine between steps: an interrupt (Ctrl-C) or a failing
// progress callback stops the run; the callback is called at most every
// `every` seconds.
class HostMonitor : public Monitor {
 public:
  HostMonitor(SEXP callback, double every) : callback_(callback), every_(every) {}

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
    if (!R_ToplevelExec(Evaluate, &call)) stopped_ = true;
  }

 private:
  SEXP callback_;
  double every_;
  bool stopped_ = false;
  bool called_ = false;
  std::chrono::steady_clock::time_point last_;
};

int Int(SEXP v) { return INTEGER(v)[0]; }

}  // namespace

// Result codes in info[0].
enum { kDone = 0, kNoMemory = 1, kInterrupted = 2 };

// sizes: n, m (0 for given dissimilarities), k, iterations, seed, metric.
// data: the n x m matrix or NULL. diss: P doubles; with data, the measured
// dissimilarities are written there, without, they are read from it.
// start: RunSettings::Start code; given: n x k or NULL. control: converge,
// window, tolerance, polish, polish steps, polish tolerance, rotate.
// Out: points (n x k), goodness (n), rankError (iterations), stress
// (iterations + 1), polish (polish steps + 1), info (8: code, moves, best,
// end, stress, rho, polish length, stress length).
extern "C" SEXP nmds_run(SEXP sizes, SEXP data, SEXP diss, SEXP start, SEXP given,
                         SEXP control, SEXP callback, SEXP every, SEXP points, SEXP goodness,
                         SEXP rankError, SEXP stress, SEXP polish, SEXP info) {
  const int* size = INTEGER(sizes);
  const uint32_t n = static_cast<uint32_t>(size[0]), m = static_cast<uint32_t>(size[1]);
  const uint32_t k = static_cast<uint32_t>(size[2]), iterations = static_cast<uint32_t>(size[3]);
  const uint32_t seed = static_cast<uint32_t>(size[4]);
  const int32_t metric = size[5];
  const double* ctl = REAL(control);
  double* out = REAL(info);
  out[0] = kNoMemory;

  RunSettings settings;
  settings.start = static_cast<RunSettings::Start>(Int(start));
  settings.given = given == R_NilValue ? nullptr : REAL(given);
  settings.converge = ctl[0] != 0.0;
  settings.window = static_cast<uint32_t>(ctl[1]);
  settings.tolerance = ctl[2];
  settings.polish = ctl[3] != 0.0;
  settings.polishSteps = static_cast<uint32_t>(ctl[4]);
  settings.polishTolerance = ctl[5];
  const bool rotate = ctl[6] != 0.0;

  HostMonitor monitor(callback, REAL(every)[0]);
  try {
    nMDS record(n, m, data == R_NilValue ? nullptr : REAL(data), k, iterations, seed, metric);
    record.AllocatePairs(REAL(diss));
    if (data != R_NilValue) record.MeasureInput();
    const RunReport report = Drive(record, settings, &monitor);
    if (report.end == RunReport::kInterrupted) {
      out[0] = kInterrupted;
      return R_NilValue;
    }
    record.Output(REAL(points));
    if (rotate) RotateToPrincipalAxes(REAL(points), n, k);
    for (uint32_t p = 0; p < n; ++p) REAL(goodness)[p] = report.goodness[p];
    const size_t moves = record.errors.size();
    for (size_t t = 0; t < moves; ++t) REAL(rankError)[t] = record.errors[t];
    for (size_t t = 0; t < report.stress.size(); ++t) REAL(stress)[t] = report.stress[t];
    const size_t steps = report.polish.size();
    for (size_t t = 0; t < steps; ++t) REAL(polish)[t] = report.polish[t];
    out[1] = report.moves;
    out[2] = report.best;
    out[3] = report.end;
    out[4] = report.finalStress;
    out[5] = report.rho;
    out[6] = static_cast<double>(steps);
    out[7] = static_cast<double>(report.stress.size());
    out[0] = kDone;
  } catch (...) {
    // bad_alloc, or anything else: info[0] says the run could not be made.
  }
  return R_NilValue;
}
