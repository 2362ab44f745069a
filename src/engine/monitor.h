// What the engine asks of whoever runs it: the host's monitor, between two
// steps of a longer loop, and the iteration loop's observer.
#ifndef QUORVEL_ENGINE_MONITOR_H
#define QUORVEL_ENGINE_MONITOR_H

#include "toolkit/toolkit.h"
#include "toolkit/pool.h"

#include <cstdint>

// What the engine's longer loops ask of whoever runs them, between two steps:
// whether to go on. The host's side answers it (an interrupt says no); the
// engine knows nothing else of the host.
class Monitor {
 public:
  virtual ~Monitor() = default;
  virtual bool Proceed() = 0;
  // Where a run stands, for a progress display: the phase, the steps done in
  // it and the stress of the current configuration (NaN where none is known).
  enum Phase { kStart = 0, kIterating = 1, kPolishing = 2 };
  virtual void Report(Phase /*phase*/, uint32_t /*done*/, double /*stress*/) {}
};

// A monitor as the checkpoint that the pool's parallel loops ask between
// tasks, on the calling thread; no monitor always goes on.
class MonitorCheck : public Checkpoint {
 public:
  explicit MonitorCheck(Monitor* monitor) : monitor_(monitor) {}
  bool Proceed() override { return monitor_ == nullptr || monitor_->Proceed(); }

 private:
  Monitor* monitor_;
};

// Hook of the iteration loop, called once per iteration after the embedded
// distances of the just-normalized configuration are measured and ranked,
// before the points move. `t` counts the moves made so far. Returning false
// ends the loop there, leaving `positions` as that normalized configuration:
// the one a run of exactly `t` iterations would write out.
class nMDS;
class IterationObserver {
 public:
  virtual ~IterationObserver() = default;
  virtual bool Measured(nMDS& record, uint32_t t) = 0;
};

#endif  // QUORVEL_ENGINE_MONITOR_H
