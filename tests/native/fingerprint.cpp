// Prints one line per run: the sizes and a digest of the result's bits. Two
// builds of the library (say, for different processors) must print the same.
// The plain routine's runs come first, then whole runs as nmds() makes them
// by default: classical start, stopping rule, polish and axes, with the
// settings of R/defaults.R.
#include "engine/nmds.h"
#include "engine/run.h"
#include "plain/plain.h"
#include "defaults.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint64_t Digest(const std::vector<double>& values) {
  uint64_t digest = 1469598103934665603ull;  // FNV-1a over the bytes
  for (double v : values) {
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    for (unsigned char b : bytes) digest = (digest ^ b) * 1099511628211ull;
  }
  return digest;
}

}  // namespace

int main() {
  struct Run {
    int n, m, d, iterations, metric;
  };
  const Run runs[] = {{60, 4, 2, 30, 1},
                      {60, 4, 2, 30, 0},
                      {45, 3, 3, 20, 1},
                      {120, 6, 2, 15, 1},
                      {30, 5, 1, 25, 0}};
  for (int whole = 0; whole < 2; ++whole) {
    for (const Run& r : runs) {
      std::vector<double> data(static_cast<size_t>(r.n) * r.m);
      for (size_t k = 0; k < data.size(); ++k) {
        data[k] = std::sin(0.37 * static_cast<double>(k)) * 3.0 + static_cast<double>(k % 7) * 0.1;
        if (k % 17 == 5 && whole == 0) data[k] = NAN;
      }
      std::vector<double> out(static_cast<size_t>(r.n) * r.d);
      int n = r.n, m = r.m, d = r.d, it = r.iterations, seed = 11, metric = r.metric;
      if (whole == 0) {
        nMDS_R(&n, &m, data.data(), &d, &it, out.data(), &seed, &metric);
      } else {
        nMDS record(n, m, data.data(), d, 300, seed, metric);
        record.AllocatePairs();
        record.MeasureInput();
        RunSettings settings = DefaultSettings();
        settings.start = RunSettings::kClassical;
        const RunReport report = Drive(record, settings, nullptr);
        out = report.points;
        out.push_back(report.finalStress);
        out.push_back(report.rho);
        out.insert(out.end(), report.goodness.begin(), report.goodness.end());
      }
      std::printf("%s n=%d m=%d d=%d iterations=%d metric=%d digest=%016" PRIx64 "\n",
                  whole ? "nmds" : "plain", r.n, r.m, r.d, r.iterations, r.metric, Digest(out));
    }
  }
}
