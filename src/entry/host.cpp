// The host's monitor: the interrupt check and the progress callback, each
// run where R may jump without passing over a C++ frame.
#include "entry/host.h"

#include <csetjmp>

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

}  // namespace

bool HostMonitor::Proceed() {
  if (!R_ToplevelExec(CheckInterrupt, nullptr)) stopped_ = true;
  return !stopped_;
}

void HostMonitor::Report(Phase phase, uint32_t done, double stress) {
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
    *jumped_ = true;
  }
}
