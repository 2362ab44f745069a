// .C entry for a STREAM-style triad, a[i] = b[i] + s * c[i], on `threads`
// threads of the benchmark's own, for the bandwidth floor of bench/floor.R.
// Built by that script, never part of the package.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

extern "C" void Triad(int* threads, double* megabytes, int* repeats, double* bytesPerSecond) {
  const size_t n = static_cast<size_t>(*megabytes * 1048576.0 / 24.0);
  const size_t t = static_cast<size_t>(std::max(1, *threads));
  std::vector<double> a(n), b(n, 1.0), c(n, 2.0);
  const auto run = [&](double s) {
    std::vector<std::thread> workers;
    for (size_t w = 0; w < t; ++w) {
      workers.emplace_back([&, w] {
        const size_t from = n * w / t, to = n * (w + 1) / t;
        for (size_t i = from; i < to; ++i) a[i] = b[i] + s * c[i];
      });
    }
    for (std::thread& w : workers) w.join();
  };
  run(3.0);  // the pages touched once before any timing
  double best = 0.0;
  for (int r = 0; r < *repeats; ++r) {
    const auto began = std::chrono::steady_clock::now();
    run(3.0 + r);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    best = std::max(best, 24.0 * static_cast<double>(n) / seconds);
  }
  *bytesPerSecond = best;
}
