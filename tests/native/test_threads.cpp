// Runs on a pool of threads: the same bits as on one thread at every count
// (1, 2, 3 and 8, whatever the machine's cores), the pool's own promises,
// and the checkpoints that let a long phase stop.
#include "engine/nmds.h"
#include "engine/run.h"
#include "toolkit/pool.h"
#include "defaults.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const uint32_t kCounts[] = {2, 3, 8};

// Comparing bytes is stricter than == in one way and looser in another: 0.0 and -0.0 differ, while
// a NaN matches a NaN of the same bits. Results that hold NaN can therefore be compared too.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// ---- The pool ----

TEST(Pool, EveryTaskOnceAndErrorsOnTheCallingThread) {
  for (uint32_t threads : kCounts) {
    Pool pool(threads);
    std::vector<std::atomic<int>> seen(1000);
    for (auto& s : seen) s = 0;
    std::atomic<bool> outOfRange{false};
    EXPECT_TRUE(ParallelFor(&pool, seen.size(), [&](size_t t, uint32_t w) {
      // The tasks run on several threads, so they only note a bad worker index in an atomic flag;
      // the flag is checked on the calling thread after the run.
      if (w >= pool.Workers()) outOfRange = true;
      ++seen[t];
    }));
    for (auto& s : seen) EXPECT_EQ(s.load(), 1);
    EXPECT_FALSE(outOfRange.load());
    // Whichever worker takes task 37, its exception has to come out of ParallelFor on the calling
    // thread, where EXPECT_THROW can catch it.
    EXPECT_THROW(ParallelFor(&pool, 100,
                             [](size_t t, uint32_t) {
                               if (t == 37) throw std::runtime_error("task 37");
                             }),
                 std::runtime_error);
    // The pool serves the next run after a failed one.
    std::atomic<size_t> sum{0};
    ParallelFor(&pool, 100, [&](size_t t, uint32_t) { sum += t; });
    EXPECT_EQ(sum.load(), 4950u);
  }
}

// Answers yes until the given call and no from then on: StopAt(1) refuses the first question,
// StopAt(2) allows one and refuses the second. The count in asked lets a test check that nobody
// asks again after the refusal.
class StopAt : public Monitor {
 public:
  explicit StopAt(int call) : left_(call) {}
  bool Proceed() override {
    ++asked;
    return --left_ > 0;
  }
  int asked = 0;

 private:
  int left_;
};

TEST(Pool, ACheckpointThatSaysStopEndsTheRun) {
  for (uint32_t threads : {1u, 3u}) {
    Pool pool(threads);
    StopAt stop(1);
    std::atomic<size_t> ran{0};
    EXPECT_FALSE(ParallelFor(
        &pool, 100000, [&](size_t, uint32_t) { ++ran; }, &stop));
    EXPECT_EQ(stop.asked, 1);
    // Some tasks may have run before the refusal took effect, so the test asks for fewer than all
    // of them rather than for none.
    EXPECT_LT(ran.load(), 100000u);
  }
}

// ---- Kernels on a pool against one thread ----

TEST(Threads, RankingGivesTheSerialRanks) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(-1, 1);
  // The expected ranks come from RankWith itself without a pool, from the same warm start. Each
  // input is built to push the ranking towards a different path: distinct values, a single tie, a
  // NaN, one far value, and all values equal.
  const uint32_t count = 90000;
  struct Case {
    const char* name;
    std::vector<double> values;
  };
  std::vector<Case> cases;
  std::vector<double> v(count);
  for (double& x : v) x = u(gen);
  cases.push_back({"distinct", v});
  std::vector<double> tied = v;
  tied[70000] = tied[12];
  cases.push_back({"one tie", tied});
  std::vector<double> missing = v;
  missing[500] = NAN;
  cases.push_back({"NaN", missing});
  std::vector<double> far = v;
  far[3] = 1e12;  // every other value in one bucket
  cases.push_back({"far value", far});
  cases.push_back({"all equal", std::vector<double>(count, 2.5)});
  for (const Case& c : cases) {
    std::vector<uint32_t> warm(count);
    // 7919 is prime and does not divide 90000, so the multiples modulo count visit each rank once
    // and warm is a permutation. The largest product is about 7.1e8, which fits in 32 bits.
    for (uint32_t i = 0; i < count; ++i) warm[i] = (i * 7919u) % count;
    std::vector<uint32_t> expected = warm;
    RankWorkspace serial;
    RankWith(serial, c.values.data(), expected.data(), count);
    for (uint32_t threads : kCounts) {
      Pool pool(threads);
      // A new workspace for each thread count keeps anything left from an earlier ranking from
      // helping this one.
      RankWorkspace workspace;
      std::vector<uint32_t> ranks = warm;
      ASSERT_TRUE(RankWith(workspace, c.values.data(), ranks.data(), count, nullptr, &pool));
      EXPECT_TRUE(SameBits(ranks, expected)) << c.name << ", " << threads << " threads";
    }
  }
}

TEST(Threads, WarmTiesKeepThePreviousOrderOfEqualValues) {
  // Equal values by previous rank, NaN last in previous order: a stable
  // sort from the previous order, whichever way the ranking goes.
  for (uint32_t count : {300u, 90000u}) {
    std::vector<double> values(count);
    // Each value from 0 to count / 3 - 1 occurs three times, since 7919 shares no factor with
    // count / 3. For 300 values that is 0 to 99, three of each, before two entries are overwritten
    // with NaN.
    for (uint32_t i = 0; i < count; ++i) values[i] = static_cast<double>((i * 7919u) % (count / 3));
    values[5] = values[count - 2] = NAN;
    std::vector<uint32_t> warm(count);
    // The product is taken in 64 bits because 89999 * 104729 is about 9.4e9, past 2^32; wrapping
    // before the modulo could repeat a rank and spoil the permutation.
    for (uint32_t i = 0; i < count; ++i)
      warm[i] = static_cast<uint32_t>((i * uint64_t{104729}) % count);
    std::vector<uint32_t> order(count);
    // Turns the warm ranks round, so that order lists the entries by previous rank. The stable
    // sort that follows then keeps equal values in that order, which is the rule Ties::kWarm has
    // to meet.
    for (uint32_t i = 0; i < count; ++i) order[warm[i]] = i;
    // A plain < would call a NaN equivalent to every number, which is no valid ordering for a
    // sort. Here a number comes before a NaN, and two NaN are equivalent, so they stay in previous
    // order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return !std::isnan(values[a]) && (std::isnan(values[b]) || values[a] < values[b]);
    });
    std::vector<uint32_t> expected(count);
    for (uint32_t r = 0; r < count; ++r) expected[order[r]] = r;
    for (uint32_t threads : {1u, 2u, 8u}) {
      Pool pool(threads);
      for (bool finite : {false, true}) {
        // Without the NaN, the bucket ranking takes the ties.
        std::vector<double> v = values;
        std::vector<uint32_t> e = expected;
        if (finite) {
          // The other values are whole numbers, so 1.5 makes these two entries tie with each other
          // and with nothing else.
          v[5] = v[count - 2] = 1.5;
          // The earlier sort has rearranged order, so it is rebuilt from warm; otherwise ties
          // would follow the sorted order instead of the previous ranks.
          for (uint32_t i = 0; i < count; ++i) order[warm[i]] = i;
          std::stable_sort(order.begin(), order.end(),
                           [&](uint32_t a, uint32_t b) { return v[a] < v[b]; });
          for (uint32_t r = 0; r < count; ++r) e[order[r]] = r;
        }
        std::vector<uint32_t> ranks = warm;
        RankWorkspace workspace;
        ASSERT_TRUE(RankWith(workspace, v.data(), ranks.data(), count, nullptr, &pool, nullptr,
                             Ties::kWarm));
        EXPECT_TRUE(SameBits(ranks, e)) << count << " values, " << threads << " threads";
      }
    }
  }
}

TEST(Threads, CrowdedBucketsGiveTheWarmOrderOfTies) {
  // Values crowding into a few buckets, under a far outlier or a steep
  // power, with a long run of one value among them: ties in their warm
  // order, from the identity (where the run needs no sort) and from a
  // shuffled one, at every thread count.
  const uint32_t count = 300000;
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> outlier(count), steep(count);
  for (uint32_t i = 0; i < count; ++i) {
    outlier[i] = unit(gen);
    // The eighth power crowds the values towards zero: a draw below 0.5 gives a value below 1/256,
    // so about half of them fall there.
    steep[i] = std::pow(unit(gen), 8.0);
  }
  // With one value at 1e6 and the rest below 1, the rest share the lowest millionth of the range.
  outlier[11] = 1e6;
  // Plants 3083 copies of 0.25, at indices 1000, 1097, 1194 and so on, in both inputs. Starting at
  // 1000 leaves the outlier at index 11 alone.
  for (uint32_t i = 1000; i < 400000 && i < count; i += 97) outlier[i] = steep[i] = 0.25;
  std::vector<uint32_t> shuffled(count);
  for (uint32_t i = 0; i < count; ++i)
    shuffled[i] = static_cast<uint32_t>((i * uint64_t{104729}) % count);
  for (const std::vector<double>* values : {&outlier, &steep}) {
    for (bool identity : {true, false}) {
      std::vector<uint32_t> warm(count);
      for (uint32_t i = 0; i < count; ++i) warm[i] = identity ? i : shuffled[i];
      std::vector<uint32_t> order(count), expected(count);
      for (uint32_t i = 0; i < count; ++i) order[warm[i]] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return (*values)[a] < (*values)[b]; });
      for (uint32_t r = 0; r < count; ++r) expected[order[r]] = r;
      for (uint32_t threads : {1u, 2u, 8u}) {
        Pool pool(threads);
        std::vector<uint32_t> ranks = warm;
        RankWorkspace workspace;
        ASSERT_TRUE(RankWith(workspace, values->data(), ranks.data(), count, nullptr, &pool,
                             nullptr, Ties::kWarm));
        EXPECT_TRUE(SameBits(ranks, expected))
            << (values == &outlier ? "outlier" : "steep") << ", identity " << identity << ", "
            << threads << " threads";
      }
    }
  }
}

TEST(Threads, TheMoveGivesTheSerialBits) {
  // Tiles of pairs below 3500 points, each point gathering its own moves
  // from there; the plane's path, the general one and the wary one (a -0
  // coordinate).
  struct Case {
    uint32_t n, d;
    bool wary;
  };
  for (const Case c : {Case{600, 2, false}, Case{600, 3, false}, Case{600, 2, true},
                       Case{3600, 2, false}, Case{3600, 3, true}}) {
    std::vector<double> expected;
    std::vector<double> error;
    for (uint32_t threads : {1u, 2u, 3u, 8u}) {
      Pool pool(threads);
      nMDS record(c.n, 0, nullptr, c.d, 1, 3, kEuclidean);
      record.pool = &pool;
      record.AllocatePairs();
      record.DrawStart();
      // The negative zero is put in after the start is drawn, since DrawStart would overwrite it.
      if (c.wary) record.positions[7][1] = -0.0;
      const uint32_t pairs = PairCount(c.n);
      for (uint32_t k = 0; k < pairs; ++k) {
        // The record has no data, so its input ranks are written by hand. The multiplier shares no
        // factor with either pair count, 179700 or 6478200, so the ranks are a scattered
        // permutation; the 64-bit product keeps it from wrapping first.
        record.inputRanks[k] = static_cast<uint32_t>((k * uint64_t{2654435761u}) % pairs);
      }
      record.UpdatePositions();
      std::vector<double> out(static_cast<size_t>(c.n) * c.d);
      record.Output(out.data());
      // The list starts with one thread, so this branch fills expected and error before any other
      // count is compared with them.
      if (threads == 1) {
        expected = out;
        error = record.errors;
        continue;
      }
      EXPECT_TRUE(SameBits(out, expected)) << c.n << " points, d " << c.d << ", " << threads;
      EXPECT_TRUE(SameBits(record.errors, error)) << c.n << " points, d " << c.d;
    }
  }
}

// The input holds one number per pair of the 300 points, 44850 in all, and the vectors lie in n *
// width values. The product without a pool is the reference for each width.
TEST(Threads, PairProductGivesTheSerialBits) {
  const uint32_t n = 300;
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> pairs(n * (n - 1) / 2);
  for (double& a : pairs) a = u(gen);
  for (uint32_t width : {4u, 8u, 12u, 16u, 20u}) {
    std::vector<double> v(static_cast<size_t>(n) * width), expected(v.size());
    for (double& x : v) x = u(gen);
    PairProduct(pairs.data(), n, width, v.data(), expected.data());
    for (uint32_t threads : kCounts) {
      Pool pool(threads);
      // Filling y with NaN shows up any entry that the threaded product fails to write, or adds to
      // instead of setting.
      std::vector<double> y(v.size(), NAN);
      PairProduct(pairs.data(), n, width, v.data(), y.data(), &pool);
      EXPECT_TRUE(SameBits(y, expected)) << "width " << width << ", " << threads << " threads";
    }
  }
}

// ---- Whole runs ----

// Rows on a bent plane with noise: n x m, column-major.
std::vector<double> Rows(uint32_t n, uint32_t m, uint32_t seed) {
  // Each point has two hidden coordinates, u and v. Its columns are linear mixes of them, bent by
  // a sine and blurred by noise, and value c of point p is stored at p + c * n. The fixed seed
  // gives the same data on each call.
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise;
  std::vector<double> data(static_cast<size_t>(n) * m);
  for (uint32_t p = 0; p < n; ++p) {
    const double u = noise(gen), v = noise(gen);
    for (uint32_t c = 0; c < m; ++c) {
      data[p + c * n] = u * (c + 1) - v * c + std::sin(u * c) + 0.2 * noise(gen);
    }
  }
  return data;
}

struct Outcome {
  RunReport report;
  std::vector<double> errors;
};

// What a run of every part depends on, at once: its result, every trace,
// the figures and the rank errors.
bool SameRun(const Outcome& a, const Outcome& b) {
  const RunReport &x = a.report, &y = b.report;
  // The two single figures are compared by their bytes for the same reason as the vectors: ==
  // would call two equal NaN different.
  return x.end == y.end && x.moves == y.moves && x.best == y.best && SameBits(x.points, y.points) &&
         SameBits(x.stress, y.stress) && SameBits(x.polish, y.polish) &&
         SameBits(x.goodness, y.goodness) && SameBits(a.errors, b.errors) &&
         std::memcmp(&x.finalStress, &y.finalStress, sizeof(double)) == 0 &&
         std::memcmp(&x.rho, &y.rho, sizeof(double)) == 0;
}

struct RunCase {
  const char* name;
  uint32_t n, m, k;
  int32_t metric;
  bool given;    // the dissimilarities as values (a dist) rather than measured
  bool ties;     // given values rounded to few distinct ones
  bool missing;  // some data values NaN
  RunSettings::Start start;
  bool duplicates;  // points in the same place: a given start's, or rows of the data
};

// Builds data, record and pool afresh for each call, so two outcomes for one case can differ only
// through the thread count. Input is either measured from the rows or handed over as values, then
// Drive does the whole run. The errors are copied out because the record ends with this function.
Outcome RunOn(const RunCase& c, uint32_t threads, const RunSettings& base) {
  std::vector<double> data = Rows(c.n, c.m, 7);
  if (c.duplicates && c.start != RunSettings::kGiven) {
    // Every fifth row a copy of the one before: their distances tie at 0.
    for (uint32_t p = 1; p < c.n; p += 5) {
      // The copied rows are 1, 6, 11 and so on, and their sources 0, 5, 10 are never copies
      // themselves, so duplicates come in pairs and not in longer chains.
      for (uint32_t v = 0; v < c.m; ++v) data[p + v * c.n] = data[p - 1 + v * c.n];
    }
  }
  if (c.missing) {
    for (size_t e = 3; e < data.size(); e += 29) data[e] = NAN;
  }
  nMDS record(c.n, c.given ? 0 : c.m, c.given ? nullptr : data.data(), c.k, 20, 5, c.metric);
  Pool pool(threads);
  // One thread runs with no pool attached at all, so the baseline takes the path without a pool.
  if (threads > 1) record.pool = &pool;
  record.AllocatePairs();
  if (c.given) {
    // A second record measures the same rows, and its distances are copied so they can be rounded
    // and given a NaN before they become the input.
    nMDS measured(c.n, c.m, data.data(), c.k, 1, 5, c.metric);
    measured.AllocatePairs();
    measured.MeasureInput();
    std::vector<double> values(measured.inputDistances, measured.inputDistances + PairCount(c.n));
    if (c.ties) {
      // Rounding puts distances from the same third of a unit together: 0.7 and 0.9 both become 2.
      for (double& v : values) v = std::floor(v * 3.0);
    }
    // Set after the rounding, so every given input has one missing dissimilarity, the tied ones
    // included.
    values[11] = NAN;
    record.SetInput(values.data());
  } else {
    EXPECT_TRUE(record.MeasureInput());
  }
  RunSettings settings = base;
  settings.start = c.start;
  std::vector<double> start;
  if (c.start == RunSettings::kGiven) {
    start.resize(static_cast<size_t>(c.n) * c.k);
    for (size_t e = 0; e < start.size(); ++e) start[e] = std::sin(0.7 * static_cast<double>(e));
    if (c.duplicates) {
      // Points 1, 4, 7 and so on take the place of the point before them, so their embedded
      // distances start tied at 0.
      for (uint32_t p = 1; p < c.n; p += 3) {
        for (uint32_t d = 0; d < c.k; ++d) start[p + d * c.n] = start[p - 1 + d * c.n];
      }
    }
    // The settings hold a pointer into start, which is declared outside this block so that it
    // still exists when Drive reads it.
    settings.given = start.data();
  }
  Outcome out;
  out.report = Drive(record, settings, nullptr);
  out.errors = record.errors;
  return out;
}

// Large enough for every threaded path (more than 2^17 pairs), small enough
// to run in a blink; the polish is cut short.
const RunCase kRuns[] = {
    {"data, Euclidean, k = 2", 560, 6, 2, kEuclidean, false, false, false, RunSettings::kClassical,
     false},
    {"data, Pearson, k = 3", 520, 8, 3, kPearson, false, false, false, RunSettings::kClassical,
     false},
    {"data, Euclidean, k = 1, random start", 530, 4, 1, kEuclidean, false, false, false,
     RunSettings::kDrawn, false},
    {"data with NA", 540, 5, 2, kEuclidean, false, false, true, RunSettings::kClassical, false},
    {"a dist with NaN", 550, 5, 2, kEuclidean, true, false, false, RunSettings::kClassical, false},
    {"a dist of tied values", 560, 5, 3, kEuclidean, true, true, false, RunSettings::kClassical,
     false},
    {"tied embedded distances, given start", 530, 5, 2, kEuclidean, false, false, false,
     RunSettings::kGiven, true},
    {"tied embedded distances, classical start", 540, 5, 2, kEuclidean, false, false, false,
     RunSettings::kClassical, true},
    {"a dist of tied values, ranked start", 560, 5, 2, kEuclidean, true, true, false,
     RunSettings::kRanked, false},
};

RunSettings Short() {
  RunSettings s = DefaultSettings();
  s.polishSteps = 12;
  return s;
}

TEST(Threads, WholeRunsGiveTheBitsOfOneThread) {
  for (const RunCase& c : kRuns) {
    const Outcome one = RunOn(c, 1, Short());
    // The baseline must have run to its end and produced points; otherwise two interrupted or
    // empty runs would compare as equal.
    ASSERT_EQ(one.report.end == RunReport::kInterrupted, false) << c.name;
    ASSERT_FALSE(one.report.points.empty()) << c.name;
    for (uint32_t threads : kCounts) {
      EXPECT_TRUE(SameRun(RunOn(c, threads, Short()), one))
          << c.name << ", " << threads << " threads";
    }
  }
}

TEST(Threads, ThePlainRunKeepsTheReferenceBitsOnEveryCount) {
  const uint32_t n = 530, m = 4, iterations = 6;
  const std::vector<double> data = Rows(n, m, 3);
  std::vector<double> errors;
  // The expected bits come from the separate reference implementation, not from a run on one
  // thread, so one thread is checked here as well. The run uses plain RunSettings() rather than
  // DefaultSettings().
  const std::vector<double> expected =
      reference::Run(n, m, data.data(), 2, iterations, 11, kEuclidean, &errors);
  for (uint32_t threads : {1u, 2u, 3u, 8u}) {
    Pool pool(threads);
    nMDS record(n, m, data.data(), 2, iterations, 11, kEuclidean);
    record.pool = &pool;
    record.AllocatePairs();
    record.MeasureInput();
    Drive(record, RunSettings(), nullptr);
    std::vector<double> out(static_cast<size_t>(n) * 2);
    record.Output(out.data());
    EXPECT_TRUE(SameBits(out, expected)) << threads << " threads";
    EXPECT_TRUE(SameBits(record.errors, errors)) << threads << " threads";
  }
}

// ---- Stops in long phases ----

TEST(Threads, MeasuringStopsWhenTheCheckpointSaysSo) {
  // 400 points make 79800 pairs of up to 300 values each, enough work for measuring to reach a
  // second question, which StopAt(2) refuses.
  const uint32_t n = 400, m = 300;
  const std::vector<double> data = Rows(n, m, 1);
  for (uint32_t threads : {1u, 3u}) {
    Pool pool(threads);
    nMDS record(n, m, data.data(), 2, 1, 1, kEuclidean);
    record.pool = &pool;
    record.AllocatePairs();
    StopAt stop(2);
    record.checkpoint = &stop;
    EXPECT_FALSE(record.MeasureInput());
    EXPECT_EQ(stop.asked, 2);
  }
}

TEST(Threads, TheExactRankingOfATiedInputStopsWithinItsSort) {
  // Tied values go to the comparison sort, which asks every 2^20
  // comparisons: the second ask, well inside the input's ranking, stops
  // the run before any iteration.
  const uint32_t n = 700;
  std::vector<double> values(n * (n - 1) / 2);
  // The 244650 pairs share 5000 distinct values, so each value occurs about 49 times and the
  // ranking meets heavy ties.
  for (size_t e = 0; e < values.size(); ++e) values[e] = static_cast<double>((e * 7919) % 5000);
  for (uint32_t threads : {1u, 3u}) {
    Pool pool(threads);
    nMDS record(n, 0, nullptr, 2, 10, 1, kEuclidean);
    record.pool = &pool;
    record.AllocatePairs();
    record.SetInput(values.data());
    StopAt stop(2);
    RunSettings settings = DefaultSettings();
    settings.start = RunSettings::kDrawn;
    const RunReport report = Drive(record, settings, &stop);
    EXPECT_EQ(report.end, RunReport::kInterrupted);
    EXPECT_EQ(report.moves, 0u);
    EXPECT_TRUE(report.stress.empty());
    EXPECT_EQ(stop.asked, 2);
    // A ranking stopped midway must leave the input ranks as they were, still the identity, and
    // not half sorted.
    for (uint32_t k = 0; k < values.size(); ++k) ASSERT_EQ(record.inputRanks[k], k);
  }
}

// Runs under every switch of the fit, weights with zeros among them, from
// classical scaling with the polish: the bits of one thread on 2 and 8,
// the input as it was given, and weights of 0 and 1 alone the run of the
// 0-weight pairs missing.
TEST(Threads, SwitchedRunsGiveTheBitsOfOneThread) {
  const uint32_t n = 70;
  const size_t pairs = n * (n - 1) / 2;
  std::vector<double> values(pairs), weights(pairs), binary(pairs, 1.0), missing(pairs);
  for (size_t e = 0; e < pairs; ++e) {
    values[e] = static_cast<double>((e * 7919) % 97) / 97.0;
    // Every thirteenth weight is zero; the others step from 0.5 to 2.0 by quarters.
    weights[e] = e % 13 == 0 ? 0.0 : 0.5 + static_cast<double>(e % 7) / 4.0;
    if (e % 11 == 0) binary[e] = 0.0;
    // Missing at exactly the pairs where binary is 0, so the last check can set the two runs side
    // by side.
    missing[e] = e % 11 == 0 ? std::nan("") : values[e];
  }
  const auto run = [&](const std::vector<double>& input, FitSwitches switches, uint32_t threads,
                       RunReport* report) {
    Pool pool(threads);
    nMDS record(n, 0, nullptr, 2, 40, 1, kEuclidean);
    record.pool = &pool;
    // The record is handed this copy as its storage for the pairs, so the comparison after Drive
    // shows whether the run left the caller's values as they were. Bytes are compared because one
    // of the inputs holds NaN.
    std::vector<double> given(input);
    record.AllocatePairs(given.data());
    RunSettings settings = DefaultSettings();
    settings.switches = switches;
    *report = Drive(record, settings, nullptr);
    EXPECT_TRUE(std::memcmp(given.data(), input.data(), pairs * sizeof(double)) == 0);
    // No weights may stay attached to the record once the run is over.
    EXPECT_EQ(record.moveWeights, nullptr);
    return report->points;
  };
  // One entry per switch: the second formula, secondary ties, weights, then the local, hybrid and
  // linear models. The hybrid case also sets its threshold, and the linear case is combined with
  // weights.
  std::vector<FitSwitches> cases(6);
  cases[0].formula = 2;
  cases[1].secondary = true;
  cases[2].weights = weights.data();
  cases[3].model = FitSwitches::kLocal;
  cases[4].model = FitSwitches::kHybrid;
  cases[4].threshold = 0.5;
  cases[5].model = FitSwitches::kLinear;
  cases[5].weights = weights.data();
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    RunReport one, other;
    const std::vector<double> points = run(values, cases[c], 1, &one);
    ASSERT_EQ(points.size(), 2u * n);
    EXPECT_TRUE(std::isfinite(one.finalStress));
    // The final stress may not exceed the first value in the polish trace; front() also relies on
    // the polish having recorded something.
    EXPECT_LE(one.finalStress, one.polish.front());
    for (uint32_t threads : {2u, 8u}) {
      EXPECT_TRUE(SameBits(run(values, cases[c], threads, &other), points));
      EXPECT_EQ(std::memcmp(&one.finalStress, &other.finalStress, sizeof(double)), 0);
    }
  }
  FitSwitches zeros;
  zeros.weights = binary.data();
  RunReport a, b;
  // A pair of weight 0 must count for nothing, just as a missing one does, and with all other
  // weights at 1 the points agree to the bit.
  EXPECT_TRUE(SameBits(run(values, zeros, 3, &a), run(missing, FitSwitches(), 3, &b)));
}

}  // namespace
