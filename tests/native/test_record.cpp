// The record: the pair index, the draws, the start, normalization and
// output.
#include "engine/nmds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Pairs with i < j are numbered row by row: (0,1), (0,2) and (0,3) take 0 to 2, (1,2) and (1,3)
// take 3 and 4, and (2,3) takes 5. The zeros on and below the diagonal are filler that the loops
// do not read.
TEST(PairIndex, OrderForFourPoints) {
  const uint32_t expected[4][4] = {{0, 0, 1, 2}, {0, 0, 3, 4}, {0, 0, 0, 5}, {0, 0, 0, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = i + 1; j < 4; ++j) EXPECT_EQ(remap(4, i, j), expected[i][j]);
  }
  EXPECT_EQ(PairCount(4), 6u);
  EXPECT_EQ(PairCount(0), 0u);
  EXPECT_EQ(PairCount(1), 0u);
}

// 65536 is the largest n whose n * (n - 1) fits in 32 bits: 65536 * 65535 is 4294901760, just
// under 2^32, and 65537 * 65536 is past it.
TEST(PairIndex, HoldsAtTheLimit) {
  const uint32_t n = 65536;
  EXPECT_EQ(PairCount(n), 65536u * 65535u / 2u);
  EXPECT_EQ(remap(n, n - 2, n - 1), PairCount(n) - 1);
  EXPECT_EQ(remap(n, 0, 1), 0u);
  EXPECT_EQ(remap(n, 1, 2), n - 1);
}

TEST(Rand15, ClassicSequence) {
  Rand15 r(1);
  EXPECT_EQ(r.Next(), 41);
  EXPECT_EQ(r.Next(), 18467);
  EXPECT_EQ(r.Next(), 6334);
  EXPECT_EQ(r.Next(), 26500);
  Rand15 wide(0xFFFFFFFFu);  // a negative R seed arrives with these bits
  for (int k = 0; k < 1000; ++k) {
    const int v = wide.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

// The expected start is redrawn from the same seed: one draw per coordinate, a point's coordinates
// together before the next point's, mapped from 0..32767 onto -0.5..0.5.
TEST(Initialize, SizesRanksAndDrawOrder) {
  struct Case {
    uint32_t n, d;
  };
  for (const Case c : {Case{0, 2}, Case{1, 3}, Case{2, 3}, Case{5, 0}}) {
    nMDS record(c.n, 1, nullptr, c.d, 0, 7, 1);
    record.Initialize();
    ASSERT_EQ(record.positions.size(), c.n);
    Rand15 draws(7);
    for (uint32_t k = 0; k < c.n; ++k) {
      ASSERT_EQ(record.positions[k].size(), c.d);
      for (uint32_t d = 0; d < c.d; ++d) {
        EXPECT_EQ(record.positions[k][d], draws.Next() / 32767.0 - 0.5);
      }
    }
    for (uint32_t k = 0; k < PairCount(c.n); ++k) {
      EXPECT_EQ(record.inputRanks[k], k);
      EXPECT_EQ(record.embeddedRanks[k], k);
    }
  }
}

// The mean is (1, 0), so the centred points are (-1, 0) and (1, 0). Their lengths add up to 2, and
// dividing by that sum gives -0.5 and 0.5.
TEST(Normalize, TwoPointsExample) {
  nMDS record(2, 0, nullptr, 2, 0, 1, 1);
  record.Initialize();
  record.positions = {{0, 0}, {2, 0}};
  record.NormalizePositions();
  EXPECT_EQ(record.positions, (std::vector<std::vector<double>>{{-0.5, 0}, {0.5, 0}}));
}

TEST(Normalize, CentresAndScales) {
  nMDS record(50, 0, nullptr, 3, 0, 99, 1);
  record.Initialize();
  record.NormalizePositions();
  double radius = 0;
  for (uint32_t d = 0; d < 3; ++d) {
    double mean = 0;
    for (const auto& p : record.positions) mean += p[d];
    EXPECT_NEAR(mean, 0.0, 1e-15);
  }
  for (const auto& p : record.positions)
    radius += std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  EXPECT_NEAR(radius, 1.0, 1e-14);
}

// When all points coincide, the centred lengths add up to 0, and 0 / 0 leaves NaN in the
// coordinates.
TEST(Normalize, DegenerateConfigurations) {
  nMDS single(1, 0, nullptr, 2, 0, 1, 1);
  single.Initialize();
  single.NormalizePositions();
  EXPECT_TRUE(std::isnan(single.positions[0][0]) && std::isnan(single.positions[0][1]));

  nMDS same(3, 0, nullptr, 1, 0, 1, 1);
  same.Initialize();
  same.positions = {{0.25}, {0.25}, {0.25}};
  same.NormalizePositions();
  for (const auto& p : same.positions) EXPECT_TRUE(std::isnan(p[0]));

  nMDS flat(4, 0, nullptr, 0, 0, 1, 1);
  flat.Initialize();
  flat.NormalizePositions();  // D = 0: nothing to do, nothing read
  EXPECT_EQ(flat.positions.size(), 4u);
}

// The first and last cells are guards: Output gets a pointer to the second and may write just n *
// D = 6 values.
TEST(Output, ColumnMajorAndNothingBeyond) {
  nMDS record(3, 0, nullptr, 2, 0, 1, 1);
  record.Initialize();
  record.positions = {{1, 2}, {3, 4}, {5, 6}};
  std::vector<double> buffer(8, -9);
  record.Output(buffer.data() + 1);
  EXPECT_EQ(buffer, (std::vector<double>{-9, 1, 3, 5, 2, 4, 6, -9}));
}

// There is room for three iterations but two are recorded, so the third slot must become NaN; the
// fourth is a guard.
TEST(ErrorOut, RecordedValuesThenNaN) {
  nMDS record(3, 0, nullptr, 1, 3, 1, 1);
  record.errors = {4, 2};
  std::vector<double> buffer(4, -9);
  record.ErrorOut(buffer.data());
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_TRUE(std::isnan(buffer[2]));
  EXPECT_EQ(buffer[3], -9);
}

}  // namespace
