// Classical scaling, both eigensolvers and the axes turn, against a dense
// long-hand reference and worked examples.
#include "engine/nmds.h"
#include "engine/classical.h"
#include "engine/axes.h"
#include "plain/plain.h"
#include "toolkit/toolkit.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Points with clearly separated spreads per coordinate, so that the leading
// eigenvalues have a gap and the axes are well determined.
std::vector<double> Points(uint32_t n, uint32_t m, uint32_t seed) {
  Rand15 random(seed);
  std::vector<double> x(size_t(n) * m);
  for (uint32_t v = 0; v < m; ++v) {
    for (uint32_t p = 0; p < n; ++p) {
      x[p + size_t(v) * n] = (random.Next() / 16384.0 - 1.0) * std::pow(0.6, v);
    }
  }
  return x;
}

// The dissimilarity of each pair, in pair order, from the library's own
// measures (what the engine's MeasureInput gives).
std::vector<double> PairValues(const std::vector<double>& x, uint32_t n, uint32_t m, bool pearson) {
  std::vector<double> d(PairCount(n));
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      std::vector<double> a(m), b(m);
      for (uint32_t v = 0; v < m; ++v) {
        a[v] = x[i + size_t(v) * n];
        b[v] = x[j + size_t(v) * n];
      }
      d[remap(n, i, j)] = pearson ? Pearson(a, b) : Euclidean(a, b);
    }
  }
  return d;
}

// ---- A plain dense reference: B = -1/2 J A J and textbook Jacobi. ----

// Eigenvalues (descending) and eigenvectors of a dense symmetric matrix by
// the classical Jacobi method with the rotation angle from atan2; slow and
// independent of the library's solver.
void PlainEigen(std::vector<double> a, uint32_t n, std::vector<double>& values,
                std::vector<double>& vectors) {
  auto at = [n](std::vector<double>& s, uint32_t r, uint32_t c) -> double& {
    return s[r + size_t(c) * n];
  };
  std::vector<double> v(size_t(n) * n, 0.0);
  for (uint32_t i = 0; i < n; ++i) at(v, i, i) = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, all = 0.0;
    for (uint32_t r = 0; r < n; ++r) {
      for (uint32_t c = 0; c < n; ++c) {
        all += at(a, r, c) * at(a, r, c);
        if (r != c) off += at(a, r, c) * at(a, r, c);
      }
    }
    if (off <= 1e-30 * all) break;
    for (uint32_t p = 0; p < n; ++p) {
      for (uint32_t q = p + 1; q < n; ++q) {
        if (at(a, p, q) == 0.0) continue;
        const double phi = 0.5 * std::atan2(2.0 * at(a, p, q), at(a, q, q) - at(a, p, p));
        const double c = std::cos(phi), s = std::sin(phi);
        for (uint32_t r = 0; r < n; ++r) {  // columns p, q
          const double x = at(a, r, p), y = at(a, r, q);
          at(a, r, p) = c * x - s * y;
          at(a, r, q) = s * x + c * y;
        }
        for (uint32_t r = 0; r < n; ++r) {  // rows p, q
          const double x = at(a, p, r), y = at(a, q, r);
          at(a, p, r) = c * x - s * y;
          at(a, q, r) = s * x + c * y;
        }
        for (uint32_t r = 0; r < n; ++r) {
          const double x = at(v, r, p), y = at(v, r, q);
          at(v, r, p) = c * x - s * y;
          at(v, r, q) = s * x + c * y;
        }
      }
    }
  }
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t x, uint32_t y) { return at(a, x, x) > at(a, y, y); });
  values.assign(n, 0.0);
  vectors.assign(size_t(n) * n, 0.0);
  for (uint32_t d = 0; d < n; ++d) {
    values[d] = at(a, order[d], order[d]);
    for (uint32_t r = 0; r < n; ++r) vectors[r + size_t(d) * n] = at(v, r, order[d]);
  }
}

// Classical scaling the long way from squared dissimilarities in pair order;
// fills `values` with the eigenvalues, descending.
std::vector<double> DenseClassical(const std::vector<double>& squares, uint32_t n, uint32_t k,
                                   std::vector<double>* values = nullptr) {
  std::vector<double> a(size_t(n) * n, 0.0);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      a[i + size_t(j) * n] = a[j + size_t(i) * n] = squares[remap(n, i, j)];
    }
  }
  std::vector<double> row(n, 0.0);
  double all = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) row[i] += a[i + size_t(j) * n] / n;
    all += row[i] / n;
  }
  std::vector<double> b(size_t(n) * n);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      b[i + size_t(j) * n] = -0.5 * (a[i + size_t(j) * n] - row[i] - row[j] + all);
    }
  }
  std::vector<double> lambda, vectors;
  PlainEigen(b, n, lambda, vectors);
  std::vector<double> out(size_t(n) * k);
  for (uint32_t d = 0; d < k; ++d) {
    for (uint32_t p = 0; p < n; ++p) {
      out[p + size_t(d) * n] = std::sqrt(std::max(lambda[d], 0.0)) * vectors[p + size_t(d) * n];
    }
  }
  if (values != nullptr) *values = lambda;
  return out;
}

std::vector<double> Squares(const std::vector<double>& d, bool pearson) {
  std::vector<double> s(d.size());
  for (size_t i = 0; i < d.size(); ++i)
    s[i] = pearson ? std::max(0.0, 2.0 + 2.0 * d[i]) : d[i] * d[i];
  return s;
}

std::vector<double> FromPairs(const std::vector<double>& d, uint32_t n, uint32_t k, bool pearson,
                              Monitor* monitor = nullptr) {
  std::vector<double> scratch(d.size()), out(size_t(n) * k, -7.0);
  EXPECT_TRUE(ClassicalFromPairs(d.data(), n, k, pearson, scratch.data(), out.data(), monitor));
  return out;
}

// max |x - y| over max |y|, each axis compared up to its sign.
double AxisDifference(const std::vector<double>& x, const std::vector<double>& y, uint32_t n,
                      uint32_t k) {
  double worst = 0.0, scale = 0.0;
  for (uint32_t d = 0; d < k; ++d) {
    double same = 0.0, flipped = 0.0;
    for (uint32_t p = 0; p < n; ++p) {
      const size_t i = p + size_t(d) * n;
      same = std::max(same, std::fabs(x[i] - y[i]));
      flipped = std::max(flipped, std::fabs(x[i] + y[i]));
      scale = std::max(scale, std::fabs(y[i]));
    }
    worst = std::max(worst, std::min(same, flipped));
  }
  return worst / scale;
}

// Each axis' largest coordinate in magnitude (the first on a tie) is positive.
void ExpectSignRule(const std::vector<double>& x, uint32_t n, uint32_t k) {
  for (uint32_t d = 0; d < k; ++d) {
    size_t best = 0;
    for (uint32_t p = 1; p < n; ++p) {
      if (std::fabs(x[p + size_t(d) * n]) > std::fabs(x[best + size_t(d) * n])) best = p;
    }
    EXPECT_GT(x[best + size_t(d) * n], 0.0) << "axis " << d;
  }
}

double MaxAbs(const std::vector<double>& x, size_t from, size_t to) {
  double m = 0.0;
  for (size_t i = from; i < to; ++i) m = std::max(m, std::fabs(x[i]));
  return m;
}

// ---- The eigen solver. ----

// Both dense solvers, the Jacobi one on a copy it may overwrite.
using Solver = void (*)(const std::vector<double>&, uint32_t, double*, double*);
void ByJacobi(const std::vector<double>& a, uint32_t n, double* values, double* vectors) {
  std::vector<double> work = a;
  SymmetricEigen(work.data(), n, values, vectors);
}
void ByQL(const std::vector<double>& a, uint32_t n, double* values, double* vectors) {
  SymmetricEigenQL(a.data(), n, values, vectors);
}
const std::pair<const char*, Solver> kSolvers[] = {{"Jacobi", ByJacobi}, {"QL", ByQL}};

TEST(SymmetricEigen, DecomposesAndOrders) {
  // Random matrices, and ones with a repeated eigenvalue (a projection plus
  // the identity) and with a zero block, which the reduction must pass over.
  for (const auto& [name, solve] : kSolvers) {
    for (int shape = 0; shape < 3; ++shape) {
      for (uint32_t n : {1u, 2u, 5u, 30u, 48u}) {
        SCOPED_TRACE(std::string(name) + " shape " + std::to_string(shape) + " n " +
                     std::to_string(n));
        Rand15 random(n + 100 * shape);
        std::vector<double> a(size_t(n) * n);
        std::vector<double> u(n);
        for (double& x : u) x = random.Next() / 16384.0 - 1.0;
        for (uint32_t i = 0; i < n; ++i) {
          for (uint32_t j = 0; j <= i; ++j) {
            double x = random.Next() / 16384.0 - 1.0;
            if (shape == 1) x = u[i] * u[j] + (i == j ? 1.0 : 0.0);
            if (shape == 2 && (i < n / 2) != (j < n / 2)) x = 0.0;
            if (shape == 2 && i >= n / 2 && j >= n / 2) x = 0.0;
            a[i + size_t(j) * n] = a[j + size_t(i) * n] = x;
          }
        }
        std::vector<double> values(n), vectors(size_t(n) * n);
        solve(a, n, values.data(), vectors.data());
        for (uint32_t d = 0; d < n; ++d) {
          if (d > 0) EXPECT_GE(values[d - 1], values[d]);
          for (uint32_t r = 0; r < n; ++r) {
            double av = 0.0;
            for (uint32_t c = 0; c < n; ++c)
              av += a[r + size_t(c) * n] * vectors[c + size_t(d) * n];
            EXPECT_NEAR(av, values[d] * vectors[r + size_t(d) * n], 1e-13);
          }
          for (uint32_t e = 0; e < n; ++e) {
            double dot = 0.0;
            for (uint32_t r = 0; r < n; ++r)
              dot += vectors[r + size_t(d) * n] * vectors[r + size_t(e) * n];
            EXPECT_NEAR(dot, d == e ? 1.0 : 0.0, 1e-14);
          }
        }
        std::vector<double> plainValues, plainVectors;
        PlainEigen(a, n, plainValues, plainVectors);
        for (uint32_t d = 0; d < n; ++d) EXPECT_NEAR(values[d], plainValues[d], 1e-13);
      }
    }
  }
}

TEST(SymmetricEigen, QLOnTheHandCases) {
  // [[2, 1], [1, 2]]: 3 along (1, 1), 1 along (1, -1); a diagonal matrix
  // keeps its unit vectors; NaN gives NaN values and the identity.
  std::vector<double> values(2), vectors(4);
  const std::vector<double> a = {2, 1, 1, 2};
  SymmetricEigenQL(a.data(), 2, values.data(), vectors.data());
  EXPECT_NEAR(values[0], 3.0, 1e-15);
  EXPECT_NEAR(values[1], 1.0, 1e-15);
  EXPECT_NEAR(vectors[0], vectors[1], 1e-15);
  EXPECT_NEAR(vectors[2], -vectors[3], 1e-15);
  const std::vector<double> d = {1, 0, 0, 0, 1, 0, 0, 0, 4};
  values.assign(3, 0.0);
  vectors.assign(9, 0.0);
  SymmetricEigenQL(d.data(), 3, values.data(), vectors.data());
  EXPECT_EQ(values, (std::vector<double>{4, 1, 1}));
  for (int c = 0; c < 3; ++c) {
    double longest = 0.0;
    for (int r = 0; r < 3; ++r) longest = std::max(longest, std::fabs(vectors[r + 3 * c]));
    EXPECT_EQ(longest, 1.0);
  }
  const std::vector<double> bad = {1, NA, NA, 1};
  values.assign(2, 0.0);
  vectors.assign(4, 0.0);
  SymmetricEigenQL(bad.data(), 2, values.data(), vectors.data());
  EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
  EXPECT_EQ(vectors, (std::vector<double>{1, 0, 0, 1}));
}

TEST(SymmetricEigen, SmallCasesByHand) {
  // [[2, 1], [1, 2]]: 3 along (1, 1), 1 along (1, -1).
  std::vector<double> a = {2, 1, 1, 2}, values(2), vectors(4);
  SymmetricEigen(a.data(), 2, values.data(), vectors.data());
  EXPECT_NEAR(values[0], 3.0, 1e-15);
  EXPECT_NEAR(values[1], 1.0, 1e-15);
  EXPECT_NEAR(std::fabs(vectors[0]), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(vectors[0], vectors[1], 1e-15);
  EXPECT_NEAR(vectors[2], -vectors[3], 1e-15);
  // Diagonal with ties and rounding-size couplings: sorted, equal values by
  // their place, the vectors the unit vectors (no turn picked by noise).
  std::vector<double> d = {1, 1e-18, 0, 1e-18, 1, 0, 0, 0, 4};
  values.assign(3, 0.0);
  vectors.assign(9, 0.0);
  SymmetricEigen(d.data(), 3, values.data(), vectors.data());
  EXPECT_EQ(values, (std::vector<double>{4, 1, 1}));
  EXPECT_EQ(vectors, (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
  // NaN gives NaN values rather than a long walk.
  std::vector<double> bad = {1, NA, NA, 1};
  values.assign(2, 0.0);
  vectors.assign(4, 0.0);
  SymmetricEigen(bad.data(), 2, values.data(), vectors.data());
  EXPECT_TRUE(std::isnan(values[0]) && std::isnan(values[1]));
}

// ---- Classical scaling from the pairs. ----

struct PairCase {
  const char* name;
  uint32_t n, m, k;
  bool pearson;
};

TEST(ClassicalFromPairs, MatchesDenseReference) {
  // Euclidean is exact low rank; the Pearson squares 2 + 2d are Euclidean
  // too (standardized rows). Sizes span a basis that covers the whole space
  // (n small) and one that restarts.
  const std::vector<PairCase> cases = {
      {"euclid small", 9, 4, 2, false},         {"euclid three axes", 40, 6, 3, false},
      {"euclid one axis", 25, 3, 1, false},     {"pearson", 60, 8, 2, true},
      {"euclid restarting", 160, 40, 2, false}, {"wide block", 70, 12, 6, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = Points(c.n, c.m, 11 + c.n);
    const std::vector<double> d = PairValues(x, c.n, c.m, c.pearson);
    const std::vector<double> got = FromPairs(d, c.n, c.k, c.pearson);
    const std::vector<double> want = DenseClassical(Squares(d, c.pearson), c.n, c.k);
    EXPECT_LT(AxisDifference(got, want, c.n, c.k), 1e-9);
    ExpectSignRule(got, c.n, c.k);
  }
}

TEST(ClassicalFromPairs, NonEuclideanInput) {
  // Perturbed distances: B has negative eigenvalues as well; the axes are
  // those of the largest ones.
  const uint32_t n = 50, k = 3;
  const std::vector<double> x = Points(n, 5, 3);
  std::vector<double> d = PairValues(x, n, 5, false);
  Rand15 random(5);
  for (double& v : d) v = v * (0.7 + 0.6 * random.Next() / 32768.0);
  std::vector<double> values;
  const std::vector<double> want = DenseClassical(Squares(d, false), n, k, &values);
  ASSERT_LT(values.back(), 0.0);
  EXPECT_LT(AxisDifference(FromPairs(d, n, k, false), want, n, k), 1e-9);
}

TEST(ClassicalFromPairs, MissingAndInfiniteValues) {
  // NaN counts as the mean of the others (with infinities at the largest
  // finite value), +Inf as the largest finite value, -Inf as the smallest.
  const uint32_t n = 30, k = 2;
  const std::vector<double> x = Points(n, 4, 8);
  std::vector<double> d = PairValues(x, n, 4, false);
  d[3] = NA;
  d[40] = Inf;
  d[41] = -Inf;
  d[100] = NA;
  double lo = Inf, hi = -Inf;
  for (double v : d) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  std::vector<double> filled = d;
  filled[40] = hi;
  filled[41] = lo;
  double sum = 0.0;
  int count = 0;
  for (double v : filled) {
    if (!std::isnan(v)) sum += v, ++count;
  }
  filled[3] = filled[100] = sum / count;
  std::vector<double> scratch(d.size()), out(n * k);
  ASSERT_TRUE(ClassicalFromPairs(d.data(), n, k, false, scratch.data(), out.data(), nullptr));
  const std::vector<double> squares = Squares(filled, false);
  for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(scratch[i], squares[i], 1e-15 * hi * hi);
  EXPECT_LT(AxisDifference(out, DenseClassical(squares, n, k), n, k), 1e-9);

  // Pearson: a correlation a hair beyond 1 gives a zero square, not a
  // negative one.
  std::vector<double> p = {-1.0 - 1e-15, 0.5, 0.25};
  std::vector<double> s(3), o(3 * 2);
  ASSERT_TRUE(ClassicalFromPairs(p.data(), 3, 2, true, s.data(), o.data(), nullptr));
  EXPECT_EQ(s, (std::vector<double>{0.0, 3.0, 2.5}));
}

TEST(ClassicalFromPairs, BitForBitRepeatable) {
  for (const PairCase& c :
       {PairCase{"euclid", 200, 30, 2, false}, PairCase{"pearson", 90, 7, 3, true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = Points(c.n, c.m, 2);
    const std::vector<double> d = PairValues(x, c.n, c.m, c.pearson);
    const std::vector<double> first = FromPairs(d, c.n, c.k, c.pearson);
    const std::vector<double> second = FromPairs(d, c.n, c.k, c.pearson);
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(double)));
  }
}

TEST(ClassicalFromPairs, TwoPointsByHand) {
  // One pair at distance 3: +-1.5 on the first axis, the first point
  // positive (the tie goes to the first); the second axis has no variance.
  const std::vector<double> d = {3.0};
  const std::vector<double> out = FromPairs(d, 2, 2, false);
  EXPECT_NEAR(out[0], 1.5, 1e-15);
  EXPECT_NEAR(out[1], -1.5, 1e-15);
  EXPECT_NE(out[2], out[3]);
  EXPECT_LT(MaxAbs(out, 2, 4), 1e-5);
}

TEST(ClassicalFromPairs, AxesWithoutVarianceStayApart) {
  // k beyond the rank (collinear points), all-zero and all-NaN input, a
  // single point: every axis finite, centred, signed, and the spare ones tiny
  // but with distinct coordinates.
  const uint32_t n = 12;
  std::vector<double> line(n);
  for (uint32_t p = 0; p < n; ++p) line[p] = 0.5 * p;
  struct Case {
    const char* name;
    std::vector<double> d;
    uint32_t n, spareFrom;
  };
  const std::vector<Case> cases = {
      {"collinear", PairValues(line, n, 1, false), n, 1},
      {"all zero", std::vector<double>(PairCount(n), 0.0), n, 0},
      {"all missing", std::vector<double>(PairCount(n), NA), n, 0},
      {"one point", {}, 1, 0},
  };
  const uint32_t k = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> out = FromPairs(c.d, c.n, k, false);
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
    for (uint32_t a = 0; a < k; ++a) {
      double sum = 0.0;
      for (uint32_t p = 0; p < c.n; ++p) sum += out[p + a * c.n];
      EXPECT_NEAR(sum, 0.0, 1e-12);
      if (a < c.spareFrom || c.n < 2) continue;
      EXPECT_LT(MaxAbs(out, a * c.n, (a + 1) * c.n), 1e-5);
      std::vector<double> column(out.begin() + a * c.n, out.begin() + (a + 1) * c.n);
      std::sort(column.begin(), column.end());
      EXPECT_EQ(std::adjacent_find(column.begin(), column.end()), column.end());
    }
    if (c.n > 1) ExpectSignRule(out, c.n, k);
  }
  // The collinear line itself is recovered on the first axis (its two ends
  // tie in magnitude, so rounding picks the sign).
  const std::vector<double> out = FromPairs(PairValues(line, n, 1, false), n, 1, false);
  const double sign = out[0] > 0 ? 1.0 : -1.0;
  for (uint32_t p = 0; p < n; ++p) EXPECT_NEAR(out[p], sign * 0.5 * (5.5 - p), 1e-12);
}

class StopAfter : public Monitor {
 public:
  explicit StopAfter(int allowed) : allowed_(allowed) {}
  bool Proceed() override { return ++calls <= allowed_; }
  int calls = 0;

 private:
  int allowed_;
};

TEST(ClassicalFromPairs, MonitorStopsBetweenPasses) {
  const uint32_t n = 120, k = 2;
  const std::vector<double> x = Points(n, 30, 4);
  const std::vector<double> d = PairValues(x, n, 30, false);
  std::vector<double> scratch(d.size()), out(n * k);
  StopAfter counter(1 << 30);
  ASSERT_TRUE(ClassicalFromPairs(d.data(), n, k, false, scratch.data(), out.data(), &counter));
  ASSERT_GE(counter.calls, 2);
  for (int allowed : {0, 1, counter.calls - 1}) {
    SCOPED_TRACE(allowed);
    StopAfter stop(allowed);
    EXPECT_FALSE(ClassicalFromPairs(d.data(), n, k, false, scratch.data(), out.data(), &stop));
    EXPECT_EQ(stop.calls, allowed + 1);
  }
}

// ---- From the data matrix. ----

TEST(ClassicalFromData, AgreesWithThePairs) {
  const std::vector<PairCase> cases = {
      {"euclid", 40, 5, 2, false},
      {"euclid all axes", 30, 3, 3, false},
      {"pearson", 45, 7, 2, true},
      {"pearson three", 35, 9, 3, true},
      {"axes beyond the rank", 20, 2, 4, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = Points(c.n, c.m, 21 + c.m);
    std::vector<double> out(size_t(c.n) * c.k);
    ASSERT_TRUE(ClassicalFromData(x.data(), c.n, c.m, c.k, c.pearson, out.data()));
    const std::vector<double> pairs =
        FromPairs(PairValues(x, c.n, c.m, c.pearson), c.n, c.k, c.pearson);
    // Up to rounding, the same coordinates with the same signs; the spare
    // axes too, as they share their generator and length.
    EXPECT_LT(AxisDifference(out, pairs, c.n, c.k), 1e-9);
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], pairs[i], 1e-9 * MaxAbs(pairs, 0, pairs.size()));
    ExpectSignRule(out, c.n, c.k);
  }
}

TEST(ClassicalFromData, ConstantRowUnderPearson) {
  // A constant row has no standardized form; it counts as zeros, at unit
  // distance from every standardized row.
  const uint32_t n = 6, m = 3, k = 2;
  std::vector<double> x = Points(n, m, 9);
  for (uint32_t v = 0; v < m; ++v) x[2 + v * n] = 4.0;
  std::vector<double> out(n * k);
  ASSERT_TRUE(ClassicalFromData(x.data(), n, m, k, true, out.data()));
  // Reference: the squared distances of the standardized rows, zeros for the
  // constant one.
  std::vector<double> z(x.size());
  for (uint32_t p = 0; p < n; ++p) {
    double mean = 0.0, ss = 0.0;
    for (uint32_t v = 0; v < m; ++v) mean += x[p + v * n] / m;
    for (uint32_t v = 0; v < m; ++v) ss += (x[p + v * n] - mean) * (x[p + v * n] - mean);
    for (uint32_t v = 0; v < m; ++v)
      z[p + v * n] = ss > 0 ? (x[p + v * n] - mean) / std::sqrt(ss) : 0.0;
  }
  std::vector<double> squares(PairCount(n));
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      double s = 0.0;
      for (uint32_t v = 0; v < m; ++v)
        s += (z[i + v * n] - z[j + v * n]) * (z[i + v * n] - z[j + v * n]);
      squares[remap(n, i, j)] = s;
    }
  }
  EXPECT_LT(AxisDifference(out, DenseClassical(squares, n, k), n, k), 1e-12);
}

TEST(ClassicalFromData, DeclinesWhatItCannotDo) {
  std::vector<double> x = Points(10, 3, 1), out(10 * 2);
  x[7] = NA;
  EXPECT_FALSE(ClassicalFromData(x.data(), 10, 3, 2, false, out.data()));
  x[7] = Inf;
  EXPECT_FALSE(ClassicalFromData(x.data(), 10, 3, 2, true, out.data()));
  const std::vector<double> wide = Points(4, 1000, 1);
  std::vector<double> small(4 * 2);
  EXPECT_FALSE(ClassicalFromData(wide.data(), 4, 1000, 2, false, small.data()));
  const std::vector<double> fine = Points(4, 100, 1);
  EXPECT_TRUE(ClassicalFromData(fine.data(), 4, 100, 2, false, small.data()));
}

TEST(ClassicalFromData, BitForBitRepeatable) {
  const std::vector<double> x = Points(300, 20, 6);
  for (bool pearson : {false, true}) {
    std::vector<double> a(300 * 3), b(300 * 3);
    ASSERT_TRUE(ClassicalFromData(x.data(), 300, 20, 3, pearson, a.data()));
    ASSERT_TRUE(ClassicalFromData(x.data(), 300, 20, 3, pearson, b.data()));
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
  }
}

// ---- The principal-axes turn. ----

std::vector<double> Covariance(const std::vector<double>& x, uint32_t n, uint32_t k) {
  std::vector<double> c(size_t(k) * k, 0.0);
  for (uint32_t a = 0; a < k; ++a) {
    for (uint32_t b = 0; b < k; ++b) {
      for (uint32_t p = 0; p < n; ++p) c[a + b * k] += x[p + a * n] * x[p + b * n] / n;
    }
  }
  return c;
}

double Distance(const std::vector<double>& x, uint32_t n, uint32_t k, uint32_t i, uint32_t j) {
  double s = 0.0;
  for (uint32_t a = 0; a < k; ++a)
    s += (x[i + a * n] - x[j + a * n]) * (x[i + a * n] - x[j + a * n]);
  return std::sqrt(s);
}

TEST(RotateToPrincipalAxes, CentredTurnedSignedAndScaled) {
  for (uint32_t k : {1u, 2u, 3u}) {
    SCOPED_TRACE(k);
    const uint32_t n = 40;
    // A tilted, shifted cloud with distinct spreads.
    std::vector<double> x = Points(n, k, 30 + k);
    for (uint32_t p = 0; p < n; ++p) {
      for (uint32_t a = 0; a < k; ++a) x[p + a * n] += 3.0 + a;
      if (k > 1) {
        const double u = x[p], v = x[p + n];
        x[p] = 0.8 * u - 0.6 * v;
        x[p + n] = 0.6 * u + 0.8 * v;
      }
    }
    std::vector<double> turned = x;
    RotateToPrincipalAxes(turned.data(), n, k);
    const std::vector<double> c = Covariance(turned, n, k);
    double trace = 0.0;
    for (uint32_t a = 0; a < k; ++a) {
      double sum = 0.0;
      for (uint32_t p = 0; p < n; ++p) sum += turned[p + a * n];
      EXPECT_NEAR(sum / n, 0.0, 1e-14);
      if (a > 0) EXPECT_GT(c[a - 1 + (a - 1) * k], c[a + a * k]);
      for (uint32_t b = 0; b < a; ++b) EXPECT_NEAR(c[a + b * k], 0.0, 1e-15);
      trace += c[a + a * k];
    }
    EXPECT_NEAR(trace, 1.0, 1e-14);  // unit root mean square from the centroid
    ExpectSignRule(turned, n, k);
    // Distances all shrink by one factor.
    const double factor = Distance(turned, n, k, 0, 1) / Distance(x, n, k, 0, 1);
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = i + 1; j < n; ++j) {
        EXPECT_NEAR(Distance(turned, n, k, i, j), factor * Distance(x, n, k, i, j), 1e-13);
      }
    }
    // A second turn changes nothing beyond rounding.
    std::vector<double> again = turned;
    RotateToPrincipalAxes(again.data(), n, k);
    for (size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], turned[i], 1e-14);
    std::vector<double> repeat = x;
    RotateToPrincipalAxes(repeat.data(), n, k);
    EXPECT_EQ(0, std::memcmp(repeat.data(), turned.data(), x.size() * sizeof(double)));
  }
}

TEST(RotateToPrincipalAxes, DegenerateConfigurations) {
  // Coinciding points stay at the origin; a lone point goes there; NaN is
  // left alone.
  std::vector<double> same = {2, 2, 2, -1, -1, -1};
  RotateToPrincipalAxes(same.data(), 3, 2);
  EXPECT_EQ(same, std::vector<double>(6, 0.0));
  std::vector<double> one = {5, 6};
  RotateToPrincipalAxes(one.data(), 1, 2);
  EXPECT_EQ(one, (std::vector<double>{0, 0}));
  std::vector<double> bad = {1, NA, 3, 4};
  RotateToPrincipalAxes(bad.data(), 2, 2);
  EXPECT_EQ(bad[0], 1);
  EXPECT_TRUE(std::isnan(bad[1]));
}

}  // namespace
