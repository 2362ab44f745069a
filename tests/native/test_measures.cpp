// The two dissimilarity measures, by value and on borrowed storage, from a
// table of cases.
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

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

}  // namespace
