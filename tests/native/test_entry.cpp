// The plain .C run nMDS_R: exactly N * D values written, the reference's
// bits, and the record's rank errors written out.
#include "plain/plain.h"
#include "engine/nmds.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
// The value is exact in binary, so comparing with == is reliable.
const double Guard = -12345.5;

// Runs the entry point on a buffer with a guard value on either side and
// checks that the guards survive.
std::vector<double> Call(int n, int m, std::vector<double> data, int d, int iterations, int seed,
                         int metric) {
  // For 30 points in 2 dimensions the buffer holds 62 doubles: results at 1 to 60, guards at 0 and
  // 61. The entry point gets the address of element 1, so a write one place too far either way
  // changes a guard.
  std::vector<double> buffer(static_cast<size_t>(n) * d + 2, Guard);
  nMDS_R(&n, &m, data.data(), &d, &iterations, buffer.data() + 1, &seed, &metric);
  EXPECT_EQ(buffer.front(), Guard);
  EXPECT_EQ(buffer.back(), Guard);
  return std::vector<double>(buffer.begin() + 1, buffer.end() - 1);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Rows from a noisy plane, with repeated values and some missing ones.
std::vector<double> Sample(uint32_t n, uint32_t m, uint32_t seed, double missingShare,
                           bool integers) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise;
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> data(static_cast<size_t>(n) * m);
  for (uint32_t p = 0; p < n; ++p) {
    const double u = noise(gen), v = noise(gen);
    for (uint32_t c = 0; c < m; ++c) {
      double x = u * (c + 1) + v * (m - c) + 0.3 * noise(gen);
      // Rounding makes rows share values, which produces tied dissimilarities.
      if (integers) x = std::round(x);
      // The uniform draw is made even when the share is 0, so changing the share leaves the other
      // values of a seed as they were.
      data[p + c * n] = unit(gen) < missingShare ? NaN : x;
    }
  }
  return data;
}

// Without iterations the output shows the normalization alone: the centroid lies at the origin and
// the distances from it sum to 1. The sum is 1, not the mean, so coordinates shrink as points are
// added. The second axis starts at element 30, after the whole first axis.
TEST(Entry, ZeroIterationsGiveTheNormalizedStart) {
  const std::vector<double> data = Sample(30, 3, 1, 0, false);
  const std::vector<double> out = Call(30, 3, data, 2, 0, 42, 1);
  double mx = 0, my = 0, radius = 0;
  for (int k = 0; k < 30; ++k) {
    mx += out[k];
    my += out[30 + k];
    radius += std::hypot(out[k], out[30 + k]);
  }
  EXPECT_NEAR(mx, 0, 1e-15);
  EXPECT_NEAR(my, 0, 1e-15);
  EXPECT_NEAR(radius, 1, 1e-14);
}

// The same variables serve each call, so the entry point must not alter its arguments or the data.
// The last call changes the seed by one and must give other bits, or the equality before it would
// also hold for a run that ignored its seed.
TEST(Entry, EqualArgumentsEqualBitsAndDataUntouched) {
  std::vector<double> data = Sample(40, 4, 2, 0.1, true);
  const std::vector<double> copy = data;
  int n = 40, m = 4, d = 2, it = 20, seed = -7, metric = 0;
  std::vector<double> a(80), b(80);
  nMDS_R(&n, &m, data.data(), &d, &it, a.data(), &seed, &metric);
  nMDS_R(&n, &m, data.data(), &d, &it, b.data(), &seed, &metric);
  EXPECT_TRUE(SameBits(a, b));
  EXPECT_TRUE(SameBits(data, copy));
  seed = -6;
  nMDS_R(&n, &m, data.data(), &d, &it, b.data(), &seed, &metric);
  EXPECT_FALSE(SameBits(a, b));
}

// Zero points or zero dimensions give an empty result, and Call still checks that both guards
// survive.
TEST(Entry, EmptySizesWriteNothing) {
  EXPECT_TRUE(Call(0, 3, {}, 2, 5, 1, 1).empty());
  EXPECT_TRUE(Call(5, 1, {1, 2, 3, 4, 5}, 0, 5, 1, 1).empty());
  const std::vector<double> one = Call(1, 1, {1}, 2, 3, 1, 1);
  EXPECT_TRUE(std::isnan(one[0]) && std::isnan(one[1]));  // a single point cannot be scaled
}

TEST(Entry, SizesPastTheLimitsLeaveTheBufferUntouched) {
  struct Case {
    int n, d;
  };
  // 65537 points; then N * D = 2^32 and N * D wrapping to a small number.
  for (const Case c : {Case{65537, 1}, Case{65536, 65536}, Case{65536, 65537}, Case{-1, 2}}) {
    int m = 0, it = 1, seed = 1, metric = 1, n = c.n, d = c.d;
    double buffer[4] = {Guard, Guard, Guard, Guard};
    double data = 0;
    nMDS_R(&n, &m, &data, &d, &it, buffer, &seed, &metric);
    for (double v : buffer) EXPECT_EQ(v, Guard);
  }
}

TEST(Entry, MatchesTheReferenceBitForBit) {
  struct Case {
    uint32_t n, m, d, iterations;
    double missing;
    bool integers;
  };
  const std::vector<Case> cases = {
      {2, 1, 1, 3, 0, false},     {3, 2, 2, 10, 0, true},    {17, 3, 2, 25, 0.2, true},
      {40, 5, 3, 15, 0.1, false}, {60, 2, 2, 30, 0.3, true}, {25, 4, 1, 20, 0.6, true},
  };
  for (const Case& c : cases) {
    for (int32_t metric : {0, 1}) {
      for (uint32_t seed : {1u, 977u, 0xFFFFFFFFu}) {
        // Adding n to the largest seed wraps, which is well defined for unsigned values: with n =
        // 17 the data seed is 16.
        const std::vector<double> data = Sample(c.n, c.m, seed + c.n, c.missing, c.integers);
        const std::vector<double> expected =
            reference::Run(c.n, c.m, data.data(), c.d, c.iterations, seed, metric);
        // The largest seed reaches the entry point as -1 and must act there as the same 32 bits
        // that the reference receives unsigned.
        const std::vector<double> got =
            Call(c.n, c.m, data, c.d, c.iterations, static_cast<int>(seed), metric);
        ASSERT_TRUE(SameBits(got, expected))
            << "n " << c.n << " metric " << metric << " seed " << seed;
      }
    }
  }
}

// Drives the record directly, in the order Initialize, InitData, Iterate. One error is kept per
// iteration, so the buffer for ErrorOut needs as many places as Iterate reports, here 12.
TEST(Entry, ErrorsMatchTheReference) {
  const std::vector<double> data = Sample(30, 3, 8, 0.1, true);
  std::vector<double> expected;
  reference::Run(30, 3, data.data(), 2, 12, 5, 1, &expected);
  nMDS record(30, 3, data.data(), 2, 12, 5, 1);
  record.Initialize();
  record.InitData();
  EXPECT_EQ(record.Iterate(), 12u);
  std::vector<double> errors(12);
  record.ErrorOut(errors.data());
  EXPECT_TRUE(SameBits(errors, expected));
}

}  // namespace
