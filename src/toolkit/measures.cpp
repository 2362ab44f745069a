// The dissimilarity measures on borrowed storage: the run's two, and those of
// community tables, dense and sparse.
#include "toolkit/toolkit.h"

#include <algorithm>
#include <cstring>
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

// The helpers the accumulators are written in, for one pair (double) or four
// at once (Lanes, one pair a lane): each lane takes the scalar's operations,
// so to its bits.
inline double Abs(double a) { return std::fabs(a); }
inline double Root(double a) { return std::sqrt(a); }
inline double Pick(bool c, double a, double b) { return c ? a : b; }
inline bool Either(bool a, bool b) { return a || b; }

typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneMask __attribute__((vector_size(32)));
inline Lanes Abs(const Lanes& a) {
  const LaneMask noSign = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(a) & noSign);
}
inline Lanes Root(const Lanes& a) {
  // Most products of a community walk are zeros, whose roots are themselves.
  const LaneMask nonzero = a != Lanes{};
  if ((nonzero[0] | nonzero[1] | nonzero[2] | nonzero[3]) == 0) return a;
  Lanes root = a;
  for (int k = 0; k < 4; ++k) root[k] = std::sqrt(a[k]);
  return root;
}
inline Lanes Pick(const LaneMask& c, const Lanes& a, const Lanes& b) {
  return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & c) |
                                 (reinterpret_cast<LaneMask>(b) & ~c));
}
inline LaneMask Either(const LaneMask& a, const LaneMask& b) { return a | b; }

// Each accumulator holds members of its type T alone, so that a lane of the
// four-pair one is the one-pair one (Lane() below); End is the one-pair's.
// Sum of |a - b|, and its mean over the usable columns (Gower, on columns
// scaled by their ranges beforehand).
template <typename T>
struct ManhattanOf {
  T sum = T{};
  void Add(const T& a, const T& b) { sum = sum + Abs(a - b); }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : sum; }
};
template <typename T>
struct GowerOf {
  T sum = T{};
  void Add(const T& a, const T& b) { sum = sum + Abs(a - b); }
  double End(uint32_t usable, uint32_t) const {
    return usable == 0 ? kUndefined : sum / static_cast<double>(usable);
  }
};
// The mean |a - b| over the columns where either value is positive.
template <typename T>
struct AltGowerOf {
  T sum = T{}, count = T{};
  void Add(const T& a, const T& b) {
    const T zero = T{};
    const auto either = Either(a > zero, b > zero);
    sum = Pick(either, sum + Abs(a - b), sum);
    count = Pick(either, count + (zero + 1.0), count);
  }
  double End(uint32_t, uint32_t) const { return count == 0.0 ? kUndefined : sum / count; }
};
// The mean of |a - b| / (|a| + |b|) over the columns where either is nonzero.
template <typename T>
struct CanberraOf {
  T sum = T{}, count = T{};
  void Add(const T& a, const T& b) {
    const T zero = T{};
    const auto either = Either(a != zero, b != zero);
    const T denominator = Abs(a) + Abs(b);
    const T term = Pick(denominator > zero, Abs(a - b) / denominator,
                        zero + std::numeric_limits<double>::infinity());
    sum = Pick(either, sum + term, sum);
    count = Pick(either, count + (zero + 1.0), count);
  }
  double End(uint32_t, uint32_t) const { return count == 0.0 ? kUndefined : sum / count; }
};
// Sum |a - b| / sum (a + b), and Jaccard's 2B / (1 + B) of it.
template <typename T>
struct BrayOf {
  T diff = T{}, total = T{};
  void Add(const T& a, const T& b) {
    diff = diff + Abs(a - b);
    total = total + (a + b);
  }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : diff / total; }
};
template <typename T>
struct JaccardOf : BrayOf<T> {
  double End(uint32_t usable, uint32_t) const {
    const double bray = BrayOf<T>::End(usable, 0);
    return 2.0 * bray / (1.0 + bray);
  }
};
// 1 - (sum min / sum a + sum min / sum b) / 2, at least 0.
template <typename T>
struct KulczynskiOf {
  T shared = T{}, ta = T{}, tb = T{};
  void Add(const T& a, const T& b) {
    shared = shared + Pick(a < b, a, b);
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
template <typename T>
struct ChordOf {
  T cross = T{}, sa = T{}, sb = T{};
  void Add(const T& a, const T& b) {
    cross = cross + a * b;
    sa = sa + a * a;
    sb = sb + b * b;
  }
  double End(uint32_t usable, uint32_t) const { return ChordEnd(usable, cross, sa, sb); }
};
template <typename T>
struct HellingerOf {
  T cross = T{}, sa = T{}, sb = T{};
  void Add(const T& a, const T& b) {
    cross = cross + Root(a * b);
    sa = sa + a;
    sb = sb + b;
  }
  double End(uint32_t usable, uint32_t) const { return ChordEnd(usable, cross, sa, sb); }
};
// The plain Euclidean distance, of rows transformed beforehand (chi-square).
template <typename T>
struct PlainOf {
  T sum = T{};
  void Add(const T& a, const T& b) {
    const T d = a - b;
    sum = sum + d * d;
  }
  double End(uint32_t usable, uint32_t) const { return usable == 0 ? kUndefined : std::sqrt(sum); }
};

using Manhattan = ManhattanOf<double>;
using Gower = GowerOf<double>;
using AltGower = AltGowerOf<double>;
using Canberra = CanberraOf<double>;
using Bray = BrayOf<double>;
using Jaccard = JaccardOf<double>;
using Kulczynski = KulczynskiOf<double>;
using Chord = ChordOf<double>;
using Hellinger = HellingerOf<double>;
using Plain = PlainOf<double>;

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

// Lane k of a four-pair accumulator, as a one-pair one.
template <template <typename> class Acc>
Acc<double> Lane(const Acc<Lanes>& four, int k) {
  static_assert(sizeof(Acc<Lanes>) == 4 * sizeof(Acc<double>), "members of T alone");
  constexpr size_t fields = sizeof(Acc<double>) / sizeof(double);
  double all[4 * fields], one[fields];
  std::memcpy(all, &four, sizeof all);
  for (size_t f = 0; f < fields; ++f) one[f] = all[4 * f + k];
  Acc<double> out;
  std::memcpy(&out, one, sizeof out);
  return out;
}

// Four pairs of the row with a block's rows, over the columns where any of
// the five has an entry, in index order; a column where a pair's two values
// are zero leaves its sums as they were, so each lane has the bits of its
// pair's own walk. Two blocks go side by side, so that two chains of sums
// hide each other's latency.
template <template <typename> class Acc, bool rowFirst>
inline __attribute__((always_inline)) void WalkBody(const double* row, const uint64_t* rowMask,
                                                    const double* panel, const uint64_t* masks,
                                                    size_t words, uint32_t m, size_t count,
                                                    double* out) {
  const size_t stride = 4 * static_cast<size_t>(m);
  Acc<Lanes> one, two;
  for (size_t w = 0; w < words; ++w) {
    uint64_t u = rowMask[w] | masks[w] | masks[words + w];
    while (u != 0) {
      const size_t c = w * 64 + static_cast<size_t>(__builtin_ctzll(u));
      u &= u - 1;
      const double r = row[c];
      const Lanes x = {r, r, r, r};
      Lanes y, z;
      std::memcpy(&y, panel + 4 * c, sizeof y);
      std::memcpy(&z, panel + stride + 4 * c, sizeof z);
      if (rowFirst) {
        one.Add(x, y);
        two.Add(x, z);
      } else {
        one.Add(y, x);
        two.Add(z, x);
      }
    }
  }
  for (size_t k = 0; k < count; ++k) {
    const Acc<double> lane =
        k < 4 ? Lane<Acc>(one, static_cast<int>(k)) : Lane<Acc>(two, static_cast<int>(k - 4));
    out[k] = Zap(lane.End(m, m));
  }
}

template <template <typename> class Acc, bool rowFirst>
void WalkPlain(const double* row, const uint64_t* rowMask, const double* panel,
               const uint64_t* masks, size_t words, uint32_t m, size_t count, double* out) {
  WalkBody<Acc, rowFirst>(row, rowMask, panel, masks, words, m, count, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_WIDE 1
// The same with the machine's 256-bit registers where it has them: the
// lanes take the same operations, so the same bits.
template <template <typename> class Acc, bool rowFirst>
__attribute__((target("avx2"))) void WalkWide(const double* row, const uint64_t* rowMask,
                                              const double* panel, const uint64_t* masks,
                                              size_t words, uint32_t m, size_t count, double* out) {
  WalkBody<Acc, rowFirst>(row, rowMask, panel, masks, words, m, count, out);
}
#endif

template <template <typename> class Acc>
void WalkEight(bool wide, bool rowFirst, const double* row, const uint64_t* rowMask,
               const double* panel, const uint64_t* masks, size_t words, uint32_t m, size_t count,
               double* out) {
#ifdef QUORVEL_WIDE
  if (wide) {
    return rowFirst ? WalkWide<Acc, true>(row, rowMask, panel, masks, words, m, count, out)
                    : WalkWide<Acc, false>(row, rowMask, panel, masks, words, m, count, out);
  }
#else
  (void)wide;
#endif
  return rowFirst ? WalkPlain<Acc, true>(row, rowMask, panel, masks, words, m, count, out)
                  : WalkPlain<Acc, false>(row, rowMask, panel, masks, words, m, count, out);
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

void RowPanels::From(const SparseRows& rows) {
  m = rows.m;
  words = (static_cast<size_t>(m) + 63) / 64;
  // Whole pairs of blocks, the last one's missing rows zero.
  blocks = (rows.n + 7) / 8 * 2;
  values.assign(blocks * 4 * static_cast<size_t>(m), 0.0);
  masks.assign(blocks * words, 0);
  for (size_t i = 0; i < rows.n; ++i) {
    const SparseRow r = rows.Row(i);
    double* block = values.data() + (i / 4) * 4 * static_cast<size_t>(m);
    uint64_t* mask = masks.data() + (i / 4) * words;
    for (uint32_t e = 0; e < r.count; ++e) {
      const uint32_t c = r.columns[e];
      block[4 * static_cast<size_t>(c) + i % 4] = r.values[e];
      mask[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
}

RowWalker::RowWalker(int32_t code, uint32_t m, bool missing)
    : code_(code),
      m_(m),
      fast_(code >= kManhattan && code < kMetricCount && !missing),
      words_((static_cast<size_t>(m) + 63) / 64) {
#ifdef QUORVEL_WIDE
  wide_ = __builtin_cpu_supports("avx2");
#endif
  if (!fast_) return;
  row_.assign(m, 0.0);
  rowMask_.assign(words_, 0);
}

void RowWalker::Measure(const SparseRow& row, bool rowFirst, const SparseRows& rows,
                        const RowPanels* panels, size_t first, size_t count, double* out) {
  const auto one = [&](size_t r) {
    const SparseRow other = rows.Row(first + r);
    out[r] =
        rowFirst ? DissimilarityOf(code_, row, other, m_) : DissimilarityOf(code_, other, row, m_);
  };
  size_t r = 0;
  if (!fast_ || panels == nullptr) {
    for (; r < count; ++r) one(r);
    return;
  }
  // Pair by pair up to a pair of blocks' first row, then eight at a time.
  for (; r < count && (first + r) % 8 != 0; ++r) one(r);
  if (r == count) return;
  for (uint32_t e = 0; e < row.count; ++e) {
    const uint32_t c = row.columns[e];
    row_[c] = row.values[e];
    rowMask_[c >> 6] |= uint64_t{1} << (c & 63);
  }
  for (; r < count; r += 8) {
    const size_t block = (first + r) / 4;
    const double* panel = panels->values.data() + block * 4 * static_cast<size_t>(m_);
    const uint64_t* masks = panels->masks.data() + block * words_;
    Walk(rowFirst, panel, masks, std::min<size_t>(8, count - r), out + r);
  }
  for (uint32_t e = 0; e < row.count; ++e) row_[row.columns[e]] = 0.0;
  std::fill(rowMask_.begin(), rowMask_.end(), 0);
}

#define QUORVEL_WALK(ACC) \
  return WalkEight<ACC>(wide_, rowFirst, row, rowMask, panel, masks, words_, m_, count, out)

void RowWalker::Walk(bool rowFirst, const double* panel, const uint64_t* masks, size_t count,
                     double* out) const {
  const double* row = row_.data();
  const uint64_t* rowMask = rowMask_.data();
  switch (code_) {
    case kManhattan:
      QUORVEL_WALK(ManhattanOf);
    case kGower:
      QUORVEL_WALK(GowerOf);
    case kAltGower:
      QUORVEL_WALK(AltGowerOf);
    case kCanberra:
      QUORVEL_WALK(CanberraOf);
    case kBray:
      QUORVEL_WALK(BrayOf);
    case kJaccard:
      QUORVEL_WALK(JaccardOf);
    case kKulczynski:
      QUORVEL_WALK(KulczynskiOf);
    case kChord:
      QUORVEL_WALK(ChordOf);
    case kHellinger:
      QUORVEL_WALK(HellingerOf);
    default:
      QUORVEL_WALK(PlainOf);
  }
}

#undef QUORVEL_WALK

SparseRow SparseRows::Row(size_t i) const {
  const uint64_t from = starts[i];
  return SparseRow{columns.data() + from, values.data() + from,
                   static_cast<uint32_t>(starts[i + 1] - from)};
}

void SparseRows::FromColumns(size_t rowCount, uint32_t columnCount, const int32_t* p,
                             const int32_t* index, const double* x) {
  n = rowCount;
  m = columnCount;
  missing = false;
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
      missing = missing || IsMissing(x[e]);
    }
  }
}

void SparseRows::FromRows(size_t rowCount, uint32_t columnCount, const int32_t* p,
                          const int32_t* index, const double* x) {
  n = rowCount;
  m = columnCount;
  const size_t entries = static_cast<size_t>(p[rowCount]);
  starts.assign(p, p + rowCount + 1);
  columns.assign(index, index + entries);
  values.assign(x, x + entries);
  missing = std::any_of(values.begin(), values.end(), [](double v) { return IsMissing(v); });
}

void SparseRows::FromDense(size_t rowCount, uint32_t columnCount, const double* x) {
  n = rowCount;
  m = columnCount;
  missing = false;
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
      missing = missing || IsMissing(v);
    }
  }
}
