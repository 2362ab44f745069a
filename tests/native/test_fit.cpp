// The monotone fit, Spearman's rho and the polish, against a plain
// transcription of the fit kept apart from the library.
#include "engine/fit.h"
#include "engine/nmds.h"
#include "engine/polish.h"
#include "toolkit/pool.h"
#include "defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

const double NA = std::numeric_limits<double>::quiet_NaN();
// The polish's window of a default run.
const uint32_t kWindow = QUORVEL_DEFAULT_POLISH_WINDOW;

// ---- A plain transcription of the fit, kept apart from the library. ----

struct ReferenceFit {
  double stress = NA, rho = NA;
  std::vector<double> fitted;    // per pair; NaN where the input is NaN
  std::vector<double> goodness;  // per point
  uint32_t usable = 0;
  std::vector<uint32_t> tieRuns;
};

// Pool-adjacent-violators with a vector of means and counts.
std::vector<double> Isotonic(const std::vector<double>& y) {
  std::vector<double> mean;
  std::vector<size_t> count;
  for (double v : y) {
    mean.push_back(v);
    count.push_back(1);
    while (mean.size() > 1 && mean[mean.size() - 2] > mean.back()) {
      const size_t a = mean.size() - 2, b = mean.size() - 1;
      const double c = static_cast<double>(count[a] + count[b]);
      mean[a] = (mean[a] * count[a] + mean[b] * count[b]) / c;
      count[a] += count[b];
      mean.pop_back();
      count.pop_back();
    }
  }
  std::vector<double> fit;
  for (size_t b = 0; b < mean.size(); ++b) fit.insert(fit.end(), count[b], mean[b]);
  return fit;
}

// Ranks from 1, ties sharing the mean of their places, as R's rank() does.
std::vector<double> AverageRanks(const std::vector<double>& v) {
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> ranks(v.size());
  for (size_t from = 0; from < order.size();) {
    size_t to = from + 1;
    while (to < order.size() && v[order[to]] == v[order[from]]) ++to;
    for (size_t q = from; q < to; ++q) ranks[order[q]] = (from + 1 + to) / 2.0;
    from = to;
  }
  return ranks;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    ab += (a[k] - ma) * (b[k] - mb);
    aa += (a[k] - ma) * (a[k] - ma);
    bb += (b[k] - mb) * (b[k] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

ReferenceFit Reference(const std::vector<double>& input, const std::vector<double>& distance,
                       uint32_t n) {
  ReferenceFit out;
  std::vector<uint32_t> pairs;
  for (uint32_t k = 0; k < input.size(); ++k) {
    if (!std::isnan(input[k])) pairs.push_back(k);
  }
  out.usable = static_cast<uint32_t>(pairs.size());
  std::sort(pairs.begin(), pairs.end(), [&](uint32_t a, uint32_t b) {
    if (input[a] != input[b]) return input[a] < input[b];
    if (distance[a] != distance[b]) return distance[a] < distance[b];
    return a < b;
  });
  for (size_t from = 0; from < pairs.size();) {
    size_t to = from + 1;
    while (to < pairs.size() && input[pairs[to]] == input[pairs[from]]) ++to;
    if (to - from >= 2) {
      out.tieRuns.push_back(static_cast<uint32_t>(from));
      out.tieRuns.push_back(static_cast<uint32_t>(to));
    }
    from = to;
  }
  out.goodness.assign(n, NA);
  out.fitted.assign(input.size(), NA);
  if (pairs.size() < 2) return out;
  std::vector<double> y, dx;
  for (uint32_t k : pairs) y.push_back(distance[k]);
  const std::vector<double> fit = Isotonic(y);
  double residual = 0, squares = 0;
  for (size_t q = 0; q < y.size(); ++q) {
    residual += (y[q] - fit[q]) * (y[q] - fit[q]);
    squares += y[q] * y[q];
    out.fitted[pairs[q]] = fit[q];
  }
  out.stress = std::sqrt(residual / squares);
  std::vector<double> a, b;
  for (uint32_t k = 0; k < input.size(); ++k) {
    if (std::isnan(input[k])) continue;
    a.push_back(input[k]);
    b.push_back(distance[k]);
  }
  out.rho = Correlation(AverageRanks(a), AverageRanks(b));
  out.goodness.assign(n, 0.0);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      const uint32_t k = remap(n, i, j);
      if (std::isnan(input[k])) continue;
      const double r = distance[k] - out.fitted[k];
      out.goodness[i] += r * r;
      out.goodness[j] += r * r;
    }
  }
  for (double& g : out.goodness) g = std::sqrt(g / (2 * squares));
  return out;
}

// ---- Records built from given dissimilarities and positions. ----

// A tiny deterministic generator for the cases (the record's own draws are
// not what is under test).
struct Draw {
  uint64_t state;
  double Uniform() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  uint32_t Below(uint32_t m) { return static_cast<uint32_t>(Uniform() * m); }
};

// The scratch a run lends the fit: the record's embedded arrays and its
// rank workspace.
FitScratch Lent(nMDS& record) {
  return FitScratch{record.embeddedDistances, record.embeddedRanks, &record.rankWorkspace};
}

struct Fixture {
  Fixture(uint32_t n, uint32_t dims, const std::vector<double>& input,
          const std::vector<std::vector<double>>& at)
      : record(n, 0, nullptr, dims, 0, 1, 1) {
    record.Initialize();
    record.SetInput(input.data());
    record.RankInput();
    record.positions = at;
    record.CalculateEmbeddedRanks();
  }
  std::vector<double> Input() const {
    return std::vector<double>(record.inputDistances,
                               record.inputDistances + PairCount(record.numPoints));
  }
  std::vector<double> Distances() const {
    return std::vector<double>(record.embeddedDistances,
                               record.embeddedDistances + PairCount(record.numPoints));
  }
  nMDS record;
};

// A random case: `levels` distinct input values (0 for continuous ones), a
// share of NaN inputs, points on a grid of `grid` steps (0 for continuous)
// so that distances tie too, optionally one value taking `wide` of the
// pairs, and optionally one point far off, so that the other distances
// crowd together.
struct RandomCase {
  uint32_t n, dims, levels;
  double missing;
  uint32_t grid;
  double wide;
  uint64_t seed;
  bool outlier = false;
};

std::vector<double> Inputs(const RandomCase& s, Draw& draw) {
  std::vector<double> input(PairCount(s.n));
  for (double& v : input) {
    if (draw.Uniform() < s.missing) {
      v = NA;
    } else if (draw.Uniform() < s.wide) {
      v = 0.5;
    } else {
      v = s.levels == 0 ? draw.Uniform() : static_cast<double>(draw.Below(s.levels));
    }
  }
  return input;
}

std::vector<std::vector<double>> Points(const RandomCase& s, Draw& draw) {
  std::vector<std::vector<double>> at(s.n, std::vector<double>(s.dims));
  for (auto& p : at) {
    for (double& c : p) c = s.grid == 0 ? draw.Uniform() : draw.Below(s.grid) / 4.0;
  }
  if (s.outlier) at[0][0] = 1e6;
  return at;
}

const RandomCase kCases[] = {
    {3, 1, 0, 0.0, 0, 0.0, 1},      {5, 2, 3, 0.0, 0, 0.0, 2},
    {6, 2, 2, 0.2, 3, 0.0, 3},      {12, 3, 4, 0.1, 0, 0.0, 4},
    {20, 2, 0, 0.3, 4, 0.5, 5},     {30, 1, 5, 0.05, 6, 0.0, 6},
    {40, 2, 8, 0.0, 0, 0.6, 7},     {25, 4, 0, 0.5, 0, 0.0, 8},
    {60, 2, 3, 0.02, 5, 0.0, 9},    {400, 2, 0, 0.01, 0, 0.0, 10},
    {400, 3, 10, 0.05, 9, 0.3, 11}, {80, 2, 0, 0.0, 0, 1.0, 12, true},
};

TEST(MonotoneFit, MatchesTheReference) {
  for (const RandomCase& s : kCases) {
    SCOPED_TRACE(testing::Message() << "n " << s.n << " seed " << s.seed);
    Draw draw{s.seed};
    const std::vector<double> input = Inputs(s, draw);
    Fixture f(s.n, s.dims, input, Points(s, draw));
    const ReferenceFit ref = Reference(input, f.Distances(), s.n);
    const MonotoneFit fit(f.record);
    EXPECT_EQ(fit.usable, ref.usable);
    EXPECT_EQ(fit.tieRuns, ref.tieRuns);

    const double stress = fit.Stress(f.record, f.record.rankWorkspace);
    EXPECT_NEAR(stress, ref.stress, 1e-12 * ref.stress);

    std::vector<double> goodness(s.n);
    const MonotoneFit::Figures figures = fit.Final(f.record, goodness.data(), Lent(f.record));
    EXPECT_EQ(figures.stress, stress);
    if (std::isnan(ref.rho)) {
      EXPECT_TRUE(std::isnan(figures.rho));  // one input value only: no correlation
    } else {
      EXPECT_NEAR(figures.rho, ref.rho, 1e-12);
    }
    double sum = 0;
    for (uint32_t p = 0; p < s.n; ++p) {
      EXPECT_NEAR(goodness[p], ref.goodness[p], 1e-12);
      sum += goodness[p] * goodness[p];
    }
    EXPECT_NEAR(sum, stress * stress, 1e-12 * stress * stress);
  }
}

// The same as R's cor(method = "spearman") on the pairs with a number:
//   x <- c(3, 1, 2, 2, 5, NA, 4, 2, 1, 3)
//   p <- rbind(c(0, 0), c(1, 0), c(0, 2), c(3, 1), c(1, 1))
//   y <- as.vector(dist(p))  # already in pair order
//   ok <- !is.na(x); print(cor(x[ok], y[ok], method = "spearman"), digits = 17)
TEST(MonotoneFit, SpearmanAsR) {
  const std::vector<double> input = {3, 1, 2, 2, 5, NA, 4, 2, 1, 3};
  Fixture f(5, 2, input, {{0, 0}, {1, 0}, {0, 2}, {3, 1}, {1, 1}});
  const MonotoneFit fit(f.record);
  std::vector<double> goodness(5);
  EXPECT_NEAR(fit.Final(f.record, goodness.data(), Lent(f.record)).rho, -0.15652765711214212,
              1e-14);
}

TEST(MonotoneFit, StressTouchesOnlyTheWorkspace) {
  Draw draw{21};
  const RandomCase s{30, 2, 4, 0.2, 0, 0.0, 21};
  Fixture f(s.n, s.dims, Inputs(s, draw), Points(s, draw));
  const MonotoneFit fit(f.record);
  const uint32_t pairs = PairCount(s.n);
  const auto snapshot = [&](const nMDS& r) {
    std::vector<unsigned char> bytes;
    const auto add = [&](const void* p, size_t size) {
      const unsigned char* c = static_cast<const unsigned char*>(p);
      bytes.insert(bytes.end(), c, c + size);
    };
    add(r.inputDistances, 8 * pairs);
    add(r.embeddedDistances, 8 * pairs);
    add(r.inputRanks, 4 * pairs);
    add(r.embeddedRanks, 4 * pairs);
    for (const auto& p : r.positions) add(p.data(), 8 * p.size());
    add(r.errors.data(), 8 * r.errors.size());
    return bytes;
  };
  const auto before = snapshot(f.record);
  RankWorkspace workspace;
  const double first = fit.Stress(f.record, workspace);
  EXPECT_EQ(snapshot(f.record), before);
  const double second = fit.Stress(f.record, f.record.rankWorkspace);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST(MonotoneFit, EdgeCases) {
  // No pair, one pair, and only NaN inputs: no stress to speak of.
  for (const std::vector<double>& input :
       {std::vector<double>{}, std::vector<double>{2.0}, std::vector<double>{NA, NA, NA}}) {
    const uint32_t n = input.empty() ? 1 : input.size() == 1 ? 2 : 3;
    Fixture f(n, 2, input, std::vector<std::vector<double>>(n, {0.0, 0.0}));
    for (uint32_t p = 0; p < n; ++p) f.record.positions[p] = {static_cast<double>(p), 0.0};
    f.record.CalculateEmbeddedRanks();
    const MonotoneFit fit(f.record);
    EXPECT_TRUE(fit.tieRuns.empty());
    EXPECT_TRUE(std::isnan(fit.Stress(f.record, f.record.rankWorkspace)));
    std::vector<double> goodness(n);
    const auto figures = fit.Final(f.record, goodness.data(), Lent(f.record));
    EXPECT_TRUE(std::isnan(figures.stress) && std::isnan(figures.rho));
    std::vector<double> trace;
    EXPECT_EQ(Polish(fit, f.record, Lent(f.record), 5, 1e-6, kWindow, nullptr, &trace), 0u);
  }

  // A distance in agreement with the input order fits exactly.
  Fixture line(4, 1, {1, 2, 3, 1, 2, 1}, {{0}, {1}, {2}, {3}});
  const MonotoneFit exact(line.record);
  EXPECT_EQ(exact.Stress(line.record, line.record.rankWorkspace), 0.0);

  // A NaN distance counts only where its pair has an input. Stress measures
  // from the positions: +inf - +inf makes a NaN distance, and a NaN
  // coordinate is left out of the distance.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> input = {1, NA, 3, 4, 2, 6};
  Fixture f(4, 2, input, {{inf, 0}, {NA, 1}, {NA, 3}, {NA, 7}});
  const MonotoneFit fit(f.record);
  const double clean = fit.Stress(f.record, f.record.rankWorkspace);
  EXPECT_FALSE(std::isnan(clean));
  f.record.positions[2][0] = inf;  // pair (0, 2), without an input, is NaN
  EXPECT_EQ(fit.Stress(f.record, f.record.rankWorkspace), clean);
  f.record.positions[3][0] = inf;  // so is pair (0, 3), which has one
  EXPECT_TRUE(std::isnan(fit.Stress(f.record, f.record.rankWorkspace)));
  std::vector<double> goodness(4);
  const auto figures = fit.Final(f.record, goodness.data(), Lent(f.record));
  EXPECT_TRUE(std::isnan(figures.stress) && std::isnan(figures.rho));
}

// Stress measures the distances itself, with the arithmetic of
// CalculateEmbeddedRanks on either of its paths: the stress of the distances
// that CalculateEmbeddedRanks leaves must come out, with fits close to
// perfect (many blocks) and far from it, with and without tied inputs.
TEST(MonotoneFit, StressOfTheMeasuredDistances) {
  struct Case {
    uint32_t n, dims;
    double noise;     // spread of the inputs around the distances; < 0: random
    uint32_t levels;  // inputs rounded to this many levels (0: not rounded)
    bool missing;     // one coordinate missing: the general path in the plane
    uint64_t seed;
  };
  const Case cases[] = {
      {300, 2, 0.01, 0, false, 1},  {300, 2, 0.2, 0, false, 2}, {300, 2, -1, 0, false, 3},
      {300, 2, 0.05, 12, false, 4}, {200, 2, 0.05, 0, true, 5}, {200, 3, 0.02, 0, false, 6},
      {200, 1, 0.1, 20, false, 7},  {7, 2, 0.3, 0, false, 8},   {3, 2, 0.3, 0, false, 9},
      {400, 2, 0.0, 0, false, 10},  // the distances themselves: an exact fit, stress 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << c.seed);
    Draw draw{c.seed};
    std::vector<std::vector<double>> at(c.n, std::vector<double>(c.dims));
    for (auto& p : at) {
      for (double& v : p) v = draw.Uniform() - 0.5;
    }
    if (c.missing) at[1][0] = NA;
    std::vector<double> input(PairCount(c.n));
    for (uint32_t i = 0; i < c.n; ++i) {
      for (uint32_t j = i + 1; j < c.n; ++j) {
        double s = 0;
        for (uint32_t d = 0; d < c.dims; ++d) {
          const double gap = at[i][d] - at[j][d];
          if (!std::isnan(gap)) s += gap * gap;
        }
        double v =
            c.noise < 0 ? draw.Uniform() : std::sqrt(s) * (1 + c.noise * (draw.Uniform() - 0.5));
        if (c.levels > 0) v = std::round(v * c.levels);
        input[remap(c.n, i, j)] = v;
      }
    }
    Fixture f(c.n, c.dims, input, at);
    const ReferenceFit ref = Reference(input, f.Distances(), c.n);
    const MonotoneFit fit(f.record);
    const double stress = fit.Stress(f.record, f.record.rankWorkspace);
    EXPECT_NEAR(stress, ref.stress, 1e-12 * ref.stress);
    if (c.noise == 0.0) EXPECT_EQ(stress, 0.0);
    // The polish's first stress and the final figures' are the same bits;
    // the polish leaves its distances in embeddedDistances, in its own
    // order: they are those of CalculateEmbeddedRanks, bit for bit.
    std::vector<double> measured = f.Distances(), trace;
    Polish(fit, f.record, Lent(f.record), 0, 0.0, kWindow, nullptr, &trace);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(std::memcmp(&trace[0], &stress, sizeof stress), 0);
    std::vector<double> polished = f.Distances();
    const auto bits = [](std::vector<double>& v) {
      std::vector<uint64_t> b(v.size());
      std::memcpy(b.data(), v.data(), 8 * v.size());
      std::sort(b.begin(), b.end());
      return b;
    };
    EXPECT_TRUE(bits(measured) == bits(polished));
    std::vector<double> goodness(c.n);
    const double last = fit.Final(f.record, goodness.data(), Lent(f.record)).stress;
    EXPECT_EQ(std::memcmp(&last, &stress, sizeof stress), 0);
  }
}

TEST(MonotoneFit, FromMeasuredData) {
  // Integer data gives many tied Euclidean dissimilarities.
  const uint32_t n = 50, m = 3;
  std::vector<double> data(n * m);
  Draw draw{5};
  for (double& v : data) v = draw.Below(4);
  nMDS record(n, m, data.data(), 2, 0, 3, 1);
  record.Initialize();
  record.InitData();
  record.CalculateEmbeddedRanks();
  const MonotoneFit fit(record);
  const std::vector<double> input(record.inputDistances, record.inputDistances + PairCount(n));
  const std::vector<double> distance(record.embeddedDistances,
                                     record.embeddedDistances + PairCount(n));
  const ReferenceFit ref = Reference(input, distance, n);
  EXPECT_EQ(fit.tieRuns, ref.tieRuns);
  EXPECT_GT(fit.tieRuns.size(), 2u);
  EXPECT_NEAR(fit.Stress(record, record.rankWorkspace), ref.stress, 1e-12 * ref.stress);
}

// `v` rounded to `digits` significant digits through its decimal text, a
// rounding of its own beside the library's.
double Printed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, v);
  return std::strtod(text, nullptr);
}

// Values equal to 12 significant digits tie in the fit, its stress, rho and
// polish; with 0 digits only equal values do. The inputs are a few levels
// with noise in their last bits, as arithmetic leaves it, of both signs, at
// a power of ten and two levels apart only in their 12th digit.
TEST(MonotoneFit, TiesToTwelveDigits) {
  const uint32_t n = 40;
  Draw draw{31};
  const double levels[] = {1.0 / 7, 2.0 / 7, -0.3, 10.0, 1.00000000001, 1.00000000002, 5e-9};
  std::vector<double> input(PairCount(n));
  for (double& v : input) {
    const double level = levels[draw.Below(7)];
    const int ulps = static_cast<int>(draw.Below(9)) - 4;
    v = level * (1.0 + ulps * 1.1102230246251565e-16);
    if (draw.Uniform() < 0.05) v = NA;
  }
  std::vector<std::vector<double>> at(n, std::vector<double>(2));
  for (auto& p : at) {
    for (double& c : p) c = draw.Uniform();
  }
  for (uint32_t digits : {12u, 0u}) {
    SCOPED_TRACE(testing::Message() << "digits " << digits);
    Fixture f(n, 2, input, at);
    std::vector<double> seen = input;
    if (digits > 0) {
      for (double& v : seen) v = std::isnan(v) ? v : Printed(v, static_cast<int>(digits));
    }
    const ReferenceFit ref = Reference(seen, f.Distances(), n);
    const MonotoneFit fit(f.record, digits);
    EXPECT_EQ(fit.tieRuns, ref.tieRuns);
    // Twelve digits leave the seven levels; exact ties many more runs.
    EXPECT_EQ(fit.tieRuns.size() == 14u, digits == 12u);
    EXPECT_NEAR(fit.Stress(f.record, f.record.rankWorkspace), ref.stress, 1e-12 * ref.stress);
    std::vector<double> goodness(n);
    const MonotoneFit::Figures figures = fit.Final(f.record, goodness.data(), Lent(f.record));
    EXPECT_NEAR(figures.rho, ref.rho, 1e-12);
    // The polish fits to the same ties: its first stress is the fit's.
    std::vector<double> trace;
    Polish(fit, f.record, Lent(f.record), 0, 0.0, kWindow, nullptr, &trace);
    EXPECT_EQ(trace[0], figures.stress);
  }
}

// ---- Polish ----

// Says go on `allowed` times, then stop.
class Countdown : public Monitor {
 public:
  explicit Countdown(int allowed) : allowed_(allowed) {}
  bool Proceed() override {
    ++asked;
    return asked <= allowed_;
  }
  int asked = 0;

 private:
  int allowed_;
};

// Points whose dissimilarities are their distances (rounded to `step`, for
// ties, where it is not 0), started from a noisy copy of themselves; a share
// of the pairs may lack a dissimilarity.
struct Noisy {
  Noisy(uint32_t n, uint32_t dims, double noise, double missing, uint64_t seed, double step = 0)
      : draw{seed}, truth(n, std::vector<double>(dims)) {
    for (auto& p : truth) {
      for (double& c : p) c = draw.Uniform();
    }
    std::vector<double> input(PairCount(n));
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = i + 1; j < n; ++j) {
        double s = 0;
        for (uint32_t d = 0; d < dims; ++d)
          s += (truth[i][d] - truth[j][d]) * (truth[i][d] - truth[j][d]);
        const double d = step > 0 ? std::round(std::sqrt(s) / step) * step : std::sqrt(s);
        input[remap(n, i, j)] = draw.Uniform() < missing ? NA : d;
      }
    }
    std::vector<std::vector<double>> start = truth;
    for (auto& p : start) {
      for (double& c : p) c += noise * (draw.Uniform() - 0.5);
    }
    fixture = std::make_unique<Fixture>(n, dims, input, start);
  }
  Draw draw;
  std::vector<std::vector<double>> truth;
  std::unique_ptr<Fixture> fixture;
};

TEST(Polish, LowersTheStressAndKeepsTheBest) {
  for (double missing : {0.0, 0.3}) {
    for (uint32_t dims : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "dims " << dims << " missing " << missing);
      // Ties in the input where the third dimension is used.
      Noisy noisy(40, dims, 0.8, missing, 17 + dims, dims == 3 ? 0.1 : 0.0);
      nMDS& r = noisy.fixture->record;
      const MonotoneFit fit(r);
      const double start = fit.Stress(r, r.rankWorkspace);
      std::vector<double> trace;
      const uint32_t steps = Polish(fit, r, Lent(r), 200, 1e-9, kWindow, nullptr, &trace);
      ASSERT_EQ(trace.size(), steps + 1u);
      EXPECT_GT(steps, 0u);
      EXPECT_EQ(trace[0], start);
      const double least = *std::min_element(trace.begin(), trace.end());
      EXPECT_LT(least, 0.5 * start);
      // The positions left behind are the configuration of the least stress.
      r.CalculateEmbeddedRanks();
      EXPECT_EQ(fit.Stress(r, r.rankWorkspace), least);
    }
  }
}

TEST(Polish, Stops) {
  Noisy noisy(30, 2, 0.5, 0.1, 3);
  nMDS& r = noisy.fixture->record;
  const MonotoneFit fit(r);
  const auto start = r.positions;
  std::vector<double> trace;
  // After maxSteps.
  EXPECT_EQ(Polish(fit, r, Lent(r), 3, 0.0, kWindow, nullptr, &trace), 3u);
  EXPECT_EQ(trace.size(), 4u);
  // When the monitor says so, asked once before each step.
  for (int allowed : {0, 2}) {
    r.positions = start;
    Countdown monitor(allowed);
    trace.clear();
    EXPECT_EQ(Polish(fit, r, Lent(r), 50, 0.0, kWindow, &monitor, &trace),
              static_cast<uint32_t>(allowed));
    EXPECT_EQ(monitor.asked, allowed + 1);
    if (allowed == 0) EXPECT_EQ(r.positions, start);
  }
  // When the least stress of the last `window` steps gains less than the
  // tolerance.
  for (uint32_t window : {kWindow, 4u}) {
    r.positions = start;
    EXPECT_EQ(Polish(fit, r, Lent(r), 50, 1.0, window, nullptr, nullptr), window);
  }
  // A step that does not lower the least stress restarts the momentum: from
  // the configuration of least stress, whose stress is the next, to the bit;
  // above 1000 points, after an overshoot of 0.1 % or less, where it is, so
  // that the next step, the plain relaxed transform, lowers the stress again.
  struct Case {
    uint32_t n;
    double noise, missing;
    uint64_t seed;
    double step;
  };
  for (const Case& c : {Case{30, 0.5, 0.1, 3, 0.0}, Case{1001, 0.3, 0.2, 4, 0.1}}) {
    const uint32_t n = c.n;
    SCOPED_TRACE(testing::Message() << n << " points");
    Noisy many(n, 2, c.noise, c.missing, c.seed, c.step);
    nMDS& m = many.fixture->record;
    const MonotoneFit fitted(m);
    int restarts = 0, back = 0;
    for (const auto& from : {many.fixture->record.positions, many.truth}) {
      m.positions = from;
      trace.clear();
      const uint32_t steps = Polish(fitted, m, Lent(m), 300, 0.0, kWindow, nullptr, &trace);
      ASSERT_EQ(trace.size(), steps + 1u);
      double least = trace[0];
      for (size_t s = 1; s + 1 < trace.size(); ++s) {
        if (!(trace[s] < least)) {
          ++restarts;
          if (n > 1000 && trace[s] <= least + 1e-3 * least) {
            EXPECT_LT(trace[s + 1], trace[s]) << "after step " << s;
          } else {
            EXPECT_EQ(trace[s + 1], least) << "after step " << s;
            ++back;
            ++s;
          }
        } else {
          least = trace[s];
        }
      }
    }
    EXPECT_GT(back, 0);
    if (n > 1000) EXPECT_GT(restarts, back);
  }
  // Near an exact fit the tolerance counts as absolute, times 1e-3: the
  // polish stops once the stress gains less than that, not after hundreds
  // of steps of relative gains in rounding noise. The dissimilarities are
  // 1 - r of Harman's eight physical measurements (R's Harman23.cor), which
  // fit in the plane.
  const std::vector<double> harman = {0.154, 0.195, 0.141, 0.527, 0.602, 0.699, 0.618,
                                      0.119, 0.174, 0.624, 0.674, 0.723, 0.585, 0.199,
                                      0.620, 0.681, 0.763, 0.655, 0.564, 0.671, 0.673,
                                      0.635, 0.238, 0.270, 0.371, 0.417, 0.423, 0.461};
  Draw draw{3};
  std::vector<std::vector<double>> drawn(8, std::vector<double>(2));
  for (auto& p : drawn) p = {draw.Uniform(), draw.Uniform()};
  Fixture close(8, 2, harman, drawn);
  const MonotoneFit near(close.record);
  trace.clear();
  const uint32_t few =
      Polish(near, close.record, Lent(close.record), 500, 1e-4, kWindow, nullptr, &trace);
  EXPECT_LT(*std::min_element(trace.begin(), trace.end()), 1e-6);
  EXPECT_LT(few, 150u);  // 247 with a relative tolerance all the way down
  // A configuration that cannot improve stays.
  Fixture line(4, 1, {1, 2, 3, 1, 2, 1}, {{0}, {1}, {2}, {3}});
  const MonotoneFit exact(line.record);
  trace.clear();
  EXPECT_EQ(Polish(exact, line.record, Lent(line.record), 10, 0.0, kWindow, nullptr, &trace), 0u);
  EXPECT_EQ(trace, std::vector<double>{0.0});
  EXPECT_EQ(line.record.positions, (std::vector<std::vector<double>>{{0}, {1}, {2}, {3}}));
}

TEST(MonotoneFit, SameBitsTwice) {
  const auto run = []() {
    Noisy noisy(35, 2, 0.6, 0.2, 9);
    nMDS& r = noisy.fixture->record;
    const MonotoneFit fit(r);
    std::vector<double> out = {fit.Stress(r, r.rankWorkspace)};
    Polish(fit, r, Lent(r), 30, 1e-12, kWindow, nullptr, &out);
    std::vector<double> goodness(35);
    const auto figures = fit.Final(r, goodness.data(), Lent(r));
    out.push_back(figures.stress);
    out.push_back(figures.rho);
    out.insert(out.end(), goodness.begin(), goodness.end());
    for (const auto& p : r.positions) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<double> a = run(), b = run();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), 8 * a.size()), 0);
}

}  // namespace

namespace {

// ---- A large run of tied values at the top, split rather than sorted. ----

// Tied pairs at the top value 1, as in community data where many pairs of
// objects share nothing: which pairs tie, and where they lie in the map,
// decides how much of the run can pool with the blocks below it.
enum class Top { kFarthest, kNearest, kEvery };
struct TopCase {
  uint32_t n;
  double share;    // the share of pairs tied at the top
  double missing;  // the share of pairs without a number
  Top which;
  uint64_t seed;
};

// Inputs that follow the points' distances with noise, the chosen share of
// them tied at 1 (the farthest pairs, the nearest ones, or all).
std::vector<double> TopInputs(const TopCase& s, const std::vector<std::vector<double>>& at,
                              Draw& draw) {
  const uint32_t pairs = PairCount(s.n);
  std::vector<double> distance(pairs), input(pairs);
  for (uint32_t i = 0; i < s.n; ++i) {
    for (uint32_t j = i + 1; j < s.n; ++j) {
      const double dx = at[i][0] - at[j][0], dy = at[i][1] - at[j][1];
      distance[remap(s.n, i, j)] = std::sqrt(dx * dx + dy * dy);
    }
  }
  std::vector<double> sorted = distance;
  std::sort(sorted.begin(), sorted.end());
  const size_t tied = static_cast<size_t>(s.share * pairs);
  const double far = sorted[pairs - std::min<size_t>(tied, pairs)];
  const double near = sorted[std::min<size_t>(tied, pairs - 1)];
  for (uint32_t k = 0; k < pairs; ++k) {
    const double noisy = 0.9 * distance[k] / sorted.back() * (0.8 + 0.4 * draw.Uniform());
    const bool top = s.which == Top::kEvery ||
                     (s.which == Top::kFarthest ? distance[k] >= far : distance[k] < near);
    input[k] = draw.Uniform() < s.missing ? NA : top ? 1.0 : std::min(noisy, 0.999);
  }
  return input;
}

std::vector<std::vector<double>> Scatter(uint32_t n, Draw& draw, double jitter,
                                         const std::vector<std::vector<double>>* around) {
  std::vector<std::vector<double>> at(n, std::vector<double>(2));
  for (uint32_t p = 0; p < n; ++p) {
    for (int c = 0; c < 2; ++c) {
      at[p][c] =
          around == nullptr ? draw.Uniform() : (*around)[p][c] + jitter * (draw.Uniform() - 0.5);
    }
  }
  return at;
}

// Over 2^16 tied pairs at the top: the run is split at the last block's
// mean below it. The nearest pairs tied leave most of the run below that
// mean (more than Stress's workspace can split: it sorts the values as
// before); every pair tied leaves nothing below it.
const TopCase kTopCases[] = {
    {520, 0.55, 0.0, Top::kFarthest, 31},
    {545, 0.48, 0.03, Top::kFarthest, 32},
    {460, 0.7, 0.0, Top::kNearest, 33},
    {370, 1.0, 0.0, Top::kEvery, 34},
};

struct Refitted {
  double stress;
  Pooled pooled;
  std::vector<double> distances, sums;
};
Refitted RefitOf(const MonotoneFit& fit, const nMDS& r) {
  const size_t pairs = PairCount(r.numPoints);
  Refitted out{NA, Pooled{0, 0.0, 0.0}, std::vector<double>(pairs), std::vector<double>(2 * pairs)};
  out.stress = fit.Refit(Flatten(r.positions, r.dimensions), r.dimensions, out.distances.data(),
                         out.sums.data(), out.pooled, r.pool);
  return out;
}

TEST(MonotoneFit, SplitTopRunMatchesTheReference) {
  for (const TopCase& s : kTopCases) {
    SCOPED_TRACE(testing::Message() << "n " << s.n << " seed " << s.seed);
    Draw draw{s.seed};
    const auto truth = Scatter(s.n, draw, 0.0, nullptr);
    const std::vector<double> input = TopInputs(s, truth, draw);
    // The map is the truth moved a little, so that some tied pairs fall
    // below the blocks under the run and pool with them.
    Fixture f(s.n, 2, input, Scatter(s.n, draw, 0.05, &truth));
    const ReferenceFit ref = Reference(input, f.Distances(), s.n);
    const MonotoneFit fit(f.record);
    ASSERT_GE(ref.tieRuns.back() - ref.tieRuns[ref.tieRuns.size() - 2], 1u << 16);
    EXPECT_NEAR(fit.Stress(f.record, f.record.rankWorkspace), ref.stress, 1e-12 * ref.stress);
    const Refitted refit = RefitOf(fit, f.record);
    EXPECT_NEAR(refit.stress, ref.stress, 1e-12 * ref.stress);
    // The blocks: the split run's pairs above the pooled head alone.
    double fitted = 0.0;
    size_t r = 0;
    for (size_t b = 0; b < refit.pooled.blocks; ++b) {
      const size_t size = static_cast<size_t>(refit.sums[PairCount(s.n) + b]);
      for (size_t e = r + size; r < e; ++r) {
        const double mean = refit.sums[b] / size;
        fitted += (refit.distances[r] - mean) * (refit.distances[r] - mean);
        const uint32_t pair = fit.Order()[r];
        ASSERT_NEAR(mean, ref.fitted[remap(s.n, PairFirst(pair), PairSecond(pair))], 1e-12);
      }
    }
    EXPECT_EQ(r, ref.usable);
    EXPECT_NEAR(std::sqrt(fitted / refit.pooled.squares), ref.stress, 1e-12 * ref.stress);
    std::vector<double> goodness(s.n);
    const MonotoneFit::Figures figures = fit.Final(f.record, goodness.data(), Lent(f.record));
    EXPECT_NEAR(figures.stress, ref.stress, 1e-12 * ref.stress);
    for (uint32_t p = 0; p < s.n; ++p) EXPECT_NEAR(goodness[p], ref.goodness[p], 1e-12);
  }
}

// The split keeps no trace of the calls before it: after a polish has moved
// the map, a fresh fit of the same map gives the same bits, and so does
// one on four threads.
TEST(MonotoneFit, SplitTopRunAsAFreshFit) {
  const TopCase s = kTopCases[1];
  Draw draw{s.seed};
  const auto truth = Scatter(s.n, draw, 0.0, nullptr);
  Fixture f(s.n, 2, TopInputs(s, truth, draw), Scatter(s.n, draw, 0.2, &truth));
  const MonotoneFit used(f.record);
  EXPECT_TRUE(std::isfinite(used.Stress(f.record, f.record.rankWorkspace)));
  Polish(used, f.record, Lent(f.record), 15, 0.0, kWindow, nullptr, nullptr);
  const Refitted before = RefitOf(used, f.record);
  const MonotoneFit fresh(f.record);
  const Refitted after = RefitOf(fresh, f.record);
  Pool pool(4);
  f.record.pool = &pool;
  const MonotoneFit threaded(f.record);
  const Refitted four = RefitOf(threaded, f.record);
  f.record.pool = nullptr;
  for (const Refitted* other : {&after, &four}) {
    EXPECT_EQ(std::memcmp(&before.stress, &other->stress, sizeof(double)), 0);
    EXPECT_EQ(before.pooled.blocks, other->pooled.blocks);
    EXPECT_EQ(before.distances, other->distances);
    const size_t pairs = before.distances.size(), blocks = before.pooled.blocks;
    for (const size_t from : {size_t{0}, pairs}) {
      EXPECT_TRUE(std::equal(before.sums.begin() + from, before.sums.begin() + from + blocks,
                             other->sums.begin() + from));
    }
  }
  EXPECT_EQ(used.Order(), fresh.Order());
  EXPECT_EQ(used.Order(), threaded.Order());
}

}  // namespace

namespace {

// ---- The split and the stretch sort against plain sorts. ----

// What a split must leave: the values below `bound` by value, then pair;
// the rest by pair; and the least of the rest.
struct Split {
  std::vector<double> d;
  std::vector<uint32_t> pairs;
  double least;
};
Split PlainSplit(const std::vector<double>& truth, std::vector<uint32_t> pairs, double bound) {
  std::sort(pairs.begin(), pairs.end(), [&](uint32_t a, uint32_t b) {
    const bool lowA = truth[a] < bound, lowB = truth[b] < bound;
    if (lowA != lowB) return lowA;
    if (lowA && truth[a] != truth[b]) return truth[a] < truth[b];
    return a < b;
  });
  Split out{{}, pairs, std::numeric_limits<double>::infinity()};
  for (uint32_t p : pairs) {
    out.d.push_back(truth[p]);
    if (!(truth[p] < bound)) out.least = std::min(out.least, truth[p]);
  }
  return out;
}

// Splits one run of `count` entries (pair p's value truth[p]) twice: first
// fresh at `first`, then after every value moved at `second`, each time
// measured beforehand or as the split walks, and checks both against the
// plain split. The second split sees the first's layout, so the entries
// that cross the bound between them, either way, take the new paths.
TEST(SplitTieRun, TwiceAsAPlainSplit) {
  struct Case {
    size_t count;
    double first, second;  // the bounds, as shares of the values' range
    double moved;          // how far each value moves between the splits
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {5000, 0.1, 0.1, 0.0},    // nothing crosses
      {5000, 0.1, 0.12, 0.01},  // a few cross, mostly down
      {5000, 0.3, 0.25, 0.05},  // many cross both ways
      {5000, inf, -inf, 0.0},   // every entry below goes above
      {5000, -inf, inf, 0.0},   // every entry above goes below
      {7, 0.5, 0.4, 0.1},       // shorter than one stretch
      {1, 0.5, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    for (bool measured : {true, false}) {
      SCOPED_TRACE(testing::Message() << "count " << c.count << " first " << c.first << " second "
                                      << c.second << (measured ? " measured" : " at the split"));
      Draw draw{c.count + 17};
      std::vector<double> truth(c.count);
      for (double& v : truth) v = draw.Uniform();
      std::vector<uint32_t> pairs(c.count);
      std::iota(pairs.begin(), pairs.end(), 0u);
      // Shuffled, as a run whose pairs were never split starts.
      for (size_t k = c.count; k > 1; --k) std::swap(pairs[k - 1], pairs[draw.Below(k)]);
      std::vector<double> d(c.count, NA);
      std::vector<unsigned char> scratch(16 * c.count);
      size_t head = c.count;
      for (int turn = 0; turn < 2; ++turn) {
        const double bound = turn == 0 ? c.first : c.second;
        if (turn == 1) {
          for (double& v : truth) v += c.moved * (draw.Uniform() - 0.5);
        }
        const Split plain = PlainSplit(truth, pairs, bound);
        std::fill(d.begin(), d.end(), NA);
        const std::function<void(size_t, size_t)> fill = [&](size_t from, size_t to) {
          for (size_t r = from; r < to; ++r) d[r] = truth[pairs[r]];
        };
        if (measured) fill(0, c.count);
        double least = NA;
        head = SplitTieRun(d.data(), pairs.data(), c.count, head, bound, scratch.data(), c.count,
                           &least, measured ? nullptr : &fill);
        ASSERT_EQ(pairs, plain.pairs);
        EXPECT_EQ(d, plain.d);
        EXPECT_EQ(least, plain.least);
        EXPECT_EQ(head, static_cast<size_t>(std::count_if(truth.begin(), truth.end(),
                                                          [&](double v) { return v < bound; })));
      }
    }
  }
}

// Short of room, the split says so and leaves the run as it was, measured.
// The run is in pair order, as the rest of a last split that took nothing.
TEST(SplitTieRun, WithoutRoomLeavesTheRun) {
  std::vector<double> truth = {0.5, 0.1, 0.4, 0.2, 0.3, 0.9};
  std::vector<uint32_t> pairs = {0, 1, 2, 3, 4, 5};
  std::vector<double> d(6, NA);
  std::vector<unsigned char> scratch(16 * 2);
  const std::function<void(size_t, size_t)> fill = [&](size_t from, size_t to) {
    for (size_t r = from; r < to; ++r) d[r] = truth[pairs[r]];
  };
  double least = NA;
  EXPECT_EQ(SplitTieRun(d.data(), pairs.data(), 6, 0, 0.45, scratch.data(), 2, &least, &fill),
            kNoRoom);
  EXPECT_EQ(d, truth);
  EXPECT_EQ(pairs, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // With room for the four below the bound it splits.
  std::vector<unsigned char> four(16 * 4);
  EXPECT_EQ(SplitTieRun(d.data(), pairs.data(), 6, 0, 0.45, four.data(), 4, &least, &fill), 4u);
  EXPECT_EQ(pairs, (std::vector<uint32_t>{1, 3, 4, 2, 0, 5}));
  EXPECT_EQ(least, 0.5);
}

// The stretch sort gives each run its order by value, then pair, for runs that cross
// the stretches' usual ends, none at all, and values left after the last
// run; where a fill fails it says so.
TEST(FillSortTieRuns, AsSortTieRuns) {
  struct Case {
    size_t end;
    std::vector<uint32_t> runs;
  };
  const Case cases[] = {
      {100000, {10, 40000, 40000, 40002, 65530, 65540, 70000, 99000}},
      {70000, {}},
      {50, {0, 50}},
      {40000, {5, 9, 32760, 32790}},
      {0, {}},
  };
  Pool pool(3);
  for (const Case& c : cases) {
    for (Pool* on : {static_cast<Pool*>(nullptr), &pool}) {
      SCOPED_TRACE(testing::Message() << "end " << c.end << (on ? " on a pool" : " alone"));
      Draw draw{c.end + 5};
      std::vector<double> truth(c.end);
      for (double& v : truth) v = std::floor(draw.Uniform() * 1000.0);  // with ties
      std::vector<uint32_t> pairs(c.end), plainPairs;
      for (uint32_t k = 0; k < c.end; ++k) pairs[k] = draw.Below(1u << 30);
      plainPairs = pairs;
      std::vector<double> d(c.end, NA), plain(c.end);
      for (size_t r = 0; r < c.end; ++r) plain[r] = truth[r];
      std::vector<unsigned char> scratch(16 * c.end + 16);
      for (size_t q = 0; q + 1 < c.runs.size(); q += 2) {
        std::vector<std::pair<double, uint32_t>> run;
        for (uint32_t r = c.runs[q]; r < c.runs[q + 1]; ++r)
          run.emplace_back(plain[r], plainPairs[r]);
        std::sort(run.begin(), run.end());
        for (uint32_t r = c.runs[q]; r < c.runs[q + 1]; ++r) {
          plain[r] = run[r - c.runs[q]].first;
          plainPairs[r] = run[r - c.runs[q]].second;
        }
      }
      std::vector<size_t> filled(c.end, 0);
      const std::function<bool(size_t, size_t)> fill = [&](size_t from, size_t to) {
        for (size_t r = from; r < to; ++r) {
          d[r] = truth[r];
          ++filled[r];
        }
        return true;
      };
      EXPECT_TRUE(FillSortTieRuns(c.runs, c.end, d.data(), pairs.data(), scratch.data(), on, fill));
      EXPECT_EQ(filled, std::vector<size_t>(c.end, 1));
      EXPECT_EQ(d, plain);
      EXPECT_EQ(pairs, plainPairs);
      if (c.end > 0) {
        const std::function<bool(size_t, size_t)> fails = [](size_t, size_t) { return false; };
        EXPECT_FALSE(
            FillSortTieRuns(c.runs, c.end, d.data(), pairs.data(), scratch.data(), on, fails));
      }
    }
  }
}

// The polish's fit leaves the split run's single pairs unwritten: the blocks
// before them are Refit's own, and the rest are the distances, one a block.
TEST(MonotoneFit, RefitLeavesTheSinglePairs) {
  for (const TopCase& s : {kTopCases[0], kTopCases[3]}) {
    SCOPED_TRACE(testing::Message() << "n " << s.n);
    Draw draw{s.seed};
    const auto truth = Scatter(s.n, draw, 0.0, nullptr);
    Fixture f(s.n, 2, TopInputs(s, truth, draw), Scatter(s.n, draw, 0.05, &truth));
    const MonotoneFit fit(f.record);
    const Refitted whole = RefitOf(fit, f.record);
    const size_t pairs = PairCount(s.n);
    Refitted part{NA, Pooled{0, 0.0, 0.0}, std::vector<double>(pairs),
                  std::vector<double>(2 * pairs)};
    size_t alone = 0;
    part.stress = fit.Refit(Flatten(f.record.positions, 2), 2, part.distances.data(),
                            part.sums.data(), part.pooled, nullptr, &alone);
    EXPECT_EQ(std::memcmp(&part.stress, &whole.stress, sizeof(double)), 0);
    EXPECT_EQ(part.pooled.blocks, whole.pooled.blocks);
    EXPECT_EQ(std::memcmp(&part.pooled.squares, &whole.pooled.squares, sizeof(double)), 0);
    EXPECT_EQ(part.distances, whole.distances);
    ASSERT_LE(alone, whole.pooled.blocks);
    const size_t lone = fit.usable - (whole.pooled.blocks - alone);
    for (size_t b = 0; b < whole.pooled.blocks; ++b) {
      const bool single = b >= alone;
      ASSERT_EQ(single ? part.distances[b - alone + lone] : part.sums[b], whole.sums[b]) << b;
      ASSERT_EQ(single ? 1.0 : part.sums[pairs + b], whole.sums[pairs + b]) << b;
    }
    if (s.which == Top::kFarthest) EXPECT_LT(alone, whole.pooled.blocks);
  }
}

}  // namespace

namespace {

// ---- The fit's set-up against a plain reconstruction. ----

struct FitSetUp {
  uint32_t usable = 0;
  std::vector<uint32_t> order, tieRuns;
};

// The pairs by input rank, the runs of values that tie with their neighbour
// in that order, and a top run of 2^16 pairs or more in pair order.
FitSetUp PlainSetUp(const nMDS& record, uint32_t digits) {
  const uint32_t n = record.numPoints, pairs = PairCount(n);
  FitSetUp out;
  out.order.resize(pairs);
  std::vector<double> value(pairs);
  for (uint32_t i = 0, k = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j, ++k) {
      out.order[record.inputRanks[k]] = PackPair(i, j);
      value[record.inputRanks[k]] = record.inputDistances[k];
      out.usable += std::isnan(record.inputDistances[k]) ? 0u : 1u;
    }
  }
  const TieRule rule(digits);
  for (uint32_t from = 0; from < out.usable;) {
    uint32_t to = from + 1;
    while (to < out.usable && rule.Tied(value[to - 1], value[to])) ++to;
    if (to - from >= 2) {
      out.tieRuns.push_back(from);
      out.tieRuns.push_back(to);
    }
    from = to;
  }
  if (!out.tieRuns.empty() && out.tieRuns.back() == out.usable &&
      out.usable - out.tieRuns[out.tieRuns.size() - 2] >= (1u << 16)) {
    std::sort(out.order.begin() + out.tieRuns[out.tieRuns.size() - 2],
              out.order.begin() + out.usable);
  }
  return out;
}

// Sizes from one pair to enough for several buckets of ranks, several
// streams of them on a pool and several pieces on one thread; values all
// distinct (a run ends at every bucket border), of a few levels (runs
// across whole buckets), with noise in the last bits that twelve digits
// tie, and a top run large enough to be split.
TEST(MonotoneFit, SetUpAsAPlainReconstruction) {
  struct Case {
    uint32_t n, levels;
    double missing, top;
    uint32_t digits;
    uint64_t seed;
  };
  const Case cases[] = {
      {2, 0, 0.0, 0.0, 0, 41},   {92, 0, 0.0, 0.0, 0, 42},        {600, 0, 0.02, 0.0, 0, 43},
      {600, 3, 0.1, 0.0, 0, 44}, {700, 50, 0.0, 0.5, 12, 45},     {700, 50, 0.0, 0.5, 0, 45},
      {300, 1, 0.3, 0.0, 0, 46}, {2050, 1000, 0.01, 0.1, 12, 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " seed " << c.seed << " digits " << c.digits);
    Draw draw{c.seed};
    std::vector<double> input(PairCount(c.n));
    for (double& v : input) {
      if (draw.Uniform() < c.missing) {
        v = NA;
      } else if (draw.Uniform() < c.top) {
        v = 2.0;
      } else {
        const double level = c.levels == 0 ? draw.Uniform() : (1.0 + draw.Below(c.levels)) / 1024;
        v = level * (1.0 + (static_cast<int>(draw.Below(5)) - 2) * 1.1102230246251565e-16);
      }
    }
    Fixture f(c.n, 2, input, std::vector<std::vector<double>>(c.n, std::vector<double>(2, 0.0)));
    const FitSetUp plain = PlainSetUp(f.record, c.digits);
    Pool pool(3);
    for (Pool* on : {static_cast<Pool*>(nullptr), &pool}) {
      f.record.pool = on;
      const MonotoneFit fit(f.record, c.digits);
      EXPECT_EQ(fit.usable, plain.usable);
      EXPECT_EQ(fit.tieRuns, plain.tieRuns);
      EXPECT_TRUE(fit.Order() == plain.order);
    }
    f.record.pool = nullptr;
  }
}

}  // namespace
