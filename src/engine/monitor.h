// What the engine asks of whoever runs it: the host's monitor, between two
// steps of a longer loop, and the iteration loop's observer.
#ifndef QUORVEL_ENGINE_MONITOR_H
#define QUORVEL_ENGINE_MONITOR_H

#include "toolkit/toolkit.h"

#include <cstdint>

// The host's side of a run: the toolkit's checkpoint, whether to go on (an
// interrupt says no), asked by the engine's longer loops and by the pool
// between tasks, and where the run stands, for a progress display. The
// engine knows nothing else of the host.
class Monitor : public Checkpoint {
 public:
  // Where a run stands: the phase, the steps done in it and the stress of
  // the current configuration (NaN where none is known).
  enum Phase { kStart = 0, kIterating = 1, kPolishing = 2 };
  virtual void Report(Phase /*phase*/, uint32_t /*done*/, double /*stress*/) {}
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
