// The pool of one call's threads: helpers that spin between runs, then sleep.
#include "toolkit/pool.h"

#include <chrono>
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#endif

namespace {

// A short wait in a spin loop, which lets a sibling hyperthread on.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// How long a helper spins after a run before it sleeps: long enough to span
// the serial steps between two runs of an iteration, short enough that a
// long serial phase leaves the cores free.
constexpr std::chrono::microseconds kSpin(2000);
// Spinning with a pause only for the first stretch of that; after it each
// turn yields, so that more threads than cores still make progress.
constexpr std::chrono::microseconds kBusySpin(50);

}  // namespace

Pool::Pool(uint32_t threads) {
  const uint32_t helpers = threads > 1 ? threads - 1 : 0;
#if defined(__unix__) || defined(__APPLE__)
  // The helpers start with every signal blocked, so that signals (the
  // user's Ctrl-C among them) reach the calling thread, where the host
  // looks for them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
#endif
  try {
    helpers_.reserve(helpers);
    for (uint32_t w = 1; w <= helpers; ++w) helpers_.emplace_back([this, w] { Help(w); });
  } catch (...) {
    // A helper that could not start leaves its share to the others.
  }
#if defined(__unix__) || defined(__APPLE__)
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void Pool::Fail() {
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (!error_) error_ = std::current_exception();
  halt_.store(true, std::memory_order_relaxed);
}

void Pool::Work(uint32_t worker) {
  while (!halt_.load(std::memory_order_relaxed)) {
    const size_t t = next_.fetch_add(1, std::memory_order_relaxed);
    if (t >= tasks_) return;
    try {
      (*body_)(t, worker);
    } catch (...) {
      Fail();
    }
  }
}

void Pool::Help(uint32_t worker) {
  uint64_t seen = 0;
  for (;;) {
    uint64_t now = generation_.load(std::memory_order_acquire);
    if (now == seen) {
      const auto from = std::chrono::steady_clock::now();
      for (uint32_t turn = 0; now == seen; ++turn) {
        if ((turn & 63u) == 63u) {
          const auto spent = std::chrono::steady_clock::now() - from;
          if (spent > kSpin) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
            --sleepers_;
          } else if (spent > kBusySpin) {
            std::this_thread::yield();
          }
        } else {
          Pause();
        }
        now = generation_.load(std::memory_order_acquire);
      }
    }
    seen = now;
    if (quit_.load(std::memory_order_acquire)) return;
    Work(worker);
    busy_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

bool Pool::Run(size_t tasks, TaskRef body, Checkpoint* check) {
  body_ = &body;
  tasks_ = tasks;
  next_.store(0, std::memory_order_relaxed);
  halt_.store(false, std::memory_order_relaxed);
  error_ = nullptr;
  busy_.store(static_cast<uint32_t>(helpers_.size()), std::memory_order_relaxed);
  {
    // Under the lock, so that a helper going to sleep cannot miss the news.
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
    if (sleepers_ > 0) wake_.notify_all();
  }
  bool proceeded = true;
  Pacer pacer(check);
  while (!halt_.load(std::memory_order_relaxed)) {
    if (!pacer.Proceed()) {
      proceeded = false;
      halt_.store(true, std::memory_order_relaxed);
      break;
    }
    const size_t t = next_.fetch_add(1, std::memory_order_relaxed);
    if (t >= tasks_) break;
    try {
      body(t, 0);
    } catch (...) {
      Fail();
    }
  }
  for (uint32_t turn = 0; busy_.load(std::memory_order_acquire) != 0; ++turn) {
    if (turn < 4096) {
      Pause();
    } else {
      std::this_thread::yield();
    }
  }
  body_ = nullptr;
  if (error_) {
    std::exception_ptr error = error_;
    error_ = nullptr;
    std::rethrow_exception(error);
  }
  return proceeded;
}
