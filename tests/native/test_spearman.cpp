// Spearman's rho of the final figures against the same exact sums made the
// plain way: every value's place by a stable sort, tied values sharing the
// mean of their places.
#include "engine/spearman.h"
#include "toolkit/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Twice each value's mean place among y, in the order of y.
std::vector<int64_t> TwiceMeanPlaces(const std::vector<double>& y) {
  std::vector<uint32_t> order(y.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return y[a] < y[b]; });
  std::vector<int64_t> twice(y.size());
  for (size_t s = 0; s < order.size();) {
    size_t e = s + 1;
    while (e < order.size() && y[order[e]] == y[order[s]]) ++e;
    for (size_t k = s; k < e; ++k) twice[order[k]] = static_cast<int64_t>(s + e - 1);
    s = e;
  }
  return twice;
}

// The sums in 128 bits; below 2^64 each converts to double as the
// library's two-word sums do, rounded once.
double ReferenceRho(const std::vector<double>& y, const std::vector<uint32_t>& runs) {
  const int64_t centre = static_cast<int64_t>(y.size()) - 1;
  std::vector<int64_t> input(y.size());
  for (size_t r = 0; r < y.size(); ++r) input[r] = 2 * static_cast<int64_t>(r);
  for (size_t q = 0; q + 1 < runs.size(); q += 2) {
    for (uint32_t r = runs[q]; r < runs[q + 1]; ++r) input[r] = int64_t{runs[q]} + runs[q + 1] - 1;
  }
  const std::vector<int64_t> distance = TwiceMeanPlaces(y);
  __int128 cross = 0, inputSquares = 0, distanceSquares = 0;
  for (size_t r = 0; r < y.size(); ++r) {
    const int64_t a = input[r] - centre, b = distance[r] - centre;
    cross += static_cast<__int128>(a) * b;
    inputSquares += static_cast<__int128>(a) * a;
    distanceSquares += static_cast<__int128>(b) * b;
  }
  const double rho = static_cast<double>(cross) / std::sqrt(static_cast<double>(inputSquares) *
                                                            static_cast<double>(distanceSquares));
  return std::min(1.0, std::max(-1.0, rho));
}

// Values that follow their index loosely, as final distances follow the
// input order; `levels` > 0 rounds them to that many values, so most tie.
std::vector<double> Values(uint32_t count, uint32_t levels, uint32_t seed) {
  Rand15 random(seed);
  std::vector<double> y(count);
  for (uint32_t r = 0; r < count; ++r) {
    const double v = static_cast<double>(r) / count + 0.5 * random.Uniform();
    y[r] = levels > 0 ? std::floor(v * levels) : v;
  }
  return y;
}

// Counts from one bucket of ranks to many (the buckets go in waves), with
// and without tied distances and tied inputs, on one thread and on three.
TEST(Spearman, ExactSumsAsThePlainWay) {
  struct Case {
    uint32_t count, levels;
    bool inputRuns;
  };
  const Case cases[] = {{1, 0, false},     {2, 1, false},      {3000, 0, true},
                        {70001, 0, false}, {70001, 40, false}, {70001, 0, true},
                        {150000, 7, true}, {150000, 0, false}};
  Pool pool(3);
  for (const Case& c : cases) {
    const std::vector<double> y = Values(c.count, c.levels, c.count + c.levels);
    std::vector<uint32_t> runs;
    for (uint32_t from = 5; c.inputRuns && from + 40 < c.count; from += 997) {
      runs.push_back(from);
      runs.push_back(from + 2 + from % 37);
    }
    if (c.inputRuns && c.count > 100) {
      runs.push_back(c.count - 60);  // a run at the top, as of unshared rows
      runs.push_back(c.count);
    }
    const double expected = c.count < 2 ? NAN : ReferenceRho(y, runs);
    for (Pool* on : {static_cast<Pool*>(nullptr), &pool}) {
      SCOPED_TRACE(testing::Message() << "count " << c.count << " levels " << c.levels
                                      << " threads " << WorkersOf(on));
      RankWorkspace workspace;
      std::vector<uint32_t> twice(c.count);
      const double rho = Spearman(y.data(), c.count, runs, workspace, twice.data(), on);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(rho)) << rho;
      } else {
        EXPECT_EQ(rho, expected);
      }
    }
  }
}

}  // namespace
