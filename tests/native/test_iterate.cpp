// The iteration's steps and schedule by worked examples: exact moves,
// degenerate sizes and signed zeros, on the line and the plane.
#include "engine/nmds.h"
#include "toolkit/pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A record of N one-dimensional points at the given positions with the
// given input ranks; data and the start draws are not used.
struct Line {
  explicit Line(std::vector<double> at, std::vector<uint32_t> input, int32_t metric = 1)
      : record(static_cast<uint32_t>(at.size()), 0, nullptr, 1, 1, 1, metric) {
    record.Initialize();
    for (size_t k = 0; k < at.size(); ++k) record.positions[k] = {at[k]};
    std::copy(input.begin(), input.end(), record.inputRanks);
  }
  nMDS record;
};

TEST(Iterate, WorkedExample) {
  for (int32_t metric : {0, 1}) {  // embedded distances are Euclidean either way
    Line line({0, 1, 3}, {2, 0, 1}, metric);
    nMDS& r = line.record;
    r.CalculateEmbeddedRanks();
    EXPECT_EQ(std::vector<double>(r.embeddedDistances, r.embeddedDistances + 3),
              (std::vector<double>{1, 3, 2}));
    EXPECT_EQ(std::vector<uint32_t>(r.embeddedRanks, r.embeddedRanks + 3),
              (std::vector<uint32_t>{0, 2, 1}));
    r.UpdatePositions();
    // Every move from the start values: 0 - 2/27 + 6/27, 1 + 2/27, 3 - 6/27.
    EXPECT_EQ(r.positions[0][0], (0.0 + ((0.0 - 1.0) * 2.0) / 27.0) + ((0.0 - 3.0) * -2.0) / 27.0);
    EXPECT_EQ(r.positions[1][0], 1.0 + ((1.0 - 0.0) * 2.0) / 27.0);
    EXPECT_EQ(r.positions[2][0], 3.0 + ((3.0 - 0.0) * -2.0) / 27.0);
    EXPECT_NEAR(r.positions[0][0], 4.0 / 27, 1e-15);
    EXPECT_NEAR(r.positions[1][0], 29.0 / 27, 1e-15);
    EXPECT_NEAR(r.positions[2][0], 75.0 / 27, 1e-15);
    EXPECT_EQ(r.errors, (std::vector<double>{4}));
  }
}

TEST(Iterate, AgreementMovesNothing) {
  Line line({0, 1, 3}, {0, 2, 1});
  line.record.CalculateEmbeddedRanks();
  line.record.UpdatePositions();
  EXPECT_EQ(line.record.positions, (std::vector<std::vector<double>>{{0}, {1}, {3}}));
  EXPECT_EQ(line.record.errors, (std::vector<double>{0}));
}

TEST(Iterate, NoPairsOrNoDimensions) {
  for (uint32_t n : {0u, 1u}) {
    nMDS r(n, 0, nullptr, 2, 1, 1, 1);
    r.Initialize();
    const auto start = r.positions;
    r.CalculateEmbeddedRanks();
    r.UpdatePositions();
    EXPECT_EQ(r.positions, start);
    EXPECT_EQ(r.errors, (std::vector<double>{0}));
  }
  nMDS flat(3, 0, nullptr, 0, 1, 1, 1);
  flat.Initialize();
  std::copy_n(std::vector<uint32_t>{2, 1, 0}.begin(), 3, flat.inputRanks);
  flat.CalculateEmbeddedRanks();  // all distances NaN: ranks stay in warm order
  flat.UpdatePositions();
  EXPECT_EQ(flat.errors, (std::vector<double>{4}));
  for (const auto& p : flat.positions) EXPECT_TRUE(p.empty());
}

TEST(Iterate, StepDivisorIsExactCube) {
  // Points 0, 1, 2, ... on a line; only pairs (0,1) and (0,2) disagree by one
  // rank, so point 1 moves by exactly 1 / 2000^3 = 1 / 8e9.
  const uint32_t n = 2000;
  nMDS r(n, 0, nullptr, 1, 1, 1, 1);
  r.Initialize();
  for (uint32_t k = 0; k < n; ++k) r.positions[k] = {static_cast<double>(k)};
  std::swap(r.inputRanks[0], r.inputRanks[1]);
  r.UpdatePositions();
  EXPECT_EQ(r.positions[1][0], 1.0 + 1.0 / 8e9);
  EXPECT_EQ(r.positions[2][0], 2.0 + -2.0 / 8e9);
  EXPECT_EQ(r.errors, (std::vector<double>{2}));
}

TEST(Iterate, SignedZerosMoveAsInTheLiteralForm) {
  // Two coincident points at -0 with a rank difference between them: the
  // second move must be formed as ((b - a) * delta) / N^3, which is +0 here,
  // so point 1 ends at +0, not -0. Both the line and the plane.
  for (uint32_t d : {1u, 2u}) {
    nMDS r(3, 0, nullptr, d, 1, 1, 1);
    r.Initialize();
    r.positions = {std::vector<double>(d, -0.0), std::vector<double>(d, -0.0),
                   std::vector<double>(d, 1.0)};
    const uint32_t input[3] = {2, 1, 2}, embedded[3] = {0, 1, 2};
    std::copy(input, input + 3, r.inputRanks);
    std::copy(embedded, embedded + 3, r.embeddedRanks);
    r.UpdatePositions();
    for (uint32_t m = 0; m < d; ++m) {
      EXPECT_FALSE(std::signbit(r.positions[1][m])) << "d " << d;
      EXPECT_EQ(r.positions[1][m], 0.0);
    }
  }
}

TEST(Iterate, PlaneDistancesKeepTheLiteralFormAtAnyScale) {
  // Coordinates up to 2^500 in magnitude, and some beyond, where the sum of
  // squares exceeds half the largest double and its doubling overflows:
  // every distance is PlaneDistance's, whether the rows go on one thread
  // or on a pool's.
  const double big = 5e153;  // a squared difference of 1e308
  const std::vector<std::vector<std::vector<double>>> maps = {
      {{0x1p500, -0x1p500}, {-0x1p500, 0x1p500}, {1, 2}, {0.5, -3}, {0x1p500, 0x1p500}},
      {{big, 0}, {-big, 0}, {0, big}, {1, 1}, {-big, -big}, {3, -2}, {0, 0}}};
  for (const auto& map : maps) {
    for (uint32_t threads : {1u, 3u}) {
      const uint32_t n = static_cast<uint32_t>(map.size());
      Pool pool(threads);
      nMDS r(n, 0, nullptr, 2, 1, 1, 1);
      r.Initialize();
      r.positions = map;
      if (threads > 1) r.pool = &pool;
      r.CalculateEmbeddedRanks();
      size_t k = 0;
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j, ++k) {
          const double expected = PlaneDistance(map[i][0] - map[j][0], map[i][1] - map[j][1]);
          EXPECT_EQ(r.embeddedDistances[k], expected) << i << " " << j << ", " << threads;
        }
      }
    }
  }
}

}  // namespace
