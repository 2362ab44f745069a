// The two measures on arbitrary vectors of unequal lengths, by value and on
// borrowed storage, against the literal reference, bit for bit.
#include "reference.h"
#include "plain/plain.h"
#include "toolkit/toolkit.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Two NaNs match whatever their sign or payload; anything else must agree in every bit, so 0.0 and
// -0.0 differ.
bool Same(double a, double b) { return SameBits(a, b) || (std::isnan(a) && std::isnan(b)); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const size_t count = (size - 1) / 8;
  // Either vector may be empty, as the split runs from 0 to count: with count 3 and a first byte
  // of 6, 6 % 4 = 2 gives x two values and y one.
  const size_t split = count == 0 ? 0 : bytes[0] % (count + 1);
  std::vector<double> all(count);
  if (count > 0) std::memcpy(all.data(), bytes + 1, count * 8);
  const std::vector<double> x(all.begin(), all.begin() + split), y(all.begin() + split, all.end());
  // Both orders run because the reference divides by the first vector's length, so unequal lengths
  // make the measures asymmetric.
  for (int swap = 0; swap < 2; ++swap) {
    const std::vector<double>& a = swap ? y : x;
    const std::vector<double>& b = swap ? x : y;
    const uint32_t na = static_cast<uint32_t>(a.size()), nb = static_cast<uint32_t>(b.size());
    const double p = Pearson(a, b), e = Euclidean(a, b);
    if (!SameBits(p, PearsonOf(a.data(), na, b.data(), nb))) std::abort();
    if (!SameBits(e, EuclideanOf(a.data(), na, b.data(), nb))) std::abort();
    if (!Same(p, reference::Pearson(a, b)) || !Same(e, reference::Euclidean(a, b))) std::abort();
    // A NaN fails e >= 0.0 as well, hence the second test.
    if (!(e >= 0.0) && !std::isnan(e)) std::abort();
  }
  return 0;
}
