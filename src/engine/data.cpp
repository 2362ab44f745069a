// The input: every pair's dissimilarity, measured or given, and its rank.
#include "engine/nmds.h"

#include <algorithm>
#include <cmath>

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
  // The extremes of each range's values, taken from each row while it is in
  // cache, so that the ranking need not pass over them all again for them.
  struct Extremes {
    double lo = 0.0, hi = 0.0;
    bool any = false, missing = false;
  };
  std::vector<Extremes> extremes(tasks);
  measuredOf_ = nullptr;
  const bool done = ParallelFor(
      pool, tasks,
      [&](size_t t, uint32_t) {
        double* out = inputDistances + PairRowStart(numPoints, rows[t]);
        RowWalker walker(code, numValues, sparse != nullptr && sparse->missing);
        Extremes& e = extremes[t];
        for (uint32_t i = rows[t]; i < rows[t + 1]; ++i) {
          const uint32_t count = numPoints - i - 1;
          if (sparse != nullptr) {
            walker.Measure(sparse->Row(i), true, *sparse, usePanels ? &panels : nullptr, i + 1,
                           count, out);
          } else if (whole) {
            EuclideanRowOf(data, numPoints, numValues, i, i + 1, numPoints, out);
          } else {
            const double* x = base + static_cast<size_t>(i) * numValues;
            for (uint32_t j = i + 1; j < numPoints; ++j) {
              const double* y = base + static_cast<size_t>(j) * numValues;
              out[j - i - 1] = code == kEuclidean ? EuclideanOf(x, numValues, y, numValues)
                               : code == kPearson ? PearsonOf(x, numValues, y, numValues)
                                                  : CommunityOf(code, x, y, numValues);
            }
          }
          if (count > 0 && !e.any) {
            e.lo = e.hi = out[0];
            e.any = true;
          }
          double lo = e.lo, hi = e.hi;
          bool missing = false;
          for (uint32_t r = 0; r < count; ++r) {
            const double v = out[r];
            missing |= std::isnan(v);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
          }
          e.lo = lo;
          e.hi = hi;
          e.missing |= missing;
          out += count;
        }
      },
      checkpoint);
  if (own) sparse = nullptr;
  // In pair order, the first of equal extremes kept, as the ranking finds them.
  bool any = false, missing = false;
  for (const Extremes& e : extremes) {
    if (!e.any) continue;
    missing |= e.missing;
    if (!any) measuredRange_ = RankRange{e.lo, e.hi};
    any = true;
    measuredRange_.lo = e.lo < measuredRange_.lo ? e.lo : measuredRange_.lo;
    measuredRange_.hi = e.hi > measuredRange_.hi ? e.hi : measuredRange_.hi;
  }
  if (done && any && !missing) measuredOf_ = inputDistances;
  return done;
}

void nMDS::SetInput(const double* values) {
  measuredOf_ = nullptr;
  std::copy(values, values + PairCount(numPoints), inputDistances);
}

bool nMDS::RankInput() {
  // The measured extremes hold only for the values they were taken of: a
  // weighing ranks a masked copy instead.
  const bool known = measuredOf_ != nullptr && measuredOf_ == inputDistances;
  return RankWith(rankWorkspace, inputDistances, inputRanks, PairCount(numPoints),
                  known ? &measuredRange_ : nullptr, pool, checkpoint, inputTies);
}
