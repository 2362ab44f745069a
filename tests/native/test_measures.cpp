// The two dissimilarity measures, by value and on borrowed storage, from a
// table of cases.
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

struct MeasureCase {
  const char* name;
  std::vector<double> x, y;
  double pearson, euclidean;  // NaN: the measure must give NaN
};

void ExpectSame(double expected, double actual) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else {
    EXPECT_EQ(expected, actual);
  }
}

TEST(Measures, Table) {
  const std::vector<MeasureCase> cases = {
      {"rising together", {1, 2, 3}, {2, 4, 6}, -1.0, std::sqrt(14.0)},
      {"moving against", {1, 2, 3}, {6, 4, 2}, 1.0, std::sqrt(30.0)},
      {"missing skipped in both walks", {1, 2, NA, 3}, {2, 4, 5, 6}, -1.0, std::sqrt(14.0 * 3 / 4)},
      {"constant row", {5, 5, 5}, {1, 2, 3}, NA, std::sqrt(29.0)},
      {"plain distance", {0, 0}, {3, 4}, NA, 5.0},
      {"shrinks with missing share", {0, 0, NA, 0}, {3, 4, 1, NA}, NA, 3.5355339059327378},
      {"no usable position", {NA, 1}, {2, NA}, NA, 0.0},
      {"both empty", {}, {}, NA, NA},
      {"infinity is present", {0, Inf}, {0, 1}, NA, Inf},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(c.pearson, Pearson(c.x, c.y));
    ExpectSame(c.euclidean, Euclidean(c.x, c.y));
    // Symmetric for equal lengths; the pointer forms agree to the bit.
    ExpectSame(Pearson(c.x, c.y), Pearson(c.y, c.x));
    ExpectSame(Euclidean(c.x, c.y), Euclidean(c.y, c.x));
    const uint32_t n = static_cast<uint32_t>(c.x.size());
    ExpectSame(Pearson(c.x, c.y), PearsonOf(c.x.data(), n, c.y.data(), n));
    ExpectSame(Euclidean(c.x, c.y), EuclideanOf(c.x.data(), n, c.y.data(), n));
  }
}

TEST(Measures, ArgumentsAreCopies) {
  std::vector<double> x = {1, NA, 3}, y = {3, 2, 1};
  const std::vector<double> x0 = x, y0 = y;
  Pearson(x, y);
  Euclidean(x, y);
  EXPECT_EQ(x.size(), x0.size());
  EXPECT_TRUE(std::isnan(x[1]));
  EXPECT_EQ(y, y0);
}

TEST(Measures, UnequalLengthsWalkTheShorterAndDivideByX) {
  // Walk two positions; n is x's length (4), v = 2.
  EXPECT_EQ(Euclidean({0, 0, 7, 7}, {3, 4}), std::sqrt(25.0 * 2 / 4));
  EXPECT_EQ(Euclidean({0, 0}, {3, 4, 9}), 5.0);
  // Pearson's count starts from x's length too: n = 4 over three sums.
  EXPECT_EQ(Pearson({1, 2, 3, 9}, {1, 0, 2}), -(2.5 / std::sqrt(2.75 * 5.0)));
}

// The community measures of two short rows, each against its formula.
TEST(Measures, CommunityMeasuresAgainstTheirSums) {
  const std::vector<double> x = {3, 0, 1, NA, 2}, y = {1, 0, 0, 4, 2};
  // Usable columns 0, 1, 2 and 4: a = (3, 0, 1, 2), b = (1, 0, 0, 2).
  const auto of = [&](int32_t code) { return CommunityOf(code, x.data(), y.data(), 5); };
  EXPECT_DOUBLE_EQ(of(kManhattan), 3.0);
  EXPECT_DOUBLE_EQ(of(kGower), 3.0 / 4);
  EXPECT_DOUBLE_EQ(of(kAltGower), 3.0 / 3);
  EXPECT_DOUBLE_EQ(of(kCanberra), (2.0 / 4 + 1.0 + 0.0) / 3);
  EXPECT_DOUBLE_EQ(of(kBray), 3.0 / 9);
  EXPECT_DOUBLE_EQ(of(kJaccard), 2 * (3.0 / 9) / (1 + 3.0 / 9));
  EXPECT_DOUBLE_EQ(of(kKulczynski), 1 - (3.0 / 6 + 3.0 / 3) / 2);
  EXPECT_DOUBLE_EQ(of(kChord), std::sqrt(2 * (1 - 7.0 / std::sqrt(14.0 * 5.0))));
  EXPECT_DOUBLE_EQ(of(kHellinger),
                   std::sqrt(2 * (1 - (std::sqrt(3.0) + 2.0) / std::sqrt(6.0 * 3.0))));
  EXPECT_DOUBLE_EQ(of(kChisq), std::sqrt(4.0 + 1.0));
  // Undefined pairs are NaN: no usable column, or empty rows under Bray.
  const std::vector<double> none = {NA, NA}, some = {1, 2}, zero = {0, 0};
  for (int32_t code = kManhattan; code < kMetricCount; ++code) {
    EXPECT_TRUE(std::isnan(CommunityOf(code, none.data(), some.data(), 2))) << code;
  }
  EXPECT_TRUE(std::isnan(CommunityOf(kBray, zero.data(), zero.data(), 2)));
  EXPECT_EQ(CommunityOf(kBray, zero.data(), some.data(), 2), 1.0);
  // Rounding noise of a zero is zero, and rounding below zero under the root too.
  EXPECT_EQ(CommunityOf(kChord, some.data(), some.data(), 2), 0.0);
}

// Each community measure as vegdist defines it: plain sums over the usable
// columns, for the library's own forms of them to be held against.
double UnionSums(int32_t code, const std::vector<double>& x, const std::vector<double>& y) {
  double diff = 0, total = 0, low = 0, ta = 0, tb = 0, ab = 0, aa = 0, bb = 0, root = 0, square = 0,
         alt = 0, altCount = 0, canberra = 0, canberraCount = 0, usable = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    const double a = x[k], b = y[k];
    if (std::isnan(a) || std::isnan(b)) continue;
    ++usable;
    diff += std::fabs(a - b);
    total += a + b;
    low += std::min(a, b);
    ta += a;
    tb += b;
    ab += a * b;
    aa += a * a;
    bb += b * b;
    root += std::sqrt(a * b);
    square += (a - b) * (a - b);
    if (a > 0 || b > 0) {
      alt += std::fabs(a - b);
      ++altCount;
    }
    if (a != 0 || b != 0) {
      canberra += std::fabs(a - b) / (std::fabs(a) + std::fabs(b));
      ++canberraCount;
    }
  }
  if (usable == 0) return NA;
  const double bray = diff / total;
  const auto chord = [](double inside) { return inside < 0 ? 0.0 : std::sqrt(inside); };
  double d = NA;
  switch (code) {
    case kManhattan:
      d = diff;
      break;
    case kGower:
      d = diff / usable;
      break;
    case kAltGower:
      d = alt / altCount;
      break;
    case kCanberra:
      d = canberra / canberraCount;
      break;
    case kBray:
      d = bray;
      break;
    case kJaccard:
      d = 2 * bray / (1 + bray);
      break;
    case kKulczynski:
      d = 1 - (low / ta + low / tb) / 2;
      d = d < 0 ? 0.0 : d;
      break;
    case kChord:
      d = chord(2 * (1 - ab / std::sqrt(aa * bb)));
      break;
    case kHellinger:
      d = chord(2 * (1 - root / std::sqrt(ta * tb)));
      break;
    case kChisq:
      d = std::sqrt(square);
      break;
  }
  return d < 1e-15 ? 0.0 : d;
}

// The library takes the measures apart into sums of each row's values and
// sums over the columns both rows have: they must hold for values of either
// sign, zeros and missing values, and give 0 for equal rows and 1 under
// Bray-Curtis for rows that share nothing.
TEST(Measures, CommunityMeasuresHoldForValuesOfEitherSign) {
  Rand15 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t m = 1 + static_cast<uint32_t>(random.Next() % 30);
    std::vector<double> x(m), y(m);
    const bool signs = trial % 3 != 0;
    for (uint32_t c = 0; c < m; ++c) {
      for (double* v : {&x[c], &y[c]}) {
        const int kind = random.Next() % 10;
        *v = kind < 4              ? 0.0
             : kind == 9           ? NA
             : (signs && kind < 6) ? -random.Uniform() * 5
                                   : random.Uniform() * 9;
      }
    }
    for (int32_t code = kManhattan; code < kMetricCount; ++code) {
      const double expected = UnionSums(code, x, y);
      const double actual = CommunityOf(code, x.data(), y.data(), m);
      if (std::isnan(expected) || std::isinf(expected)) {
        EXPECT_TRUE(std::isnan(actual) || actual == expected) << code << " " << actual;
      } else {
        EXPECT_NEAR(actual, expected, 1e-12 * (1 + std::fabs(expected)))
            << "code " << code << " trial " << trial;
      }
    }
  }
  const std::vector<double> x = {2.5, 0, -1.25, 7, 0}, y = {0, 3.5, 0, 0, 0.125};
  for (int32_t code = kManhattan; code < kMetricCount; ++code) {
    EXPECT_EQ(CommunityOf(code, x.data(), x.data(), 5), 0.0) << code;
  }
  const std::vector<double> p = {2.5, 0, 1.25, 7, 0};
  EXPECT_EQ(CommunityOf(kBray, p.data(), y.data(), 5), 1.0);
}

// A sparse row of a dense one: its nonzero and missing entries.
struct Sparse {
  explicit Sparse(const std::vector<double>& dense) {
    for (uint32_t c = 0; c < dense.size(); ++c) {
      if (dense[c] != 0 || std::isnan(dense[c])) {
        columns.push_back(c);
        values.push_back(dense[c]);
      }
    }
  }
  SparseRow Row() const {
    return SparseRow{columns.data(), values.data(), static_cast<uint32_t>(columns.size())};
  }
  std::vector<uint32_t> columns;
  std::vector<double> values;
};

TEST(Measures, SparseRowsGiveTheBitsOfTheirDenseCopies) {
  Rand15 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t m = 1 + static_cast<uint32_t>(random.Next() % 40);
    std::vector<double> x(m), y(m);
    for (uint32_t c = 0; c < m; ++c) {
      // Mostly zeros, some counts, a few missing and a few negative values.
      const int kind = random.Next() % 10;
      x[c] = kind < 6 ? 0.0 : kind == 9 ? NA : kind == 8 ? -random.Uniform() : random.Uniform() * 9;
      const int other = random.Next() % 10;
      y[c] = other < 6 ? 0.0 : other == 9 ? NA : random.Uniform() * 9;
    }
    const Sparse sx(x), sy(y);
    for (int32_t code = kPearson; code < kMetricCount; ++code) {
      const double dense = DissimilarityOf(code, x.data(), y.data(), m);
      const double sparse = DissimilarityOf(code, sx.Row(), sy.Row(), m);
      if (std::isnan(dense)) {
        EXPECT_TRUE(std::isnan(sparse)) << code;
      } else {
        EXPECT_EQ(dense, sparse) << "code " << code << " trial " << trial;
      }
    }
  }
}

TEST(Measures, RowWalkersGiveEachPairsBits) {
  // 29 rows (a last block of five) over 130 columns (three mask words):
  // every range of others, aligned or not, in either order, against the
  // pair's own walk; with a missing value the walker goes pair by pair.
  Rand15 random(11);
  const size_t n = 29;
  const uint32_t m = 130;
  for (const bool withMissing : {false, true}) {
    std::vector<double> x(n * m);
    for (double& v : x) {
      const int kind = random.Next() % 10;
      v = kind < 7 ? 0.0 : kind == 9 ? -random.Uniform() : random.Uniform() * 9;
    }
    if (withMissing) x[5 + 70 * n] = NA;
    SparseRows rows;
    rows.FromDense(n, m, x.data());
    ASSERT_EQ(rows.missing, withMissing);
    for (int32_t code = kPearson; code < kMetricCount; ++code) {
      RowPanels panels;
      panels.From(rows, code);
      RowWalker walker(code, m, rows.missing);
      for (const bool rowFirst : {true, false}) {
        for (size_t i = 0; i < n; i += 3) {
          for (const size_t first : {size_t{0}, size_t{3}, size_t{8}, size_t{13}}) {
            const size_t count = n - first - (i % 2);
            std::vector<double> out(count);
            walker.Measure(rows.Row(i), rowFirst, rows, &panels, first, count, out.data());
            for (size_t r = 0; r < count; ++r) {
              const SparseRow other = rows.Row(first + r);
              const double pair = rowFirst ? DissimilarityOf(code, rows.Row(i), other, m)
                                           : DissimilarityOf(code, other, rows.Row(i), m);
              if (std::isnan(pair)) {
                EXPECT_TRUE(std::isnan(out[r])) << code;
              } else {
                EXPECT_EQ(pair, out[r])
                    << "code " << code << " row " << i << " other " << first + r;
              }
            }
          }
        }
        // A row with a missing value, against a table without any, goes
        // pair by pair as vegdist(na.rm = TRUE) does.
        if (withMissing) continue;
        std::vector<double> holed(m);
        for (uint32_t c = 0; c < m; ++c) holed[c] = x[1 + c * n];
        holed[0] = 4.0;
        holed[3] = NA;
        const Sparse row(holed);
        std::vector<double> out(n);
        walker.Measure(row.Row(), rowFirst, rows, &panels, 0, n, out.data());
        for (size_t r = 0; r < n; ++r) {
          const SparseRow other = rows.Row(r);
          ExpectSame(rowFirst ? DissimilarityOf(code, row.Row(), other, m)
                              : DissimilarityOf(code, other, row.Row(), m),
                     out[r]);
          EXPECT_FALSE(std::isnan(out[r]) && code != kHellinger) << code;
        }
      }
    }
  }
}

// Rows against stretches of others from the columns of a table: each
// pair's bits are EuclideanOf's on its two rows, over stretches that end
// anywhere, for values whose squares overflow or vanish and for infinities.
TEST(Measures, EuclideanRowsGiveEachPairsBits) {
  Rand15 random(5);
  const size_t n = 600;
  for (const uint32_t m : {1u, 2u, 3u, 10u}) {
    std::vector<double> table(n * m);
    for (double& v : table) {
      const int kind = random.Next() % 50;
      v = kind == 0   ? Inf
          : kind == 1 ? -Inf
          : kind == 2 ? 3e160 * random.Uniform()
          : kind == 3 ? 1e-170 * random.Uniform()
                      : random.Uniform() * 7;
    }
    const auto row = [&](size_t i) {
      std::vector<double> x(m);
      for (uint32_t v = 0; v < m; ++v) x[v] = table[i + v * n];
      return x;
    };
    for (size_t i = 0; i < n; i += 37) {
      for (const size_t from : {size_t{0}, i + 1, size_t{3}}) {
        for (const size_t to : {n, from + 1, from + 258, from + 515}) {
          if (to > n || from >= to) continue;
          std::vector<double> out(to - from);
          EuclideanRowOf(table.data(), n, m, i, from, to, out.data());
          const std::vector<double> x = row(i);
          for (size_t j = from; j < to; ++j) {
            const std::vector<double> y = row(j);
            ExpectSame(EuclideanOf(x.data(), m, y.data(), m), out[j - from]);
          }
        }
      }
    }
  }
}

TEST(Measures, CompressedColumnsBecomeRowsInColumnOrder) {
  // The 3 x 3 table (1 0 2 / 0 0 3 / 4 NaN 0) by columns.
  const int32_t p[] = {0, 2, 3, 5};
  const int32_t i[] = {0, 2, 2, 0, 1};
  const double x[] = {1, 4, NA, 2, 3};
  SparseRows rows;
  rows.FromColumns(3, 3, p, i, x);
  const SparseRow r0 = rows.Row(0), r1 = rows.Row(1), r2 = rows.Row(2);
  ASSERT_EQ(r0.count, 2u);
  EXPECT_EQ(r0.columns[0], 0u);
  EXPECT_EQ(r0.columns[1], 2u);
  EXPECT_EQ(r0.values[1], 2.0);
  ASSERT_EQ(r1.count, 1u);
  EXPECT_EQ(r1.columns[0], 2u);
  ASSERT_EQ(r2.count, 2u);
  EXPECT_EQ(r2.columns[1], 1u);
  EXPECT_TRUE(std::isnan(r2.values[1]));
}

}  // namespace
