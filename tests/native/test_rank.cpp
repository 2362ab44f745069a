// The warm-start ranking, both ways to it, against the literal reference.
#include "plain/plain.h"
#include "toolkit/pool.h"
#include "toolkit/toolkit.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

std::vector<uint32_t> Ranked(const std::vector<double>& values, std::vector<uint32_t> ranks) {
  mylocal::rank(values.data(), ranks.data(), static_cast<uint32_t>(values.size()));
  return ranks;
}

std::vector<uint32_t> Identity(size_t n) {
  std::vector<uint32_t> r(n);
  std::iota(r.begin(), r.end(), 0u);
  return r;
}

bool IsPermutation(std::vector<uint32_t> r) {
  std::sort(r.begin(), r.end());
  return r == Identity(r.size());
}

TEST(Rank, Examples) {
  struct Case {
    std::vector<double> values;
    std::vector<uint32_t> previous, expected;
  };
  const std::vector<Case> cases = {
      {{7.0}, {0}, {0}},
      {{3, 1, 2}, {0, 1, 2}, {2, 0, 1}},
      {{5, 5, 1}, {0, 1, 2}, {1, 2, 0}},
      {{5, 5, 1}, {1, 0, 2}, {2, 1, 0}},                     // the tie follows the previous ranks
      {{0.0, -0.0, -Inf, Inf}, {1, 0, 2, 3}, {2, 1, 0, 3}},  // signed zeros tie
      {{NaN, 2, NaN, 1}, {0, 1, 2, 3}, {2, 1, 3, 0}},        // NaN last, warm order
      {{NaN, 2, NaN, 1}, {3, 1, 2, 0}, {3, 1, 2, 0}},
      {{NaN, NaN}, {1, 0}, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ranked(c.values, c.previous), c.expected);
}

TEST(Rank, CountZeroTouchesNothing) { mylocal::rank(nullptr, nullptr, 0); }

TEST(Rank, SortedWarmOrderIsKept) {
  std::mt19937 gen(3);
  std::vector<double> values(1000);
  for (double& v : values) v = std::uniform_real_distribution<double>(-5, 5)(gen);
  const std::vector<uint32_t> first = Ranked(values, Identity(values.size()));
  EXPECT_EQ(Ranked(values, first), first);
}

TEST(Rank, TiesBeyondSixteenEntriesFollowTheSort) {
  // Up to 16 entries the sort is an insertion sort, so ties keep their warm
  // order; past that, partitioning reorders them. Both are pinned.
  std::vector<double> small(16), large(24);
  for (size_t k = 0; k < small.size(); ++k) small[k] = static_cast<double>(k % 2);
  for (size_t k = 0; k < large.size(); ++k) large[k] = static_cast<double>(k % 3 == 0);
  std::vector<uint32_t> smallExpected(16);
  for (uint32_t k = 0; k < 16; ++k) smallExpected[k] = (k % 2) ? 8 + k / 2 : k / 2;
  EXPECT_EQ(Ranked(small, Identity(16)), smallExpected);
  const std::vector<uint32_t> largeExpected = {23, 0, 15, 21, 14, 13, 19, 12, 11, 16, 10, 9,
                                               17, 8, 7,  18, 6,  5,  20, 4,  3,  22, 2,  1};
  EXPECT_EQ(Ranked(large, Identity(24)), largeExpected);
}

TEST(Rank, MatchesReferenceAndIsAlwaysAPermutation) {
  std::mt19937 gen(11);
  const double specials[] = {NaN, 0.0, -0.0, Inf, -Inf, 1.0, 1.0, 2.5};
  for (uint32_t size : {2u, 15u, 16u, 17u, 33u, 100u, 5000u}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> values(size);
      const double nanShare = (trial % 4) / 4.0;
      for (double& v : values) {
        const double u = std::uniform_real_distribution<double>(0, 1)(gen);
        if (u < nanShare) {
          v = NaN;
        } else if (trial % 2) {
          v = specials[gen() % 8];  // heavy ties
        } else {
          v = std::normal_distribution<double>()(gen);
        }
      }
      std::vector<uint32_t> warm = Identity(size);
      std::shuffle(warm.begin(), warm.end(), gen);
      std::vector<uint32_t> expected = warm;
      reference::Rank(values.data(), expected.data(), size);
      const std::vector<uint32_t> got = Ranked(values, warm);
      ASSERT_EQ(got, expected) << "size " << size << " trial " << trial;
      ASSERT_TRUE(IsPermutation(got));
      for (uint32_t a = 0; a < size && size <= 100; ++a) {
        for (uint32_t b = 0; b < size; ++b) {
          if (values[a] < values[b]) ASSERT_LT(got[a], got[b]);
          if (std::isnan(values[a]) && !std::isnan(values[b])) ASSERT_GT(got[a], got[b]);
          if (std::isnan(values[a]) && std::isnan(values[b]) && warm[a] < warm[b]) {
            ASSERT_LT(got[a], got[b]);
          }
        }
      }
    }
  }
}

TEST(Rank, FastPathHandsSingleTiesToTheExactSort) {
  // Distinct values but for one planted tie (or a signed-zero pair): the fast
  // way must notice and give the exact sort's order from the warm start.
  std::mt19937 gen(21);
  for (uint32_t size : {300u, 4000u, 70000u}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<double> values(size);
      for (double& v : values) v = std::uniform_real_distribution<double>(0, 1)(gen);
      const uint32_t a = gen() % size, b = (a + 1 + gen() % (size - 1)) % size;
      if (trial % 3 == 0) values[a] = values[b];
      if (trial % 3 == 1) values[a] = 1e-300 * values[b];  // shares a key, not a value
      if (trial % 3 == 2) {
        values[a] = 0.0;
        values[b] = -0.0;
      }
      std::vector<uint32_t> warm = Identity(size);
      std::shuffle(warm.begin(), warm.end(), gen);
      std::vector<uint32_t> expected = warm;
      reference::Rank(values.data(), expected.data(), size);
      ASSERT_EQ(Ranked(values, warm), expected) << size << " " << trial;
      RankWorkspace workspace;  // a reused workspace gives the same
      std::vector<uint32_t> again = warm;
      RankWith(workspace, values.data(), again.data(), size);
      RankWith(workspace, values.data(), again.data(), size);
      std::vector<uint32_t> twice = expected;
      reference::Rank(values.data(), twice.data(), size);
      ASSERT_EQ(again, twice);
    }
  }
}

TEST(Rank, SkewedValuesStayExact) {
  // One huge value squeezes all others into the same key.
  std::mt19937 gen(4);
  std::vector<double> values(20000);
  for (double& v : values) v = std::uniform_real_distribution<double>(0, 1)(gen);
  values[7] = 1e300;
  std::vector<uint32_t> expected = Identity(values.size());
  reference::Rank(values.data(), expected.data(), static_cast<uint32_t>(values.size()));
  EXPECT_EQ(Ranked(values, Identity(values.size())), expected);
}

TEST(Rank, EveryPassLayoutMatchesReference) {
  // Sizes whose buckets take two, three or four counting passes, skewed so
  // that some buckets are left with a handful of entries, sorted outright.
  std::mt19937 gen(8);
  for (uint32_t size : {256u, 300u, 1000u, 6105u, 40000u, 140000u}) {
    std::vector<double> values(size);
    for (double& v : values) v = std::pow(std::uniform_real_distribution<double>(0, 1)(gen), 8.0);
    std::vector<uint32_t> expected = Identity(size);
    reference::Rank(values.data(), expected.data(), size);
    EXPECT_EQ(Ranked(values, Identity(size)), expected) << "size " << size;
  }
}

TEST(Rank, OneWorkspaceThroughGrowingAndShrinkingSizes) {
  // A workspace that grows from small storage to storage on huge pages and
  // again, then serves smaller rankings, each from the identity and then
  // from its own ranks; sizes off a multiple of a cache line of entries and
  // of a block, so that the last block ends within a line.
  std::mt19937 gen(17);
  RankWorkspace workspace;
  for (uint32_t size : {1000u, 4099u, 530001u, 700003u, 9u, 530001u}) {
    std::vector<double> values(size);
    for (double& v : values) v = std::uniform_real_distribution<double>(0, 1)(gen);
    std::vector<uint32_t> expected = Identity(size);
    reference::Rank(values.data(), expected.data(), size);
    std::vector<uint32_t> ranks = Identity(size);
    for (int call = 0; call < 2; ++call) {
      ASSERT_TRUE(RankWith(workspace, values.data(), ranks.data(), size));
      ASSERT_EQ(ranks, expected) << size << " values, call " << call;
    }
  }
}

// Ranks by value, equal values by their warm ranks: what Ties::kWarm owes.
std::vector<uint32_t> WarmOrderRanks(const std::vector<double>& values,
                                     const std::vector<uint32_t>& warm) {
  const uint32_t count = static_cast<uint32_t>(values.size());
  std::vector<uint32_t> order(count), ranks(count);
  for (uint32_t i = 0; i < count; ++i) order[warm[i]] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return values[a] < values[b]; });
  for (uint32_t r = 0; r < count; ++r) ranks[order[r]] = r;
  return ranks;
}

TEST(Rank, ValuesCloserThanAPrefixApartKeepTheirOrder) {
  // Clusters of values far closer than 2^-32 of the range share the top 32
  // bits of their keys: spaced 2^-40 apart, the wider key tells them apart;
  // an ulp or two apart, mostly only their values do; or equal, ties.
  // Both layouts: the wide keys of large inputs, and 32-bit keys. Sizes on both
  // sides of a power of two, where the index takes one more bit; one and
  // eight threads; both rules of ties.
  enum Spacing { kWide, kUlps, kEqual };
  for (uint32_t size : {4096u, 4097u, 65536u, 65537u, 300000u}) {
    for (Spacing spacing : {kWide, kUlps, kEqual}) {
      std::mt19937 gen(size + spacing);
      std::uniform_real_distribution<double> unit(0.0, 1.0);
      std::vector<double> values(size);
      values[0] = 0.0;
      values[1] = 1.0;
      uint32_t at = 2;
      while (at < size) {
        // A lone value, a pair, a few, or a long run in one prefix.
        const uint32_t pick = gen() % 16;
        const uint32_t members = pick < 6 ? 1 : pick < 12 ? 2 : pick < 15 ? 5 : 100;
        const double base = 0.25 + 0.5 * unit(gen);
        for (uint32_t j = 0; j < members && at < size; ++j) {
          const double step = static_cast<double>(j);
          values[at++] = spacing == kWide   ? base + std::ldexp(step, -40)
                         : spacing == kUlps ? base + std::ldexp(step, -53)
                                            : (j % 2 == 0 ? base : base + std::ldexp(1.0, -40));
        }
      }
      std::shuffle(values.begin() + 1, values.end(), gen);
      std::vector<uint32_t> warm = Identity(size);
      std::shuffle(warm.begin(), warm.end(), gen);
      std::vector<uint32_t> sorted = warm;
      reference::Rank(values.data(), sorted.data(), size);
      const std::vector<uint32_t> stable = WarmOrderRanks(values, warm);
      const uint32_t wideFrom = RankWideKeysFrom;
      for (uint32_t threads : {1u, 8u}) {
        Pool pool(threads);
        for (const uint32_t from : {0u, wideFrom}) {
          for (Ties ties : {Ties::kSort, Ties::kWarm}) {
            RankWorkspace workspace;
            std::vector<uint32_t> ranks = warm;
            RankWideKeysFrom = from;
            const bool ranked = RankWith(workspace, values.data(), ranks.data(), size, nullptr,
                                         &pool, nullptr, ties);
            RankWideKeysFrom = wideFrom;
            ASSERT_TRUE(ranked);
            ASSERT_EQ(ranks, ties == Ties::kWarm ? stable : sorted)
                << size << " values, spacing " << spacing << ", " << threads << " threads, "
                << (ties == Ties::kWarm ? "warm" : "sort") << " ties, wide from " << from;
          }
        }
      }
    }
  }
}

}  // namespace
