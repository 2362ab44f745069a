// The input: measured dissimilarities in pair order and their ranks.
#include "engine/nmds.h"
#include "toolkit/pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();

// Copies the pair input out by value. The pointer is read for PairCount entries, so call this only
// after InitData has filled them.
std::vector<double> Distances(const nMDS& r) {
  return std::vector<double>(r.inputDistances, r.inputDistances + PairCount(r.numPoints));
}
std::vector<uint32_t> Ranks(const nMDS& r) {
  return std::vector<uint32_t>(r.inputRanks, r.inputRanks + PairCount(r.numPoints));
}

// The data lies column by column, so the points are (0,0), (3,4) and (1,0). Pairs run (0,1),
// (0,2), (1,2), giving 5, 1 and sqrt(4 + 16). Ranks count from 0 at the smallest and are stored
// per pair: 5 is the largest, so pair 0 holds 2. Metrics 1, 2 and -1 must all give this Euclidean
// result.
TEST(InitData, LayoutExample) {
  const std::vector<double> data = {0, 3, 1, 0, 4, 0};
  for (int32_t metric : {1, 2, -1}) {
    nMDS record(3, 2, data.data(), 2, 0, 1, metric);
    record.Initialize();
    const auto start = record.positions;
    record.InitData();
    EXPECT_EQ(Distances(record), (std::vector<double>{5, 1, std::sqrt(20.0)}));
    EXPECT_EQ(Ranks(record), (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(record.positions, start);
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST(InitData, ZeroSelectsPearson) {
  // Points (1,2,3), (2,4,6), (3,2,1): pair (0,1) correlates, (0,2) opposes.
  const std::vector<double> data = {1, 2, 3, 2, 4, 2, 3, 6, 1};
  nMDS record(3, 3, data.data(), 2, 0, 1, 0);
  record.Initialize();
  record.InitData();
  const auto d = Distances(record);
  // The dissimilarity is the negated correlation, so a perfect match gives -1 and not 0.
  EXPECT_EQ(d[0], -1.0);
  EXPECT_EQ(d[1], 1.0);
  EXPECT_EQ(d[2], 1.0);  // a tie, ranked in pair order from the identity
  EXPECT_EQ(Ranks(record), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(InitData, MissingValuesAndEmptyRows) {
  // Points (0,1,0), (NA,4,3), (5,5,5): point 1 lacks value 0, point 2 is
  // constant, so Pearson gives NaN with it.
  const std::vector<double> data = {0, NA, 5, 1, 4, 5, 0, 3, 5};
  nMDS euclid(3, 3, data.data(), 2, 0, 1, 1);
  euclid.Initialize();
  euclid.InitData();
  // Only values 1 and 2 are present in both points. Their squares sum to 9 + 9 = 18, which is
  // multiplied by 2 shared of 3 values, giving sqrt(12).
  EXPECT_EQ(Distances(euclid)[0], std::sqrt(18.0 * 2 / 3));

  nMDS pearson(3, 3, data.data(), 2, 0, 1, 0);
  pearson.Initialize();
  pearson.InitData();
  const auto d = Distances(pearson);
  // Over the two shared values the points read (1,0) and (4,3), which correlate perfectly. The NaN
  // pairs rank after this number, in pair order.
  EXPECT_EQ(d[0], -1.0);
  EXPECT_TRUE(std::isnan(d[1]) && std::isnan(d[2]));
  EXPECT_EQ(Ranks(pearson), (std::vector<uint32_t>{0, 1, 2}));

  nMDS empty(3, 0, nullptr, 2, 0, 1, 1);  // M = 0: every pair NaN, still ranked
  empty.Initialize();
  empty.InitData();
  for (double v : Distances(empty)) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(Ranks(empty), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(InitData, FewPoints) {
  const std::vector<double> data = {1, 2};
  nMDS two(2, 1, data.data(), 1, 0, 1, 1);
  two.Initialize();
  two.InitData();
  EXPECT_EQ(Distances(two), (std::vector<double>{1}));
  EXPECT_EQ(Ranks(two), (std::vector<uint32_t>{0}));
  // Without a pair there is nothing to measure or rank, so these calls only have to return.
  for (uint32_t n : {0u, 1u}) {
    nMDS few(n, 1, data.data(), 1, 0, 1, 1);
    few.Initialize();
    few.InitData();
    EXPECT_EQ(PairCount(n), 0u);
  }
}

// Euclidean rows measured from the columns, when no value is missing, and
// pair by pair otherwise: each pair's bits are EuclideanOf's on its rows.
TEST(InitData, EuclideanPairsWithAndWithoutMissingValues) {
  const uint32_t n = 300, m = 4;
  Rand15 random(3);
  std::vector<double> data(n * m);
  for (double& v : data) v = random.Uniform() * 5;
  Pool pool(3);
  for (const bool missing : {false, true}) {
    if (missing) data[17 + 2 * n] = NA;
    for (Pool* on : {static_cast<Pool*>(nullptr), &pool}) {
      nMDS record(n, m, data.data(), 2, 0, 1, 1);
      record.pool = on;
      record.AllocatePairs();
      ASSERT_TRUE(record.MeasureInput());
      const std::vector<double> d = Distances(record);
      for (uint32_t i = 0; i < n; ++i) {
        std::vector<double> x(m), y(m);
        for (uint32_t v = 0; v < m; ++v) x[v] = data[i + v * n];
        for (uint32_t j = i + 1; j < n; ++j) {
          for (uint32_t v = 0; v < m; ++v) y[v] = data[j + v * n];
          ASSERT_EQ(d[remap(n, i, j)], EuclideanOf(x.data(), m, y.data(), m))
              << i << " " << j << " missing " << missing;
        }
      }
    }
  }
}

// A community measure read from a sparse table by rows gives, on any
// number of threads, the bits of the same measure on the dense table.
TEST(InitData, CommunityMeasuresOnSparseTablesAndThreads) {
  const uint32_t n = 90, m = 7;
  std::vector<double> dense(n * m, 0.0);
  Rand15 random(3);
  for (double& v : dense) {
    const int kind = random.Next() % 10;
    v = kind < 6 ? 0.0 : kind == 9 ? NA : static_cast<double>(random.Next() % 20);
  }
  // The table by compressed columns, as a dgCMatrix holds it.
  std::vector<int32_t> p = {0}, rows;
  std::vector<double> values;
  for (uint32_t c = 0; c < m; ++c) {
    for (uint32_t i = 0; i < n; ++i) {
      const double v = dense[i + c * n];
      if (v != 0 || std::isnan(v)) {
        rows.push_back(static_cast<int32_t>(i));
        values.push_back(v);
      }
    }
    p.push_back(static_cast<int32_t>(rows.size()));
  }
  SparseRows sparse;
  sparse.FromColumns(n, m, p.data(), rows.data(), values.data());
  for (int32_t code : {kBray, kGower, kHellinger, kEuclidean}) {
    nMDS plain(n, m, dense.data(), 2, 0, 1, kEuclidean);
    plain.measure = code == kEuclidean ? kPearson : code;
    plain.AllocatePairs();
    ASSERT_TRUE(plain.MeasureInput());
    Pool pool(3);
    nMDS table(n, m, nullptr, 2, 0, 1, kEuclidean);
    table.measure = plain.measure;
    table.sparse = &sparse;
    table.pool = &pool;
    table.AllocatePairs();
    ASSERT_TRUE(table.MeasureInput());
    const auto a = Distances(plain), b = Distances(table);
    for (size_t e = 0; e < a.size(); ++e) {
      if (std::isnan(a[e])) {
        EXPECT_TRUE(std::isnan(b[e]));
      } else {
        ASSERT_EQ(a[e], b[e]) << "code " << code << " pair " << e;
      }
    }
  }
}

}  // namespace
