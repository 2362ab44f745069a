// A whole run as nmds() makes it: given values and starts against the
// literal reference, and the stopping rule against plain shorter runs.
#include "engine/nmds.h"
#include "engine/axes.h"
#include "engine/run.h"
#include "defaults.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Stores column-major data: variable c of point p sits at p + c * n. Each row mixes two normal
// draws, so the points lie near a plane and suit a map in two dimensions. The standard leaves the
// normal draws to the library, so tests must compute their expected values from these rows rather
// than store them.
std::vector<double> Rows(uint32_t n, uint32_t m, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise;
  std::vector<double> data(static_cast<size_t>(n) * m);
  for (uint32_t p = 0; p < n; ++p) {
    const double u = noise(gen), v = noise(gen);
    // With m = 3 the columns are u, 2u - v and 3u - 2v, each with a little noise added.
    for (uint32_t c = 0; c < m; ++c) data[p + c * n] = u * (c + 1) - v * c + 0.2 * noise(gen);
  }
  return data;
}

std::vector<double> Out(nMDS& record) {
  std::vector<double> out(static_cast<size_t>(record.numPoints) * record.dimensions);
  record.Output(out.data());
  return out;
}

// Comparing bytes is stricter than == for zeros of unlike sign, yet lets NaNs with equal bits
// match. The size check comes first so that memcmp stays inside both vectors.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The plain schedule, with every stress measured.
RunSettings Plain() { return RunSettings(); }

// A plain run through Drive, from data or from given values.
std::vector<double> Driven(uint32_t n, uint32_t m, const std::vector<double>& data,
                           const double* values, uint32_t iterations, uint32_t seed,
                           const RunSettings& settings, RunReport* report = nullptr) {
  // Given values stand in for measured ones, so the record then gets no columns and no data
  // pointer.
  nMDS record(n, values ? 0 : m, values ? nullptr : data.data(), 2, iterations, seed, kEuclidean);
  record.AllocatePairs();
  if (values != nullptr) {
    record.SetInput(values);
  } else {
    record.MeasureInput();
  }
  RunReport r = Drive(record, settings, nullptr);
  if (report != nullptr) *report = r;
  // The coordinates come from the record, not from the report's points, which are turned when
  // rotate is set.
  return Out(record);
}

TEST(Drive, PlainRunsMatchTheReference) {
  const uint32_t n = 35, m = 3;
  const std::vector<double> data = Rows(n, m, 4);
  for (uint32_t seed : {1u, 0xFFFFFFFFu}) {
    const std::vector<double> expected = reference::Run(n, m, data.data(), 2, 20, seed, 1);
    EXPECT_TRUE(SameBits(Driven(n, m, data, nullptr, 20, seed, Plain()), expected));
  }
  // Given values, with ties and NaN, replace the measured ones.
  std::vector<double> values(n * (n - 1) / 2);
  // The 595 pairs take 23 levels (0, 7, 14, 21, 5, ...), so each level is shared by at least 25
  // pairs.
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>((k * 7919) % 23);
  values[3] = values[100] = std::nan("");
  const std::vector<double> expected =
      reference::Run(n, m, data.data(), 2, 20, 9, 1, nullptr, values.data());
  EXPECT_TRUE(SameBits(Driven(n, m, data, values.data(), 20, 9, Plain()), expected));
  // A given start replaces the draws.
  std::vector<double> start(2 * n);
  // Sines give a fixed start without a generator, so a mismatch cannot come from the draws.
  for (size_t k = 0; k < start.size(); ++k) start[k] = std::sin(static_cast<double>(k));
  RunSettings given = Plain();
  given.start = RunSettings::kGiven;
  given.given = start.data();
  const std::vector<double> fromStart =
      reference::Run(n, m, data.data(), 2, 20, 9, 1, nullptr, nullptr, start.data());
  EXPECT_TRUE(SameBits(Driven(n, m, data, nullptr, 20, 9, given), fromStart));
}

TEST(Drive, FromTheClassicalStartEqualInputValuesKeepTheirIndexOrder) {
  // Heavy ties, and a NaN: ranked as a stable sort of the pairs by value,
  // NaN last; a drawn start keeps the plain rule (above).
  const uint32_t n = 300;
  const uint32_t pairs = n * (n - 1) / 2;
  std::vector<double> values(pairs);
  for (uint32_t k = 0; k < pairs; ++k) values[k] = static_cast<double>((k * 7919u) % 97);
  values[40] = std::nan("");
  std::vector<uint32_t> order(pairs), expected(pairs);
  for (uint32_t k = 0; k < pairs; ++k) order[k] = k;
  // A NaN is never less than anything, and a number is less than a NaN. That keeps the comparison
  // a valid ordering, which plain < would not be with a NaN present.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return !std::isnan(values[a]) && (std::isnan(values[b]) || values[a] < values[b]);
  });
  // Turns the sorted order into a rank for each pair: values 4, 1, 3 give order 1, 2, 0 and so
  // ranks 2, 0, 1.
  for (uint32_t r = 0; r < pairs; ++r) expected[order[r]] = r;
  nMDS record(n, 0, nullptr, 2, 3, 1, kEuclidean);
  record.AllocatePairs();
  record.SetInput(values.data());
  RunSettings settings = DefaultSettings();
  settings.start = RunSettings::kClassical;
  Drive(record, settings, nullptr);
  // The ranks are read after Drive, since they depend on the start chosen in the settings, which
  // SetInput has not seen.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.inputRanks));
}

TEST(Drive, TheRankedStartIsTheClassicalScalingOfTheRootsOfTheRanks) {
  // Tied values share the mean of their ranks and a NaN stays NaN; the run
  // of no iterations and no polish ends on that start, normalized.
  const uint32_t n = 40;
  const uint32_t pairs = n * (n - 1) / 2;
  std::vector<double> values(pairs);
  // Whole numbers from 1 to 17 over 780 pairs, so ties are plentiful.
  for (uint32_t k = 0; k < pairs; ++k) values[k] = std::floor(8.0 * std::sin(0.37 * k) + 9.0);
  values[7] = std::nan("");
  std::vector<double> roots(pairs);
  for (uint32_t k = 0; k < pairs; ++k) {
    uint32_t below = 0, equal = 0;
    for (uint32_t l = 0; l < pairs; ++l) {
      below += values[l] < values[k] ? 1u : 0u;
      equal += values[l] == values[k] ? 1u : 0u;
    }
    // Ranks count from 0: with 4 values below and 3 equal, the places 4, 5 and 6 average to 5 and
    // the root is that of 5. A NaN equals nothing, itself included, so its count is 0 and equal -
    // 1 would wrap; the test for NaN keeps it out of that sum.
    roots[k] = std::isnan(values[k]) ? values[k] : std::sqrt(below + (equal - 1) / 2.0);
  }
  // Both runs differ in input and start alone. With no moves to follow, any difference in the
  // points comes from the start itself.
  const auto runFrom = [&](const std::vector<double>& input, RunSettings::Start start) {
    nMDS record(n, 0, nullptr, 2, 0, 1, kEuclidean);
    record.AllocatePairs();
    record.SetInput(input.data());
    RunSettings settings;
    settings.start = start;
    return Drive(record, settings, nullptr).points;
  };
  EXPECT_TRUE(
      SameBits(runFrom(values, RunSettings::kRanked), runFrom(roots, RunSettings::kClassical)));
}

TEST(Drive, TheKeptConfigurationIsThatOfAShorterRun) {
  const uint32_t n = 60, m = 4;
  const std::vector<double> data = Rows(n, m, 11);
  RunSettings settings = Plain();
  settings.converge = true;
  settings.window = 5;
  settings.tolerance = 0.01;
  RunReport report;
  const std::vector<double> kept = Driven(n, m, data, nullptr, 400, 3, settings, &report);
  EXPECT_EQ(report.end, RunReport::kConverged);
  // The trace holds the stress of the start as well as one after each move, hence one entry more
  // than there are moves.
  ASSERT_EQ(report.stress.size(), report.moves + 1u);
  // The least stress of the trace, first of equals, is the one kept.
  uint32_t least = 0;
  for (uint32_t t = 1; t < report.stress.size(); ++t) {
    if (report.stress[t] < report.stress[least]) least = t;
  }
  EXPECT_EQ(report.best, least);
  // Stopping the reference after that many iterations must give the same bits. This also shows
  // that measuring stress and watching for convergence leave the moves undisturbed.
  EXPECT_TRUE(SameBits(kept, reference::Run(n, m, data.data(), 2, least, 3, 1)));
  EXPECT_DOUBLE_EQ(report.finalStress, report.stress[least]);
}

// Compares two whole runs on the same data and iteration count: a drawn start without polish, and
// a classical start with the default settings. The final stress may not exceed the first entry of
// the polish trace, so polishing must never leave the result worse than it found it.
TEST(Drive, ClassicalStartAndPolishLowerTheStress) {
  const uint32_t n = 80, m = 5;
  const std::vector<double> data = Rows(n, m, 2);
  RunReport plain, full;
  Driven(n, m, data, nullptr, 50, 1, Plain(), &plain);
  RunSettings settings = DefaultSettings();
  settings.start = RunSettings::kClassical;
  Driven(n, m, data, nullptr, 50, 1, settings, &full);
  EXPECT_LT(full.finalStress, plain.finalStress);
  ASSERT_FALSE(full.polish.empty());
  EXPECT_LE(full.finalStress, full.polish.front());
  EXPECT_EQ(full.goodness.size(), n);
}

TEST(Drive, TheResultIsTheKeptConfigurationTurnedWhereAsked) {
  const uint32_t n = 30, m = 3;
  const std::vector<double> data = Rows(n, m, 8);
  for (bool rotate : {false, true}) {
    RunSettings settings = DefaultSettings();
    settings.start = RunSettings::kClassical;
    settings.rotate = rotate;
    RunReport report;
    std::vector<double> expected = Driven(n, m, data, nullptr, 40, 2, settings, &report);
    // Driven returns the record's own unturned coordinates, so turning them here must reproduce
    // the report's points bit for bit.
    if (rotate) RotateToPrincipalAxes(expected.data(), n, 2);
    EXPECT_TRUE(SameBits(report.points, expected));
  }
}

class StopAfter : public Monitor {
 public:
  explicit StopAfter(int calls) : left_(calls) {}
  // The old count is tested before it drops: starting from 3, the calls see 3, 2, 1 and then 0, so
  // three say go on and the fourth says stop. Later calls see negative counts and also say stop.
  bool Proceed() override { return left_-- > 0; }

 private:
  int left_;
};

// With 1000 iterations asked for, the monitor's fourth answer has to be what ends the run. Moves
// are bounded by 3 rather than fixed at 3, so the test does not depend on what else the monitor is
// asked about. An interrupted run reports no points, so callers must check how it ended before
// using them.
TEST(Drive, AStopEndsTheRunAtOnce) {
  const uint32_t n = 40, m = 3;
  const std::vector<double> data = Rows(n, m, 5);
  for (RunSettings::Start start : {RunSettings::kDrawn, RunSettings::kClassical}) {
    nMDS record(n, m, data.data(), 2, 1000, 1, kEuclidean);
    record.AllocatePairs();
    record.MeasureInput();
    RunSettings settings = DefaultSettings();
    settings.start = start;
    StopAfter monitor(3);
    const RunReport report = Drive(record, settings, &monitor);
    EXPECT_EQ(report.end, RunReport::kInterrupted);
    EXPECT_LE(report.moves, 3u);
    EXPECT_TRUE(report.points.empty());
  }
}

}  // namespace
