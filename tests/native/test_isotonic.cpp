// The toolkit's isotonic fit against a plain transcription of
// pool-adjacent-violators: in order, in lanes (alone and on a pool) and as
// fitted values, on a table of small cases and on long runs.
#include "toolkit/toolkit.h"
#include "toolkit/pairs.h"
#include "toolkit/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pool-adjacent-violators as the textbook has it: a block per value, merged
// with the one before while that one's mean is larger.
std::vector<double> Transcribed(const std::vector<double>& y) {
  std::vector<double> sum, count;
  for (double v : y) {
    sum.push_back(v);
    count.push_back(1.0);
    while (sum.size() > 1 &&
           sum[sum.size() - 2] / count[count.size() - 2] > sum.back() / count.back()) {
      sum[sum.size() - 2] += sum.back();
      count[count.size() - 2] += count.back();
      sum.pop_back();
      count.pop_back();
    }
  }
  std::vector<double> fitted;
  for (size_t b = 0; b < sum.size(); ++b) fitted.insert(fitted.end(), count[b], sum[b] / count[b]);
  return fitted;
}

// The fitted values of `blocks` blocks whose sums and sizes lie at `sums`
// and `sizes`.
std::vector<double> Spread(const double* sums, const double* sizes, size_t blocks) {
  std::vector<double> fitted;
  for (size_t b = 0; b < blocks; ++b) {
    fitted.insert(fitted.end(), static_cast<size_t>(sizes[b]), sums[b] / sizes[b]);
  }
  return fitted;
}

double Squares(const std::vector<double>& y, const std::vector<double>& fit) {
  double sum = 0.0;
  for (size_t r = 0; r < y.size(); ++r) sum += (y[r] - fit[r]) * (y[r] - fit[r]);
  return sum;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Small whole numbers: every sum is exact, so each block mean is one
// correctly rounded division however the blocks were pooled, and every
// correct pass gives the transcription's bits.
std::vector<double> Whole(size_t n, uint32_t seed, int spread) {
  Rand15 random(seed);
  std::vector<double> y(n);
  for (double& v : y) v = static_cast<double>(random.Next() % spread) - spread / 3;
  return y;
}

struct Case {
  const char* name;
  std::vector<double> y;
  size_t apart, pooled;  // the blocks with equal means apart, and pooled
};

TEST(Isotonic, InOrderIsThePlainPass) {
  const std::vector<Case> cases = {
      {"none", {}, 0, 0},
      {"one value", {2.5}, 1, 1},
      {"increasing", {-1, 0, 2, 7}, 4, 4},
      {"all decreasing", {5, 4, 3, 2, 1}, 1, 1},
      {"all tied", {3, 3, 3, 3}, 4, 1},
      {"ties among violators", {3, 1, 1, 3, 2, 2, 0.5}, 2, 2},
      {"equal means side by side", {1, 3, 1, 2, 2}, 4, 2},
      {"zigzag", {1, 0, 2, 1, 3, 2, 4, 3}, 4, 4},
      {"negative", {-0.5, -2, -7, 1e-3, -1e-3}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.y.size();
    const std::vector<double> want = Transcribed(c.y);
    double squares = 0.0;
    for (double v : c.y) squares += v * v;
    for (EqualMeans equal : {EqualMeans::kApart, EqualMeans::kPooled}) {
      std::vector<double> sums(n), sizes(n);
      const Pooled p = PoolInOrder(c.y.data(), n, sums.data(), sizes.data(), equal);
      EXPECT_EQ(p.blocks, equal == EqualMeans::kApart ? c.apart : c.pooled);
      EXPECT_TRUE(SameBits(Spread(sums.data(), sizes.data(), p.blocks), want));
      EXPECT_EQ(p.squares, squares);
      EXPECT_NEAR(p.residual, Squares(c.y, want), 1e-12 * (1.0 + squares));
      // In place: the sums over the values themselves.
      std::vector<double> y = c.y;
      const Pooled q = PoolInOrder(y.data(), n, y.data(), sizes.data(), equal);
      EXPECT_TRUE(SameBits(Spread(y.data(), sizes.data(), q.blocks), want));
    }
    std::vector<double> fitted(n);
    IsotonicFit(c.y.data(), n, fitted.data());
    EXPECT_TRUE(SameBits(fitted, want));
  }
}

TEST(Isotonic, InLanesIsTheSameFitAloneAndOnAPool) {
  Pool pool(3);
  // Short runs (no lanes), runs that fill the lanes unevenly, and one past
  // the 2^17 values where the lanes take 64 stretches.
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 33u, 1000u, 131077u}) {
    for (int spread : {3, 50}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", spread " + std::to_string(spread));
      const std::vector<double> y = Whole(n, static_cast<uint32_t>(n + spread), spread);
      const std::vector<double> want = Transcribed(y);
      std::vector<double> alone(2 * n), shared(2 * n), inPlace = y;
      inPlace.resize(2 * n);
      const Pooled a = PoolInLanes(y.data(), n, alone.data(), n);
      const Pooled s = PoolInLanes(y.data(), n, shared.data(), n, &pool);
      const Pooled i = PoolInLanes(inPlace.data(), n, inPlace.data(), n);
      EXPECT_TRUE(SameBits(Spread(alone.data(), alone.data() + n, a.blocks), want));
      EXPECT_EQ(a.blocks, s.blocks);
      EXPECT_EQ(a.blocks, i.blocks);
      EXPECT_TRUE(SameBits(alone, shared));
      EXPECT_TRUE(SameBits(std::vector<double>(alone.begin(), alone.begin() + a.blocks),
                           std::vector<double>(inPlace.begin(), inPlace.begin() + a.blocks)));
      EXPECT_EQ(std::memcmp(&a.residual, &s.residual, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&a.squares, &s.squares, sizeof(double)), 0);
      const double residual = Squares(y, want);
      EXPECT_NEAR(a.residual, residual, 1e-9 * (1.0 + residual));
    }
  }
}

// Measuring the distances in the lane pass gives the fit of the distances
// measured first, and leaves them in y: every stretch's first values, the
// ones the lanes measure ahead of them, and those past the last stretch.
TEST(Isotonic, InLanesMeasuredIsTheFitOfTheDistances) {
  Pool pool(3);
  const uint32_t points = 600;
  std::vector<double> at(2 * points);
  for (uint32_t p = 0; p < points; ++p) {
    at[2 * p] = std::sin(1.7 * p) * (1.0 + 0.001 * p);
    at[2 * p + 1] = std::cos(0.9 * p + 0.3);
  }
  // The pairs in a scrambled order, near the order of their distances, as
  // a fit's are.
  std::vector<std::pair<double, uint32_t>> ranked;
  for (uint32_t i = 0; i < points; ++i) {
    for (uint32_t j = i + 1; j < points; ++j) {
      const double d = std::hypot(at[2 * i] - at[2 * j], at[2 * i + 1] - at[2 * j + 1]);
      ranked.emplace_back(d + 0.3 * std::sin(7.0 * i + 3.0 * j), PackPair(i, j));
    }
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<uint32_t> pairs;
  for (const auto& entry : ranked) pairs.push_back(entry.second);
  // No lanes, stretches shorter and longer than the lanes measure ahead,
  // and 64 stretches with values past the last.
  for (size_t n : {size_t{7}, size_t{60}, size_t{5000}, size_t{131077}, pairs.size()}) {
    for (Pool* on : {static_cast<Pool*>(nullptr), &pool}) {
      SCOPED_TRACE("n = " + std::to_string(n) + (on != nullptr ? ", on a pool" : ""));
      std::vector<double> first(n), wantSums(2 * n), y(n, -1.0), sums(2 * n);
      for (size_t r = 0; r < n; ++r) {
        const double* a = &at[2 * PairFirst(pairs[r])];
        const double* b = &at[2 * PairSecond(pairs[r])];
        first[r] = PlaneDistance(a[0] - b[0], a[1] - b[1]);
      }
      const Pooled want = PoolInLanes(first.data(), n, wantSums.data(), n, on);
      const Pooled got =
          PoolInLanes(PlanePairs{at.data(), pairs.data()}, y.data(), n, sums.data(), n, on);
      EXPECT_TRUE(SameBits(y, first));
      EXPECT_EQ(got.blocks, want.blocks);
      EXPECT_EQ(std::memcmp(&got.residual, &want.residual, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&got.squares, &want.squares, sizeof(double)), 0);
      EXPECT_TRUE(SameBits(std::vector<double>(sums.begin(), sums.begin() + got.blocks),
                           std::vector<double>(wantSums.begin(), wantSums.begin() + got.blocks)));
      EXPECT_TRUE(
          SameBits(std::vector<double>(sums.begin() + n, sums.begin() + n + got.blocks),
                   std::vector<double>(wantSums.begin() + n, wantSums.begin() + n + got.blocks)));
    }
  }
}

// The weighted fit with runs fitted alike against the textbook fit of the
// values repeated by their whole weights, with each run replaced by copies
// of its mean.
TEST(Isotonic, WeightedFitWithRunsIsTheFitOfRepeatedValues) {
  const std::vector<double> y = {3, 1, 2, 2, 5, 4, 0.5, 6, 7, 1};
  const std::vector<double> w = {1, 2, 1, 3, 1, 2, 1, 1, 4, 1};
  const std::vector<uint32_t> runs = {2, 4, 7, 9};
  std::vector<double> out(y.size());
  WeightedIsotonicFit(y.data(), w.data(), y.size(), runs, out.data());
  // Each run as one value, its weighted mean, repeated by its weight.
  std::vector<double> repeated;
  std::vector<size_t> first;  // where entry r's copies begin in `repeated`
  for (size_t r = 0; r < y.size();) {
    size_t end = r + 1;
    for (size_t q = 0; q < runs.size(); q += 2) {
      if (runs[q] == r) end = runs[q + 1];
    }
    double s = 0.0, weight = 0.0;
    for (size_t e = r; e < end; ++e) {
      s += w[e] * y[e];
      weight += w[e];
    }
    for (size_t e = r; e < end; ++e) first.push_back(repeated.size());
    repeated.insert(repeated.end(), static_cast<size_t>(weight), s / weight);
    r = end;
  }
  const std::vector<double> fitted = Transcribed(repeated);
  for (size_t r = 0; r < y.size(); ++r) EXPECT_NEAR(out[r], fitted[first[r]], 1e-12) << r;
  // Tied runs share their value; no weights and no runs is the plain fit.
  EXPECT_EQ(out[2], out[3]);
  EXPECT_EQ(out[7], out[8]);
  std::vector<double> plain(y.size()), unweighted(y.size());
  IsotonicFit(y.data(), y.size(), plain.data());
  WeightedIsotonicFit(y.data(), nullptr, y.size(), {}, unweighted.data());
  for (size_t r = 0; r < y.size(); ++r) EXPECT_NEAR(unweighted[r], plain[r], 1e-12);
}

}  // namespace
