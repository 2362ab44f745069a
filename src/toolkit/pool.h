// The threads of one call: a pool of workers that live as long as the pool,
// the calling thread among them, and the parallel-for that every threaded
// kernel goes through. With no pool (or a pool of one) the same kernels run
// serially on the calling thread, so a kernel never knows which.
//
// The bits of a result must not depend on how many workers there are: a
// kernel splits its work into tasks by a rule that does not depend on it,
// and either each task owns its outputs or the tasks' partial results are
// combined in task order afterwards.
#ifndef QUORVEL_TOOLKIT_POOL_H
#define QUORVEL_TOOLKIT_POOL_H

#include "toolkit/toolkit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// A task body: task `t` of a run, done by worker `w` (0 is the calling
// thread; w < Pool::Workers()). Borrowed, so nothing is allocated per run.
class TaskRef {
 public:
  template <typename F>
  TaskRef(F& body)  // NOLINT: a view of any callable
      : object_(&body), call_([](void* o, size_t t, uint32_t w) { (*static_cast<F*>(o))(t, w); }) {}
  void operator()(size_t t, uint32_t w) const { call_(object_, t, w); }

 private:
  void* object_;
  void (*call_)(void*, size_t, uint32_t);
};

// `threads` workers, the calling thread and threads - 1 helpers started here
// and joined by the destructor; a helper the system refuses to start leaves
// its share to the others. Between runs the helpers spin for a short while,
// so that the hand-off of the next run costs about a microsecond, then sleep.
class Pool {
 public:
  explicit Pool(uint32_t threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  uint32_t Workers() const { return static_cast<uint32_t>(helpers_.size()) + 1; }

  // Runs body(t, w) for every t in [0, tasks), each task once, claimed in
  // order by whichever worker is free. The calling thread asks `check` (if
  // given, and paced as Pacer does) before the tasks it claims; when it says stop, no further task
  // starts and Run returns false once the running ones have ended. An
  // exception thrown by a task stops the run the same way and is thrown
  // again here, on the calling thread. Not reentrant: a task may not Run.
  bool Run(size_t tasks, TaskRef body, Checkpoint* check = nullptr);

 private:
  void Help(uint32_t worker);
  void Work(uint32_t worker);
  void Fail();

  std::vector<std::thread> helpers_;
  // The current run, published by a new generation. Each counter that
  // threads write has a cache line of its own, so that the helpers waiting
  // on one do not slow the writers of another.
  TaskRef* body_ = nullptr;
  size_t tasks_ = 0;
  alignas(64) std::atomic<size_t> next_{0};
  alignas(64) std::atomic<bool> halt_{false};
  alignas(64) std::atomic<uint64_t> generation_{0};
  std::atomic<bool> quit_{false};
  alignas(64) std::atomic<uint32_t> busy_{0};  // helpers not yet done with the current run
  // For helpers that went to sleep.
  std::mutex mutex_;
  std::condition_variable wake_;
  uint32_t sleepers_ = 0;
  std::mutex errorMutex_;
  std::exception_ptr error_;
};

inline uint32_t WorkersOf(const Pool* pool) { return pool != nullptr ? pool->Workers() : 1; }

// A checkpoint asked before the first task of a run and then at most once a
// millisecond, so that short tasks do not pay for the host's check.
class Pacer {
 public:
  explicit Pacer(Checkpoint* check) : check_(check) {}
  bool Proceed() {
    if (check_ == nullptr) return true;
    const auto now = std::chrono::steady_clock::now();
    if (asked_ && now - last_ < std::chrono::milliseconds(1)) return true;
    asked_ = true;
    last_ = now;
    return check_->Proceed();
  }

 private:
  Checkpoint* check_;
  bool asked_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The seam: body(t, w) for t in [0, tasks) on the pool's workers, or in
// order on the calling thread (worker 0) without a pool, asking `check`
// (paced) between tasks either way. Returns false when `check` said stop.
template <typename F>
bool ParallelFor(Pool* pool, size_t tasks, F&& body, Checkpoint* check = nullptr) {
  if (pool != nullptr && pool->Workers() > 1 && tasks > 1)
    return pool->Run(tasks, TaskRef(body), check);
  Pacer pacer(check);
  for (size_t t = 0; t < tasks; ++t) {
    if (!pacer.Proceed()) return false;
    body(t, 0u);
  }
  return true;
}

// Splits [0, count) into `parts` ranges of nearly equal length; part p is
// [Share(count, parts, p), Share(count, parts, p + 1)).
// Exact for counts below 2^40 split into at most 2^24 parts.
inline size_t Share(size_t count, size_t parts, size_t p) {
  return static_cast<size_t>((static_cast<uint64_t>(count) * p) / parts);
}

#endif  // QUORVEL_TOOLKIT_POOL_H
