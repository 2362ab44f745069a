// A whole run on small random sizes and arbitrary data: exactly N * D values
// are written, nothing around them, and the result equals the reference's.
// The same bytes then drive nmds()'s door: as given dissimilarities and as a
// given start, plain runs must equal the reference too, and the full run
// (classical start, stopping rule, polish, axes) must finish in bounds.
#include "engine/nmds.h"
#include "engine/axes.h"
#include "engine/run.h"
#include "plain/plain.h"
#include "defaults.h"
#include "reference.h"

#include <cmath>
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

  // The bytes as given dissimilarities and as a start configuration.
  const uint32_t un = static_cast<uint32_t>(n), ud = static_cast<uint32_t>(d);
  const uint32_t pairs = PairCount(un);
  std::vector<double> values(pairs, 1.0), start(cells, 0.25);
  for (size_t k = 0; k < values.size() && k < have; ++k) values[k] = data[k];
  for (size_t k = 0; k < start.size(); ++k) {
    start[k] = k < have && std::isfinite(data[have - 1 - k]) ? data[have - 1 - k]
                                                             : static_cast<double>(k % 7);
  }
  for (int variant = 0; variant < 3; ++variant) {
    nMDS record(un, 0, nullptr, ud, static_cast<uint32_t>(iterations), static_cast<uint32_t>(seed),
                1);
    record.AllocatePairs();
    record.SetInput(values.data());
    // Variants 0 and 1 run the plain schedule, variant 2 a default run.
    RunSettings settings = variant == 2 ? DefaultSettings() : RunSettings();
    settings.start = variant == 0   ? RunSettings::kGiven
                     : variant == 1 ? RunSettings::kDrawn
                                    : RunSettings::kClassical;
    settings.given = start.data();
    const RunReport report = Drive(record, settings, nullptr);
    if (report.goodness.size() != un) std::abort();
    std::vector<double> out(cells + 2, Unwritten());
    record.Output(out.data() + 1);
    if (!IsUnwritten(out.front()) || !IsUnwritten(out.back())) std::abort();
    if (cells > 0) RotateToPrincipalAxes(out.data() + 1, un, ud);
    if (!IsUnwritten(out.front()) || !IsUnwritten(out.back())) std::abort();
    // The run's own result: the same configuration, turned where asked.
    if (report.points.size() != cells) std::abort();
    if (variant == 2) {
      if (cells > 0 && std::memcmp(report.points.data(), out.data() + 1, cells * 8) != 0)
        std::abort();
      continue;
    }
    const std::vector<double> plain = reference::Run(
        un, 0, nullptr, ud, static_cast<uint32_t>(iterations), static_cast<uint32_t>(seed), 1,
        nullptr, values.data(), variant == 0 ? start.data() : nullptr);
    std::vector<double> got(cells);
    record.Output(got.data());
    if (cells > 0 && std::memcmp(plain.data(), got.data(), cells * 8) != 0) std::abort();
    if (cells > 0 && std::memcmp(report.points.data(), got.data(), cells * 8) != 0) std::abort();
  }
  return 0;
}
