// The host's monitor, the one every door hands the engine: Ctrl-C heard
// between two steps, and a run's progress passed to an R callback, each
// without an R error ever jumping over a live C++ object.
#ifndef QUORVEL_ENTRY_HOST_H
#define QUORVEL_ENTRY_HOST_H

#include "engine/monitor.h"

#include <chrono>
#include <cstdint>

#include <Rinternals.h>

// Proceed checks for an interrupt inside R_ToplevelExec, so R's jump ends
// there; once it has said stop it says so ever after. Report calls the progress
// callback, if there is one, at most every `every` seconds, under
// R_UnwindProtect: the caller's condition handlers (progressr's among them)
// see its signals, and a jump out of it (an error, a restart) stops the run
// and waits in `token`, with `*jumped` set, until the door has let every C++
// object go and calls R_ContinueUnwind.
class HostMonitor : public Monitor {
 public:
  // Interrupts alone, for a door without progress.
  HostMonitor() = default;
  HostMonitor(SEXP callback, double every, SEXP token, bool* jumped)
      : callback_(callback), every_(every), token_(token), jumped_(jumped) {}

  bool Proceed() override;
  void Report(Phase phase, uint32_t done, double stress) override;

 private:
  SEXP callback_ = R_NilValue;
  double every_ = 0.0;
  SEXP token_ = R_NilValue;
  bool* jumped_ = nullptr;
  bool stopped_ = false;
  bool called_ = false;
  std::chrono::steady_clock::time_point last_;
};

#endif  // QUORVEL_ENTRY_HOST_H
