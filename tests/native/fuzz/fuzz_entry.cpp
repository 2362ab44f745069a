// A whole run on small random sizes and arbitrary data: exactly N * D values
// are written, nothing around them, and the result equals the reference's.
#include "entry/entry.h"
#include "reference.h"

#include <cstdlib>
#include <cstring>
#include <vector>


namespace {
// A NaN with a payload no computation produces: marks an unwritten place.
double Unwritten() {
  const uint64_t bits = 0x7FF4DEADBEEF0001ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
bool IsUnwritten(double v) {
  const double u = Unwritten();
  return std::memcmp(&v, &u, sizeof v) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 5) return 0;
  int n = bytes[0] % 41, m = bytes[1] % 6, d = bytes[2] % 6, iterations = bytes[3] % 6;
  int metric = (bytes[4] & 1) ? static_cast<int>(bytes[4]) - 128 : 0;
  int seed = static_cast<int>(size * 2654435761u);
  std::vector<double> data(static_cast<size_t>(n) * m, 0.0);
  const size_t have = std::min((size - 5) / 8, data.size());
  if (have > 0) std::memcpy(data.data(), bytes + 5, have * 8);
  const std::vector<double> before = data;

  const size_t cells = static_cast<size_t>(n) * d;
  std::vector<double> buffer(cells + 16, Unwritten());
  nMDS_R(&n, &m, data.data(), &d, &iterations, buffer.data() + 8, &seed, &metric);
  for (size_t k = 0; k < 8; ++k) {
    if (!IsUnwritten(buffer[k]) || !IsUnwritten(buffer[cells + 8 + k])) std::abort();
  }
  for (size_t k = 0; k < cells; ++k) {
    if (IsUnwritten(buffer[8 + k])) std::abort();
  }
  if (!data.empty() && std::memcmp(before.data(), data.data(), data.size() * 8) != 0) std::abort();
  const std::vector<double> expected =
      reference::Run(n, m, data.data(), d, iterations, static_cast<uint32_t>(seed), metric);
  if (cells > 0 && std::memcmp(expected.data(), buffer.data() + 8, cells * 8) != 0) std::abort();
  return 0;
}
