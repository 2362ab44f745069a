// The map that objects are placed into: its points, its curve, and its rows
// measured as the fit measured its pairs.
#include "toolkit/toolkit.h"
#include "place/place.h"

#include <algorithm>

PlaceMap::PlaceMap(const double* points, size_t count, uint32_t dimensions, const double* rows,
                   uint32_t values, int32_t measure)
    : n(count), dims(dimensions), m(values), metric(measure) {
  at.resize(n * dims);
  for (uint32_t c = 0; c < dims; ++c) {
    // Turns R's column-major order into one stretch per point, so that a distance reads adjacent
    // values: with n = 3 and dims = 2, the second coordinate of point 1 moves from points[4] to
    // at[3].
    for (size_t j = 0; j < n; ++j) at[j * dims + c] = points[j + c * n];
  }
  if (rows != nullptr && metric >= kManhattan) {
    // A community measure walks the rows' entries that are not zero.
    sparse.FromDense(n, m, rows);
    isSparse = true;
  } else if (rows != nullptr) {
    data.resize(n * m);
    for (uint32_t v = 0; v < m; ++v) {
      for (size_t j = 0; j < n; ++j) data[j * m + v] = rows[j + v * n];
    }
  }
}

void PlaceMap::SetCurve(const double* diss, const double* fitted, size_t count, double stress) {
  curveDiss.assign(diss, diss + count);
  curveFit.assign(fitted, fitted + count);
  // Finite only while stress is below 1; a stress of 0.2 gives 1 / 0.96, about 1.042.
  targetScale = 1.0 / (1.0 - stress * stress);
  // The knots ascend by dissimilarity, so a tie at the top shows in the last two.
  tiedTop = count >= 2 && curveDiss[count - 2] == curveDiss[count - 1];
  if (tiedTop) {
    topDiss = curveDiss[count - 1];
    size_t first = count - 1;
    while (first > 0 && curveDiss[first - 1] == topDiss) --first;
    // Tied knots ascend by fitted distance, so the first of the run holds the least fit.
    topFloor = curveFit[first];
  }
}

double PlaceMap::Target(double diss) const {
  const size_t count = curveDiss.size();
  // The first knot strictly above `diss`, so that r - 1 is the last of any tied knots at or below
  // it. The curve needs at least one knot by now, as the end cases read it unchecked.
  const size_t r = static_cast<size_t>(std::upper_bound(curveDiss.begin(), curveDiss.end(), diss) -
                                       curveDiss.begin());
  if (r == 0) return curveFit[0];
  if (r == count) return curveFit[count - 1];
  const size_t lo = r - 1;
  if (curveDiss[lo] == diss) return curveFit[lo];
  // The divisor is above zero, since knot r lies strictly above `diss` and knot lo below it.
  // Between knots (0.2, 1.0) and (0.4, 2.0), 0.3 has share 0.5 and target 1.5.
  const double share = (diss - curveDiss[lo]) / (curveDiss[r] - curveDiss[lo]);
  return curveFit[lo] + share * (curveFit[r] - curveFit[lo]);
}

void PlaceMap::UseSparse(const int32_t* p, const int32_t* i, const double* x) {
  data.clear();
  sparse.FromColumns(n, m, p, i, x);
  isSparse = true;
}

void PlaceMap::UsePanels() {
  // In the other cases `panels` stays as it was; while it has no blocks, Panels() gives null and
  // the walker is handed the rows alone.
  if (isSparse && metric >= kManhattan && !sparse.missing) panels.From(sparse, metric);
}

double PlaceMap::Dissimilarity(const double* x, const double* y) const {
  return DissimilarityOf(metric, x, y, m);
}

void MeasureRowPairs(const PlaceMap& map, const int32_t* i, const int32_t* j, size_t count,
                     double* out) {
  const uint32_t m = map.m;
  const double* base = map.data.data();
  const auto first = [&](size_t r) { return static_cast<size_t>(std::min(i[r], j[r])); };
  const auto second = [&](size_t r) { return static_cast<size_t>(std::max(i[r], j[r])); };
  if (map.isSparse) {
    // Runs of pairs that share one row, the other rows in a range, are
    // measured together: worth blocking the rows for when the pairs are
    // many against the rows, as in a table's every pair.
    RowPanels own;
    const RowPanels* panels = map.Panels();
    if (panels == nullptr && count >= 8 * map.n && map.metric >= kManhattan &&
        !map.sparse.missing) {
      own.From(map.sparse, map.metric);
      panels = &own;
    }
    RowWalker walker(map.metric, m, map.sparse.missing);
    for (size_t r = 0; r < count;) {
      // The next pair decides which row is held: (0,3), (1,3), (2,3) hold row 3 against rows 0 to
      // 2, while (0,1), (0,2) hold row 0 against 1 and 2. A pair that starts no run is measured as
      // a run of one.
      const bool shareSecond = r + 1 < count && second(r + 1) == second(r);
      const size_t row = shareSecond ? second(r) : first(r);
      const auto other = [&](size_t q) { return shareSecond ? first(q) : second(q); };
      size_t run = 1;
      while (r + run < count && (shareSecond ? second(r + run) : first(r + run)) == row &&
             other(r + run) == other(r) + run) {
        ++run;
      }
      // The flag says whether the held row is the first of its pairs, which keeps the lower index
      // first either way.
      walker.Measure(map.sparse.Row(row), !shareSecond, map.sparse, panels, other(r), run, out + r);
      r += run;
    }
    return;
  }
  for (size_t r = 0; r < count; ++r) {
    out[r] = map.Dissimilarity(base + first(r) * m, base + second(r) * m);
  }
}
