// The input: every pair's dissimilarity, measured or given, and its rank.
#include "engine/nmds.h"

#include <algorithm>

bool nMDS::MeasureInput() {
  // A community measure walks the entries that are not zero, as of a sparse
  // table, with the bits of the dense walk.
  SparseRows entries;
  if (measure != kPearson && sparse == nullptr && data != nullptr) {
    entries.FromDense(numPoints, numValues, data);
    sparse = &entries;
  }
  const bool own = sparse == &entries;
  // The code the pairs are measured with: the plain run's choice of two by
  // `metric`, or the community measure.
  const int32_t code = measure != kPearson ? measure : metric != kPearson ? kEuclidean : kPearson;
  // Euclidean rows with no missing value are measured many pairs at a time
  // from the columns as they are.
  const size_t cells = static_cast<size_t>(numPoints) * numValues;
  const bool whole = sparse == nullptr && code == kEuclidean &&
                     std::none_of(data, data + cells, [](double v) { return IsMissing(v); });
  // Otherwise one point vector per row, stored back to back: point p's M
  // values start at p * M, in column order. A sparse table is measured as
  // it is.
  std::vector<double> points(sparse != nullptr || whole ? 0 : cells);
  for (uint32_t v = 0; v < numValues && !points.empty(); ++v) {
    for (uint32_t p = 0; p < numPoints; ++p) {
      points[static_cast<size_t>(p) * numValues + v] = data[p + static_cast<size_t>(v) * numPoints];
    }
  }
  const double* base = points.data();
  // A community measure walks eight pairs of a row at a time, the others'
  // rows in blocks.
  RowPanels panels;
  const bool usePanels = sparse != nullptr && measure >= kManhattan && !sparse->missing;
  if (usePanels) panels.From(*sparse, measure);
  // Rows in ranges of about equal numbers of pairs and values; each pair is
  // measured alone, so any split gives the same bits.
  const uint64_t pairs = PairCount(numPoints);
  const uint64_t work = pairs * std::max<uint32_t>(numValues, 1);
  const size_t tasks = static_cast<size_t>(
      std::min<uint64_t>(std::max<uint64_t>(1, work >> 18), std::max<uint32_t>(numPoints, 1)));
  const std::vector<uint32_t> rows = RowShares(numPoints, tasks);
  const bool done = ParallelFor(
      pool, tasks,
      [&](size_t t, uint32_t) {
        double* out = inputDistances + PairRowStart(numPoints, rows[t]);
        RowWalker walker(code, numValues, sparse != nullptr && sparse->missing);
        for (uint32_t i = rows[t]; i < rows[t + 1]; ++i) {
          if (sparse != nullptr) {
            walker.Measure(sparse->Row(i), true, *sparse, usePanels ? &panels : nullptr, i + 1,
                           numPoints - i - 1, out);
            out += numPoints - i - 1;
            continue;
          }
          if (whole) {
            EuclideanRowOf(data, numPoints, numValues, i, i + 1, numPoints, out);
            out += numPoints - i - 1;
            continue;
          }
          const double* x = base + static_cast<size_t>(i) * numValues;
          for (uint32_t j = i + 1; j < numPoints; ++j) {
            const double* y = base + static_cast<size_t>(j) * numValues;
            *out++ = code == kEuclidean ? EuclideanOf(x, numValues, y, numValues)
                     : code == kPearson ? PearsonOf(x, numValues, y, numValues)
                                        : CommunityOf(code, x, y, numValues);
          }
        }
      },
      checkpoint);
  if (own) sparse = nullptr;
  return done;
}

void nMDS::SetInput(const double* values) {
  std::copy(values, values + PairCount(numPoints), inputDistances);
}

bool nMDS::RankInput() {
  return RankWith(rankWorkspace, inputDistances, inputRanks, PairCount(numPoints), nullptr, pool,
                  checkpoint, inputTies);
}
