// The dissimilarity measures on borrowed storage: the run's two, and those of
// community tables, dense and sparse.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <limits>

double PearsonOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength) {
  const uint32_t walk = std::min(xLength, yLength);
  int32_t n = static_cast<int32_t>(xLength);
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) --n;
  }
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    const double a = x[k];
    const double b = y[k];
    sx = sx + a;
    sy = sy + b;
    sxy = sxy + a * b;
    sxx = sxx + a * a;
    syy = syy + b * b;
  }
  const double count = static_cast<double>(n);
  const double cross = sxy - (sx * sy) / count;
  const double vx = sxx - (sx * sx) / count;
  const double vy = syy - (sy * sy) / count;
  return -(cross / std::sqrt(vy * vx));
}

double EuclideanOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength) {
  const uint32_t walk = std::min(xLength, yLength);
  double sum = 0.0;
  uint32_t usable = 0;
  for (uint32_t k = 0; k < walk; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    const double d = x[k] - y[k];
    sum = sum + d * d;
    ++usable;
  }
  const double n = static_cast<double>(xLength);
  return std::sqrt((sum * static_cast<double>(usable)) / n);
}

// ---- The measures of community tables ----
//
// Each measure is a sum over the columns where both rows have a value, kept
// by an accumulator that takes the pair's values column by column in index
// order and closes with the count of those columns. Every accumulator is
// left as it was by a column where both values are zero (it adds +0.0 to
// sums that start at +0.0, and counts such a column only where every usable
// column counts), so the sparse walk, which visits only the columns where
// one of the rows has an entry, gives the dense walk's bits.

namespace {

const double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Values below this are the rounding noise of a zero, as vegdist takes them.
inline double Zap(double d) { return d < 1e-15 ? 0.0 : d; }

// Sum of |a - b|, and its mean over the usable columns (Gower, on columns
// scaled by their ranges beforehand).
struct Manhattan {
  double sum = 0.0;
  void Add(double a, double b) { sum = sum + std::fabs(a - b); }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : sum; }
};
struct Gower {
  double sum = 0.0;
  void Add(double a, double b) { sum = sum + std::fabs(a - b); }
  double End(uint32_t usable, uint32_t) const {
    return usable == 0 ? kUndefined : sum / static_cast<double>(usable);
  }
};
// The mean |a - b| over the columns where either value is positive.
struct AltGower {
  double sum = 0.0;
  uint32_t count = 0;
  void Add(double a, double b) {
    if (a > 0 || b > 0) {
      sum = sum + std::fabs(a - b);
      ++count;
    }
  }
  double End(uint32_t, uint32_t) const {
    return count == 0 ? kUndefined : sum / static_cast<double>(count);
  }
};
// The mean of |a - b| / (|a| + |b|) over the columns where either is nonzero.
struct Canberra {
  double sum = 0.0;
  uint32_t count = 0;
  void Add(double a, double b) {
    if (a != 0 || b != 0) {
      ++count;
      const double denominator = std::fabs(a) + std::fabs(b);
      sum = sum + (denominator > 0.0 ? std::fabs(a - b) / denominator
                                     : std::numeric_limits<double>::infinity());
    }
  }
  double End(uint32_t, uint32_t) const {
    return count == 0 ? kUndefined : sum / static_cast<double>(count);
  }
};
// Sum |a - b| / sum (a + b), and Jaccard's 2B / (1 + B) of it.
struct Bray {
  double diff = 0.0, total = 0.0;
  void Add(double a, double b) {
    diff = diff + std::fabs(a - b);
    total = total + (a + b);
  }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : diff / total; }
};
struct Jaccard : Bray {
  double End(uint32_t usable, uint32_t) const {
    const double bray = Bray::End(usable, 0);
    return 2.0 * bray / (1.0 + bray);
  }
};
// 1 - (sum min / sum a + sum min / sum b) / 2, at least 0.
struct Kulczynski {
  double shared = 0.0, ta = 0.0, tb = 0.0;
  void Add(double a, double b) {
    shared = shared + (a < b ? a : b);
    ta = ta + a;
    tb = tb + b;
  }
  double End(uint32_t usable, uint32_t) const {
    if (usable == 0) return kUndefined;
    const double d = 1.0 - shared / ta / 2.0 - shared / tb / 2.0;
    return d < 0.0 ? 0.0 : d;
  }
};
// sqrt(2 (1 - c / sqrt(s_a s_b))), with c the cross products and s the sums
// of squares (chord), or c the sum of sqrt(a b) and s the sums (Hellinger),
// each over the pair's usable columns; rounding below zero is zero.
inline double ChordEnd(uint32_t usable, double cross, double sa, double sb) {
  if (usable == 0) return kUndefined;
  const double inside = 2.0 * (1.0 - cross / std::sqrt(sa * sb));
  return inside < 0.0 ? 0.0 : std::sqrt(inside);
}
struct Chord {
  double cross = 0.0, sa = 0.0, sb = 0.0;
  void Add(double a, double b) {
    cross = cross + a * b;
    sa = sa + a * a;
    sb = sb + b * b;
  }
  double End(uint32_t usable, uint32_t) const { return ChordEnd(usable, cross, sa, sb); }
};
struct Hellinger {
  double cross = 0.0, sa = 0.0, sb = 0.0;
  void Add(double a, double b) {
    cross = cross + std::sqrt(a * b);
    sa = sa + a;
    sb = sb + b;
  }
  double End(uint32_t usable, uint32_t) const { return ChordEnd(usable, cross, sa, sb); }
};
// The plain Euclidean distance, of rows transformed beforehand (chi-square).
struct Plain {
  double sum = 0.0;
  void Add(double a, double b) {
    const double d = a - b;
    sum = sum + d * d;
  }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : std::sqrt(sum); }
};

template <typename Sum>
double Dense(const double* x, const double* y, uint32_t m) {
  Sum s;
  uint32_t usable = 0;
  for (uint32_t k = 0; k < m; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    ++usable;
    s.Add(x[k], y[k]);
  }
  return Zap(s.End(usable, m));
}

// The columns where either row has an entry, in index order; a missing
// entry takes its column out of the usable ones.
// The run's two measures on sparse rows, with EuclideanOf's and PearsonOf's
// arithmetic: n is m, less the missing columns for Pearson's count.
struct Euclidean {
  double sum = 0.0;
  void Add(double a, double b) {
    const double d = a - b;
    sum = sum + d * d;
  }
  double End(uint32_t usable, uint32_t m) const {
    return std::sqrt((sum * static_cast<double>(usable)) / static_cast<double>(m));
  }
};
struct Pearson {
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  void Add(double a, double b) {
    sx = sx + a;
    sy = sy + b;
    sxy = sxy + a * b;
    sxx = sxx + a * a;
    syy = syy + b * b;
  }
  double End(uint32_t usable, uint32_t) const {
    const double count = static_cast<double>(static_cast<int32_t>(usable));
    const double cross = sxy - (sx * sy) / count;
    const double vx = sxx - (sx * sx) / count;
    const double vy = syy - (sy * sy) / count;
    return -(cross / std::sqrt(vy * vx));
  }
};

template <typename Sum>
double SparseSum(const SparseRow& x, const SparseRow& y, uint32_t m) {
  Sum s;
  uint32_t missing = 0, a = 0, b = 0;
  while (a < x.count || b < y.count) {
    const uint32_t ca = a < x.count ? x.columns[a] : UINT32_MAX;
    const uint32_t cb = b < y.count ? y.columns[b] : UINT32_MAX;
    double va = 0.0, vb = 0.0;
    if (ca <= cb) va = x.values[a++];
    if (cb <= ca) vb = y.values[b++];
    if (IsMissing(va) || IsMissing(vb)) {
      ++missing;
      continue;
    }
    s.Add(va, vb);
  }
  return s.End(m - missing, m);
}

template <typename Sum>
double Sparse(const SparseRow& x, const SparseRow& y, uint32_t m) {
  return Zap(SparseSum<Sum>(x, y, m));
}

}  // namespace

#define QUORVEL_COMMUNITY(WALK)         \
  switch (code) {                       \
    case kManhattan:                    \
      return WALK<Manhattan>(x, y, m);  \
    case kGower:                        \
      return WALK<Gower>(x, y, m);      \
    case kAltGower:                     \
      return WALK<AltGower>(x, y, m);   \
    case kCanberra:                     \
      return WALK<Canberra>(x, y, m);   \
    case kBray:                         \
      return WALK<Bray>(x, y, m);       \
    case kJaccard:                      \
      return WALK<Jaccard>(x, y, m);    \
    case kKulczynski:                   \
      return WALK<Kulczynski>(x, y, m); \
    case kChord:                        \
      return WALK<Chord>(x, y, m);      \
    case kHellinger:                    \
      return WALK<Hellinger>(x, y, m);  \
    case kChisq:                        \
      return WALK<Plain>(x, y, m);      \
    default:                            \
      return kUndefined;                \
  }

double CommunityOf(int32_t code, const double* x, const double* y, uint32_t m) {
  QUORVEL_COMMUNITY(Dense)
}

double DissimilarityOf(int32_t code, const SparseRow& x, const SparseRow& y, uint32_t m) {
  if (code == kPearson) return SparseSum<Pearson>(x, y, m);
  if (code == kEuclidean) return SparseSum<Euclidean>(x, y, m);
  QUORVEL_COMMUNITY(Sparse)
}

#undef QUORVEL_COMMUNITY

SparseRow SparseRows::Row(size_t i) const {
  const uint64_t from = starts[i];
  return SparseRow{columns.data() + from, values.data() + from,
                   static_cast<uint32_t>(starts[i + 1] - from)};
}

void SparseRows::FromColumns(size_t rowCount, uint32_t columnCount, const int32_t* p,
                             const int32_t* index, const double* x) {
  n = rowCount;
  m = columnCount;
  const uint64_t entries = static_cast<uint64_t>(p[columnCount]);
  starts.assign(n + 1, 0);
  for (uint64_t e = 0; e < entries; ++e) ++starts[static_cast<size_t>(index[e]) + 1];
  for (size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
  columns.resize(entries);
  values.resize(entries);
  std::vector<uint64_t> next(starts.begin(), starts.end() - 1);
  // Column by column, so each row's entries come in ascending column order.
  for (uint32_t c = 0; c < columnCount; ++c) {
    for (int32_t e = p[c]; e < p[c + 1]; ++e) {
      const uint64_t at = next[static_cast<size_t>(index[e])]++;
      columns[at] = c;
      values[at] = x[e];
    }
  }
}

void SparseRows::FromDense(size_t rowCount, uint32_t columnCount, const double* x) {
  n = rowCount;
  m = columnCount;
  starts.assign(n + 1, 0);
  const auto kept = [](double v) { return v != 0.0 || IsMissing(v); };
  for (uint32_t c = 0; c < columnCount; ++c) {
    for (size_t i = 0; i < n; ++i) starts[i + 1] += kept(x[i + c * n]) ? 1 : 0;
  }
  for (size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
  columns.resize(starts[n]);
  values.resize(starts[n]);
  std::vector<uint64_t> next(starts.begin(), starts.end() - 1);
  for (uint32_t c = 0; c < columnCount; ++c) {
    for (size_t i = 0; i < n; ++i) {
      const double v = x[i + c * n];
      if (!kept(v)) continue;
      const uint64_t at = next[i]++;
      columns[at] = c;
      values[at] = v;
    }
  }
}
