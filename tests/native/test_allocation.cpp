// Every allocation of a run may fail; the run must then end without a crash,
// without a leak (the sanitizer build checks) and without touching the
// caller's buffer. The global allocation functions are replaced here so that
// the k-th request of a run fails.
#include "plain/plain.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
long failAt = 0;  // the request that fails; 0: none
long requests = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (failAt > 0 && ++requests == failAt) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, EveryFailureEndsTheRunCleanly) {
  struct Case {
    int n, m, d, iterations, metric;
  };
  // Small and large enough for both ranking paths, with NaN dissimilarities.
  for (const Case c : {Case{5, 2, 2, 3, 1}, Case{40, 3, 2, 3, 0}, Case{30, 2, 3, 2, 1}}) {
    std::vector<double> data(static_cast<size_t>(c.n) * c.m);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<double>((k * 7919) % 13);
    std::vector<double> expected(static_cast<size_t>(c.n) * c.d);
    int n = c.n, m = c.m, d = c.d, it = c.iterations, seed = 3, metric = c.metric;
    nMDS_R(&n, &m, data.data(), &d, &it, expected.data(), &seed, &metric);
    bool completed = false;
    for (long k = 1; !completed && k < 100000; ++k) {
      std::vector<double> buffer(expected.size() + 2, -4.25);
      requests = 0;
      failAt = k;
      nMDS_R(&n, &m, data.data(), &d, &it, buffer.data() + 1, &seed, &metric);
      failAt = 0;
      completed = requests < k;  // the k-th request never came: nothing failed
      const std::vector<double> inner(buffer.begin() + 1, buffer.end() - 1);
      EXPECT_EQ(buffer.front(), -4.25);
      EXPECT_EQ(buffer.back(), -4.25);
      if (completed) {
        EXPECT_EQ(inner, expected) << "n " << c.n;
      } else {
        for (double v : inner) ASSERT_EQ(v, -4.25) << "n " << c.n << ", failing request " << k;
      }
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
