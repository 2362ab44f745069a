// Placing new objects into a map: a known place found, missing
// dissimilarities left out, the same bits alone, in a batch and on threads.
#include "toolkit/toolkit.h"
#include "place/place.h"
#include "defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();

// A 5 x 4 grid of the plane, bent a little, column-major as R holds it.
std::vector<double> Grid() {
  std::vector<double> points(40);
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 4; ++b) {
      points[a * 4 + b] = a;
      points[20 + a * 4 + b] = 0.7 * b + 0.1 * a * a;
    }
  }
  return points;
}

// 100 points of the plane, a 10 x 10 grid bent, column-major.
std::vector<double> Dense() {
  std::vector<double> points(200);
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      points[a * 10 + b] = 0.5 * a + 0.02 * b * b;
      points[100 + a * 10 + b] = 0.4 * b + 0.03 * a * a;
    }
  }
  return points;
}

std::vector<double> DistancesFrom(const std::vector<double>& points, size_t n, double x, double y) {
  std::vector<double> d(n);
  for (size_t j = 0; j < n; ++j) d[j] = std::hypot(points[j] - x, points[n + j] - y);
  return d;
}

// The curve t = d: knots at 0 and 100.
void Identity(PlaceMap& map) {
  const double knots[] = {0.0, 100.0};
  map.SetCurve(knots, knots, 2, 0.0);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Place, FindsThePlaceTheCurveGivesItsDissimilarities) {
  // Dissimilarities exp(d) of the distances d from q, and the map's curve
  // log: the targets are the distances from q, met at q alone.
  const std::vector<double> dense = Dense();
  PlaceMap map(dense.data(), 100, 2, nullptr, 0, 1);
  std::vector<double> knotDiss, knotFit;
  for (int u = 0; u <= 800; ++u) {
    knotFit.push_back(u / 100.0);
    knotDiss.push_back(std::exp(u / 100.0));
  }
  map.SetCurve(knotDiss.data(), knotFit.data(), knotDiss.size(), 0.0);
  EXPECT_EQ(map.Target(std::exp(0.5)), 0.5);  // at a knot
  EXPECT_EQ(map.Target(0.5), 0.0);            // below the first
  EXPECT_EQ(map.Target(1e9), 8.0);            // beyond the last
  const double share = (std::exp(0.505) - std::exp(0.5)) / (std::exp(0.51) - std::exp(0.5));
  EXPECT_NEAR(map.Target(std::exp(0.505)), 0.5 + share * 0.01, 1e-12);  // between two
  Placer placer(map, DefaultPlaceSettings());
  // The last object lies on a map point, whose distance to it is zero.
  for (const auto& q : std::vector<std::vector<double>>{
           {1.3, 0.9}, {3.6, 2.2}, {0.2, 1.7}, {dense[5], dense[105]}}) {
    std::vector<double> diss = DistancesFrom(dense, 100, q[0], q[1]);
    for (double& d : diss) d = std::exp(d);
    double out[2];
    const Placed placed = placer.FromDissimilarities(diss.data(), out);
    EXPECT_LT(placed.stress, 1e-3);
    EXPECT_NEAR(out[0], q[0], 1e-3);
    EXPECT_NEAR(out[1], q[1], 1e-3);
    EXPECT_GT(placed.steps, 0u);
  }
  // A map of stress S asks for distances 1 / (1 - S^2) times the curve's:
  // from q, the object moves out to where they are met best.
  map.SetCurve(knotDiss.data(), knotFit.data(), knotDiss.size(), 0.3);
  EXPECT_EQ(map.targetScale, 1.0 / (1.0 - 0.09));
  double out[2];
  std::vector<double> diss = DistancesFrom(dense, 100, 2.0, 1.8);
  for (double& d : diss) d = std::exp(d);
  placer.FromDissimilarities(diss.data(), out);
  EXPECT_GT(std::hypot(out[0] - 2.0, out[1] - 1.8), 0.0);
}

TEST(Place, MissingDissimilaritiesAreLeftOut) {
  // With points 3, 8 and 15 unknown the place is the one in the map without
  // them, to the bit: every sum runs over the usable points in order.
  const std::vector<double> grid = Grid();
  std::vector<double> diss = DistancesFrom(grid, 20, 2.4, 1.1);
  diss[7] = diss[7] * 0.5;  // a little disorder, so that the fit has work to do
  std::vector<double> fewer, fewerDiss;
  for (int c = 0; c < 2; ++c) {
    for (size_t j = 0; j < 20; ++j) {
      if (j != 3 && j != 8 && j != 15) fewer.push_back(grid[c * 20 + j]);
    }
  }
  for (size_t j = 0; j < 20; ++j) {
    if (j != 3 && j != 8 && j != 15) fewerDiss.push_back(diss[j]);
  }
  diss[3] = diss[8] = diss[15] = NA;
  PlaceMap all(grid.data(), 20, 2, nullptr, 0, 1);
  PlaceMap part(fewer.data(), 17, 2, nullptr, 0, 1);
  Identity(all);
  Identity(part);
  std::vector<double> a(2), b(2);
  const Placed pa = Placer(all, DefaultPlaceSettings()).FromDissimilarities(diss.data(), a.data());
  const Placed pb =
      Placer(part, DefaultPlaceSettings()).FromDissimilarities(fewerDiss.data(), b.data());
  EXPECT_TRUE(SameBits(a, b));
  EXPECT_EQ(std::memcmp(&pa.stress, &pb.stress, sizeof(double)), 0);

  std::vector<double> none(20, NA);
  const Placed pn = Placer(all, DefaultPlaceSettings()).FromDissimilarities(none.data(), a.data());
  EXPECT_TRUE(std::isnan(a[0]) && std::isnan(a[1]) && std::isnan(pn.stress));
}

TEST(Place, TiedDissimilaritiesAndOnePoint) {
  const std::vector<double> grid = Grid();
  PlaceMap map(grid.data(), 20, 2, nullptr, 0, 1);
  Identity(map);
  double out[2];
  // All tied: its own fit is met anywhere.
  const std::vector<double> tied(20, 1.0);
  const Placed p = Placer(map, DefaultPlaceSettings()).FromDissimilarities(tied.data(), out);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
  EXPECT_EQ(p.stress, 0.0);
  // One usable dissimilarity, from the object at that point: no way to move.
  std::vector<double> one(20, NA);
  one[6] = 2.0;
  Placer(map, DefaultPlaceSettings()).FromDissimilarities(one.data(), out);
  EXPECT_EQ(out[0], grid[6]);
  EXPECT_EQ(out[1], grid[26]);
}

TEST(Place, PairsAtATiedTopNeedOnlyBeFarEnough) {
  // Twenty points on a line; the object at q shares something with the
  // points within 3 of it (dissimilarity 0.3 d, which the curve fits by d)
  // and nothing with the rest (1, the map's top, tied, fitted from 3 to 19).
  // Those need only lie at least 3 away, which they do from q; aimed at 19
  // they would drag the object off the line.
  std::vector<double> line(40, 0.0);
  for (int j = 0; j < 20; ++j) line[j] = j;
  PlaceMap map(line.data(), 20, 2, nullptr, 0, 1);
  const double knotDiss[] = {0.0, 0.9, 1.0, 1.0, 1.0};
  const double knotFit[] = {0.0, 3.0, 3.0, 8.0, 19.0};
  map.SetCurve(knotDiss, knotFit, 5, 0.0);
  EXPECT_TRUE(map.tiedTop);
  EXPECT_EQ(map.topDiss, 1.0);
  EXPECT_EQ(map.topFloor, 3.0);
  EXPECT_EQ(map.Target(1.0), 19.0);
  for (const double q : {4.3, 9.6, 15.2}) {
    std::vector<double> diss = DistancesFrom(line, 20, q, 0.0);
    for (double& d : diss) d = d < 3.0 ? 0.3 * d : 1.0;
    double out[2];
    const Placed placed = Placer(map, DefaultPlaceSettings()).FromDissimilarities(diss.data(), out);
    EXPECT_NEAR(out[0], q, 1e-3);
    EXPECT_NEAR(out[1], 0.0, 1e-3);
    // The least distances met there do not damp the steps: its starts
    // reach it in a few steps each (held in place by them, over a hundred).
    EXPECT_LE(placed.steps, 25u) << q;
  }
  // One knot at the top: every pair aims at the curve, as before.
  map.SetCurve(knotDiss, knotFit, 3, 0.0);
  EXPECT_FALSE(map.tiedTop);
}

// n x m values, column-major, drawn from `seed`.
std::vector<double> Draws(size_t n, uint32_t m, uint32_t seed) {
  Rand15 random(seed);
  std::vector<double> values(n * m);
  for (double& v : values) v = random.Next() / 3276.7 - 5.0;
  return values;
}

// Rows of data with a few values missing.
std::vector<double> Rows(size_t n, uint32_t m, uint32_t seed) {
  std::vector<double> rows = Draws(n, m, seed);
  rows[3] = rows[n + 9] = rows[2 * n + 17] = NA;
  return rows;
}

TEST(Place, RowsAreMeasuredAsTheFitMeasuredItsPairs) {
  const size_t n = 30;
  const uint32_t m = 4;
  const std::vector<double> rows = Rows(n, m, 7), points = Draws(n, 2, 8);
  std::vector<double> fresh = Draws(1, m, 9);
  fresh[2] = NA;
  for (int32_t metric : {0, 1}) {
    PlaceMap map(points.data(), n, 2, rows.data(), m, metric);
    Identity(map);
    std::vector<double> diss(n);
    for (size_t j = 0; j < n; ++j) {
      std::vector<double> ref(m);
      for (uint32_t v = 0; v < m; ++v) ref[v] = rows[j + v * n];
      diss[j] = metric != 0 ? EuclideanOf(ref.data(), m, fresh.data(), m)
                            : PearsonOf(ref.data(), m, fresh.data(), m);
    }
    std::vector<double> a(2), b(2);
    Placer placer(map, DefaultPlaceSettings());
    placer.FromRow(fresh.data(), a.data());
    placer.FromDissimilarities(diss.data(), b.data());
    EXPECT_TRUE(SameBits(a, b)) << "metric " << metric;

    // Pairs of rows: the lower index first, whichever way they are asked.
    const int32_t i[] = {4, 20, 0}, j[] = {11, 2, 29};
    double got[3];
    MeasureRowPairs(map, i, j, 3, got);
    for (int r = 0; r < 3; ++r) {
      const int lo = std::min(i[r], j[r]), hi = std::max(i[r], j[r]);
      std::vector<double> x(m), y(m);
      for (uint32_t v = 0; v < m; ++v) {
        x[v] = rows[lo + v * n];
        y[v] = rows[hi + v * n];
      }
      const double want =
          metric != 0 ? EuclideanOf(x.data(), m, y.data(), m) : PearsonOf(x.data(), m, y.data(), m);
      EXPECT_EQ(std::memcmp(&got[r], &want, sizeof(double)), 0) << "pair " << r;
    }
  }
}

// Stops at the first question: the calling thread has placed its block.
class StopAtOnce : public Checkpoint {
 public:
  bool Proceed() override { return false; }
};

TEST(Place, EveryObjectOnItsOwnAloneInABatchAndOnThreads) {
  const size_t n = 30, count = 300;
  const uint32_t m = 4;
  const std::vector<double> rows = Rows(n, m, 11), points = Draws(n, 3, 12);
  const std::vector<double> batch = Rows(count, m, 13);
  PlaceMap map(points.data(), n, 3, rows.data(), m, 1);
  Identity(map);
  std::vector<double> serial(count * 3), serialStress(count);
  ASSERT_EQ(PlaceAll(map, DefaultPlaceSettings(), batch.data(), count, 1, nullptr, serial.data(),
                     serialStress.data()),
            PlaceEnd::kDone);
  for (uint32_t threads : {2u, 3u, 8u}) {
    std::vector<double> got(count * 3), stress(count);
    ASSERT_EQ(PlaceAll(map, DefaultPlaceSettings(), batch.data(), count, threads, nullptr,
                       got.data(), stress.data()),
              PlaceEnd::kDone);
    EXPECT_TRUE(SameBits(got, serial)) << threads << " threads";
    EXPECT_TRUE(SameBits(stress, serialStress)) << threads << " threads";
  }
  // One object alone: row 123 of the batch.
  std::vector<double> row(m), alone(3);
  for (uint32_t v = 0; v < m; ++v) row[v] = batch[123 + v * count];
  Placer(map, DefaultPlaceSettings()).FromRow(row.data(), alone.data());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(std::memcmp(&alone[c], &serial[123 + c * count], sizeof(double)), 0);
  }
  // Given dissimilarities, an object a column.
  std::vector<double> diss(n * 5);
  for (size_t r = 0; r < 5; ++r) {
    for (size_t j = 0; j < n; ++j) diss[r * n + j] = std::fabs(batch[r] - rows[j]) + 0.01 * j;
  }
  PlaceMap given(points.data(), n, 3, nullptr, 0, 1);
  Identity(given);
  std::vector<double> g1(15), g3(15), s1(5), s3(5);
  PlaceAll(given, DefaultPlaceSettings(), diss.data(), 5, 1, nullptr, g1.data(), s1.data());
  PlaceAll(given, DefaultPlaceSettings(), diss.data(), 5, 3, nullptr, g3.data(), s3.data());
  EXPECT_TRUE(SameBits(g1, g3));

  StopAtOnce stop;
  std::vector<double> got(count * 3), stress(count);
  EXPECT_EQ(PlaceAll(map, DefaultPlaceSettings(), batch.data(), count, 1, &stop, got.data(),
                     stress.data()),
            PlaceEnd::kInterrupted);
}

}  // namespace
