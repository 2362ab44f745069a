// The dissimilarity measures on borrowed storage: the run's two, and those of
// community tables, dense and sparse.
#include "toolkit/toolkit.h"
#include "toolkit/lanes.h"

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Turns two columns into one dissimilarity, either the negated Pearson correlation or a scaled
// Euclidean distance, in index order over their common length, skipping positions where either
// value is missing.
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
  // Centred sums come from the raw ones: x = (1, 2, 3), y = (2, 4, 6) give cross 28 - 72/3 = 4, vx
  // 2, vy 8, hence -(4 / sqrt(16)) = -1.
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
    // Counts only positions present in both columns, because this count scales the sum below.
    ++usable;
  }
  const double n = static_cast<double>(xLength);
  return std::sqrt((sum * static_cast<double>(usable)) / n);
}

void EuclideanRowOf(const double* table, size_t n, uint32_t m, size_t i, size_t from, size_t to,
                    double* out) {
  using lanes::Load;
  using lanes::Pair;
  using lanes::Splat;
  using lanes::Store;
  // A stretch of pairs at a time, its sums in `out` itself, which stays in
  // the first-level cache while every column passes over it.
  constexpr size_t kStretch = 256;
  const double count = static_cast<double>(m);
  for (size_t lo = from; lo < to; lo += kStretch) {
    const size_t hi = std::min(to, lo + kStretch), width = hi - lo;
    double* sum = out + (lo - from);
    std::fill(sum, sum + width, 0.0);
    for (uint32_t v = 0; v < m; ++v) {
      const double* column = table + static_cast<size_t>(v) * n;
      const double xv = column[i];
      const Pair x = Splat(xv);
      const double* y = column + lo;
      size_t r = 0;
      for (; r + 4 <= width; r += 4) {
        const Pair d0 = x - Load(y + r), d1 = x - Load(y + r + 2);
        Store(sum + r, Load(sum + r) + d0 * d0);
        Store(sum + r + 2, Load(sum + r + 2) + d1 * d1);
      }
      for (; r < width; ++r) {
        const double d = xv - y[r];
        sum[r] = sum[r] + d * d;
      }
    }
    // usable = n = m: no value is missing.
    size_t r = 0;
    for (; r + 2 <= width; r += 2) {
      Store(sum + r, lanes::Sqrt((Load(sum + r) * Splat(count)) / Splat(count)));
    }
    for (; r < width; ++r) sum[r] = std::sqrt((sum[r] * count) / count);
  }
}

// ---- The measures of community tables ----// ---- The measures of community tables ----
//
// Each measure is made of sums over the columns where both rows have a
// value, in index order: sums of one row's values alone (its sides: its
// total, its sum of squares, ...) and sums of a cross term of the pair's two
// values, then closed by the measure's formula. Every cross term is zero
// where either value is zero, and every side term of a zero is +0.0, added
// to sums that start at +0.0: so a sparse walk, which visits only the columns
// where one of the rows has an entry, gives the dense walk's bits; the sides
// of a row with no missing value can be summed once for all its pairs; and
// the cross sums of a row against others need only the row's own entries.

namespace {

const double kUndefined = std::numeric_limits<double>::quiet_NaN();

// Values below this are the rounding noise of a zero, as vegdist takes them.
inline double Zap(double d) { return d < 1e-15 ? 0.0 : d; }

// The helpers the cross terms are written in, for one pair (double) or four
// at once (Lanes, one pair a lane): each lane takes the scalar's operations,
// so to its bits.
inline double Abs(double a) { return std::fabs(a); }
inline double Root(double a) { return std::sqrt(a); }
inline double Pick(bool c, double a, double b) { return c ? a : b; }
inline bool Either(bool a, bool b) { return a || b; }
inline bool Both(bool a, bool b) { return a && b; }
inline bool SameSign(double a, double b) { return std::signbit(a) == std::signbit(b); }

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
#ifdef __SSE2__
  // The correctly rounded root of each lane, two at a time.
  double v[4];
  std::memcpy(v, &a, sizeof v);
  _mm_storeu_pd(v, _mm_sqrt_pd(_mm_loadu_pd(v)));
  _mm_storeu_pd(v + 2, _mm_sqrt_pd(_mm_loadu_pd(v + 2)));
  std::memcpy(&root, v, sizeof v);
#else
  for (int k = 0; k < 4; ++k) root[k] = std::sqrt(a[k]);
#endif
  return root;
}
inline Lanes Pick(const LaneMask& c, const Lanes& a, const Lanes& b) {
  return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & c) |
                                 (reinterpret_cast<LaneMask>(b) & ~c));
}
inline LaneMask Either(const LaneMask& a, const LaneMask& b) { return a | b; }
inline LaneMask Both(const LaneMask& a, const LaneMask& b) { return a & b; }
inline LaneMask SameSign(const Lanes& a, const Lanes& b) {
  return (reinterpret_cast<LaneMask>(a) ^ reinterpret_cast<LaneMask>(b)) >= LaneMask{};
}

template <typename T>
inline T Min(const T& a, const T& b) {
  return Pick(a < b, a, b);
}

// Each measure: kSides side sums of a row (Side() adds a value's terms),
// its cross sums (members of its type T alone, so that a lane of the
// four-pair one is the one-pair one: Lane() below), and End(), the one-pair
// measure from the two rows' sides and the count of usable columns. kOwn
// says that the cross terms vanish where either value is zero.
//
// Sum |a - b| is the sum of |a| and of |b| less twice the sum of
// min(|a|, |b|) over the columns where a and b have one sign (Manhattan,
// Gower on columns scaled by their ranges beforehand, Bray-Curtis, Jaccard):
// exact on counts, and 0 for equal rows.
template <typename T>
struct AbsoluteOf {
  static constexpr int kSides = 2;  // sum |a|, sum a
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) {
    s[0] = s[0] + std::fabs(a);
    s[1] = s[1] + a;
  }
  T shared = T{};
  void Add(const T& a, const T& b) {
    // Where either is zero, so is the min: the sign bits need not say.
    shared = shared + Pick(SameSign(a, b), Min(Abs(a), Abs(b)), T{});
  }
  double Difference(const double* sa, const double* sb) const {
    return (sa[0] + sb[0]) - (shared + shared);
  }
};
template <typename T>
struct ManhattanOf : AbsoluteOf<T> {
  double End(const double* sa, const double* sb, uint32_t usable) const {
    return usable == 0 ? kUndefined : this->Difference(sa, sb);
  }
};
template <typename T>
struct GowerOf : AbsoluteOf<T> {
  double End(const double* sa, const double* sb, uint32_t usable) const {
    return usable == 0 ? kUndefined : this->Difference(sa, sb) / static_cast<double>(usable);
  }
};
// Sum |a - b| / sum (a + b), and Jaccard's 2B / (1 + B) of it.
template <typename T>
struct BrayOf : AbsoluteOf<T> {
  double End(const double* sa, const double* sb, uint32_t usable) const {
    return usable == 0 ? kUndefined : this->Difference(sa, sb) / (sa[1] + sb[1]);
  }
};
template <typename T>
struct JaccardOf : BrayOf<T> {
  double End(const double* sa, const double* sb, uint32_t usable) const {
    const double bray = BrayOf<T>::End(sa, sb, usable);
    return 2.0 * bray / (1.0 + bray);
  }
};
// The mean |a - b| over the columns where either value is positive: the
// sums of the positive values and their counts, less for each column where
// both are positive 2 min(a, b) and one column, plus |min(a, b)| where one
// is positive and the other negative.
template <typename T>
struct AltGowerOf {
  static constexpr int kSides = 2;  // sum of the positive values, their count
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) {
    s[0] = s[0] + (a > 0.0 ? a : 0.0);
    s[1] = s[1] + (a > 0.0 ? 1.0 : 0.0);
  }
  T sum = T{}, both = T{};
  void Add(const T& a, const T& b) {
    const T zero = T{};
    const auto two = Both(a > zero, b > zero);
    const T low = Min(a, b);
    sum = sum + Pick(two, zero - (low + low), Pick(Either(a > zero, b > zero), Abs(low), zero));
    both = both + Pick(two, zero + 1.0, zero);
  }
  double End(const double* sa, const double* sb, uint32_t) const {
    const double count = (sa[1] + sb[1]) - both;
    return count == 0.0 ? kUndefined : ((sa[0] + sb[0]) + sum) / count;
  }
};
// The mean of |a - b| / (|a| + |b|) over the columns where either is
// nonzero: one for each column where only one is, the term where both are.
template <typename T>
struct CanberraOf {
  static constexpr int kSides = 1;  // the count of nonzero values
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) { s[0] = s[0] + (a != 0.0 ? 1.0 : 0.0); }
  T sum = T{}, both = T{};
  void Add(const T& a, const T& b) {
    const T zero = T{};
    const auto two = Both(a != zero, b != zero);
    sum = Pick(two, sum + Abs(a - b) / (Abs(a) + Abs(b)), sum);
    both = both + Pick(two, zero + 1.0, zero);
  }
  double End(const double* sa, const double* sb, uint32_t) const {
    const double count = (sa[0] + sb[0]) - both;
    if (count == 0.0) return kUndefined;
    return (((sa[0] + sb[0]) - (both + both)) + sum) / count;
  }
};
// 1 - (S / sum a + S / sum b) / 2, at least 0, with S the sum of min(a, b):
// the sums of the negative values, plus min(a, b) where both are positive
// and -max(a, b) where both are negative.
template <typename T>
struct KulczynskiOf {
  static constexpr int kSides = 2;  // sum a, sum of the negative values
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) {
    s[0] = s[0] + a;
    s[1] = s[1] + (a < 0.0 ? a : 0.0);
  }
  T shared = T{};
  void Add(const T& a, const T& b) {
    const T zero = T{};
    shared = shared + Pick(Both(a > zero, b > zero), Min(a, b),
                           Pick(Both(a < zero, b < zero), zero - Pick(a < b, b, a), zero));
  }
  double End(const double* sa, const double* sb, uint32_t usable) const {
    if (usable == 0) return kUndefined;
    const double s = (sa[1] + sb[1]) + shared;
    const double d = 1.0 - s / sa[0] / 2.0 - s / sb[0] / 2.0;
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
  static constexpr int kSides = 1;
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) { s[0] = s[0] + a * a; }
  T cross = T{};
  void Add(const T& a, const T& b) { cross = cross + a * b; }
  double End(const double* sa, const double* sb, uint32_t usable) const {
    return ChordEnd(usable, cross, sa[0], sb[0]);
  }
};
template <typename T>
struct HellingerOf {
  static constexpr int kSides = 1;
  static constexpr bool kOwn = true;
  static void Side(double a, double* s) { s[0] = s[0] + a; }
  T cross = T{};
  void Add(const T& a, const T& b) { cross = cross + Root(a * b); }
  double End(const double* sa, const double* sb, uint32_t usable) const {
    return ChordEnd(usable, cross, sa[0], sb[0]);
  }
};
// The plain Euclidean distance, of rows transformed beforehand (chi-square):
// its term does not vanish where one value is zero, so a row is walked over
// the columns where either has an entry.
template <typename T>
struct PlainOf {
  static constexpr int kSides = 0;
  static constexpr bool kOwn = false;
  static void Side(double, double*) {}
  T sum = T{};
  void Add(const T& a, const T& b) {
    const T d = a - b;
    sum = sum + d * d;
  }
  double End(const double*, const double*, uint32_t usable) const {
    return usable == 0 ? kUndefined : std::sqrt(sum);
  }
};

constexpr int kMostSides = 2;

template <template <typename> class Acc>
double Dense(const double* x, const double* y, uint32_t m) {
  Acc<double> s;
  double sa[kMostSides] = {}, sb[kMostSides] = {};
  uint32_t usable = 0;
  for (uint32_t k = 0; k < m; ++k) {
    if (IsMissing(x[k]) || IsMissing(y[k])) continue;
    ++usable;
    Acc<double>::Side(x[k], sa);
    Acc<double>::Side(y[k], sb);
    s.Add(x[k], y[k]);
  }
  return Zap(s.End(sa, sb, usable));
}

// The columns where either row has an entry, in index order: visit(a, b)
// for each usable one. Returns how many a missing entry took out.
template <typename Visit>
uint32_t Merge(const SparseRow& x, const SparseRow& y, Visit visit) {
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
    visit(va, vb);
  }
  return missing;
}

template <template <typename> class Acc>
double Sparse(const SparseRow& x, const SparseRow& y, uint32_t m) {
  Acc<double> s;
  double sa[kMostSides] = {}, sb[kMostSides] = {};
  const uint32_t missing = Merge(x, y, [&](double a, double b) {
    Acc<double>::Side(a, sa);
    Acc<double>::Side(b, sb);
    s.Add(a, b);
  });
  return Zap(s.End(sa, sb, m - missing));
}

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
  const uint32_t missing = Merge(x, y, [&](double a, double b) { s.Add(a, b); });
  return s.End(m - missing, m);
}

// The sides of a row without missing values, from its entries.
template <template <typename> class Acc>
void Sides(const SparseRow& row, double* out) {
  for (int s = 0; s < Acc<double>::kSides; ++s) out[s] = 0.0;
  for (uint32_t e = 0; e < row.count; ++e) Acc<double>::Side(row.values[e], out);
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

// What one walk of a row against eight others takes.
struct WalkInput {
  SparseRow entries;        // the row's entries
  const double* row;        // its values at their columns, else 0
  const uint64_t* rowMask;  // the columns of its entries
  const double* rowSides;   // its sides
  const double* panel;      // the two blocks of the others
  const uint64_t* masks;    // their columns with an entry
  const double* sides;      // the first other's sides, the next ones' after them
  size_t words;
  uint32_t m;
  size_t count;
};

// Four pairs of the row with a block's rows, two blocks side by side, so
// that two chains of sums hide each other's latency: over the row's own
// entries where the cross terms vanish with either value, else over the
// columns where any of the nine has an entry, in index order. A column that
// a pair's walk would not visit leaves its sums as they were, so each lane
// has the bits of its pair's own walk.
template <template <typename> class Acc, bool rowFirst>
inline __attribute__((always_inline)) void WalkBody(const WalkInput& in, double* out) {
  const size_t stride = 4 * static_cast<size_t>(in.m);
  Acc<Lanes> one, two;
  const auto add = [&](size_t c, double r) {
    const Lanes x = {r, r, r, r};
    Lanes y, z;
    std::memcpy(&y, in.panel + 4 * c, sizeof y);
    std::memcpy(&z, in.panel + stride + 4 * c, sizeof z);
    if (rowFirst) {
      one.Add(x, y);
      two.Add(x, z);
    } else {
      one.Add(y, x);
      two.Add(z, x);
    }
  };
  if constexpr (Acc<double>::kOwn) {
    for (uint32_t e = 0; e < in.entries.count; ++e)
      add(in.entries.columns[e], in.entries.values[e]);
  } else {
    for (size_t w = 0; w < in.words; ++w) {
      uint64_t u = in.rowMask[w] | in.masks[w] | in.masks[in.words + w];
      while (u != 0) {
        const size_t c = w * 64 + static_cast<size_t>(__builtin_ctzll(u));
        u &= u - 1;
        add(c, in.row[c]);
      }
    }
  }
  constexpr size_t sides = Acc<double>::kSides;
  for (size_t k = 0; k < in.count; ++k) {
    const Acc<double> lane =
        k < 4 ? Lane<Acc>(one, static_cast<int>(k)) : Lane<Acc>(two, static_cast<int>(k - 4));
    const double* other = in.sides + k * sides;
    out[k] =
        Zap(rowFirst ? lane.End(in.rowSides, other, in.m) : lane.End(other, in.rowSides, in.m));
  }
}

template <template <typename> class Acc, bool rowFirst>
void WalkPlain(const WalkInput& in, double* out) {
  WalkBody<Acc, rowFirst>(in, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_WIDE 1
// The same with the machine's 256-bit registers where it has them: the
// lanes take the same operations, so the same bits.
template <template <typename> class Acc, bool rowFirst>
__attribute__((target("avx2"))) void WalkWide(const WalkInput& in, double* out) {
  WalkBody<Acc, rowFirst>(in, out);
}
#endif

template <template <typename> class Acc>
void WalkEight(bool wide, bool rowFirst, const WalkInput& in, double* out) {
#ifdef QUORVEL_WIDE
  if (wide) return rowFirst ? WalkWide<Acc, true>(in, out) : WalkWide<Acc, false>(in, out);
#else
  (void)wide;
#endif
  return rowFirst ? WalkPlain<Acc, true>(in, out) : WalkPlain<Acc, false>(in, out);
}

}  // namespace

// Each community code's accumulator, as `CASE(code, Acc)` for each.
#define QUORVEL_COMMUNITY_CODES(CASE) \
  CASE(kManhattan, ManhattanOf)       \
  CASE(kGower, GowerOf)               \
  CASE(kAltGower, AltGowerOf)         \
  CASE(kCanberra, CanberraOf)         \
  CASE(kBray, BrayOf)                 \
  CASE(kJaccard, JaccardOf)           \
  CASE(kKulczynski, KulczynskiOf)     \
  CASE(kChord, ChordOf)               \
  CASE(kHellinger, HellingerOf)       \
  CASE(kChisq, PlainOf)

#define QUORVEL_DENSE(CODE, ACC) \
  case CODE:                     \
    return Dense<ACC>(x, y, m);
double CommunityOf(int32_t code, const double* x, const double* y, uint32_t m) {
  switch (code) {
    QUORVEL_COMMUNITY_CODES(QUORVEL_DENSE)
    default:
      return kUndefined;
  }
}
#undef QUORVEL_DENSE

#define QUORVEL_SPARSE(CODE, ACC) \
  case CODE:                      \
    return Sparse<ACC>(x, y, m);
double DissimilarityOf(int32_t code, const SparseRow& x, const SparseRow& y, uint32_t m) {
  if (code == kPearson) return SparseSum<Pearson>(x, y, m);
  if (code == kEuclidean) return SparseSum<Euclidean>(x, y, m);
  switch (code) {
    QUORVEL_COMMUNITY_CODES(QUORVEL_SPARSE)
    default:
      return kUndefined;
  }
}
#undef QUORVEL_SPARSE

namespace {

#define QUORVEL_SIDE_COUNT(CODE, ACC) \
  case CODE:                          \
    return ACC<double>::kSides;
size_t SideCount(int32_t code) {
  switch (code) {
    QUORVEL_COMMUNITY_CODES(QUORVEL_SIDE_COUNT)
    default:
      return 0;
  }
}
#undef QUORVEL_SIDE_COUNT

#define QUORVEL_SIDES(CODE, ACC) \
  case CODE:                     \
    return Sides<ACC>(row, out);
void SidesOf(int32_t code, const SparseRow& row, double* out) {
  switch (code) {
    QUORVEL_COMMUNITY_CODES(QUORVEL_SIDES)
    default:
      return;
  }
}
#undef QUORVEL_SIDES

#define QUORVEL_WALK(CODE, ACC) \
  case CODE:                    \
    return WalkEight<ACC>(wide, rowFirst, in, out);
void Walk(int32_t code, bool wide, bool rowFirst, const WalkInput& in, double* out) {
  switch (code) {
    QUORVEL_COMMUNITY_CODES(QUORVEL_WALK)
    default:
      return;
  }
}
#undef QUORVEL_WALK

bool HasMissing(const SparseRow& row) {
  for (uint32_t e = 0; e < row.count; ++e) {
    if (IsMissing(row.values[e])) return true;
  }
  return false;
}

}  // namespace

void RowPanels::From(const SparseRows& rows, int32_t measure) {
  m = rows.m;
  code = measure;
  words = (static_cast<size_t>(m) + 63) / 64;
  // Whole pairs of blocks, the last one's missing rows zero.
  blocks = (rows.n + 7) / 8 * 2;
  values.assign(blocks * 4 * static_cast<size_t>(m), 0.0);
  masks.assign(blocks * words, 0);
  sideCount = SideCount(code);
  sides.assign(blocks * 4 * sideCount, 0.0);
  for (size_t i = 0; i < rows.n; ++i) {
    const SparseRow r = rows.Row(i);
    double* block = values.data() + (i / 4) * 4 * static_cast<size_t>(m);
    uint64_t* mask = masks.data() + (i / 4) * words;
    for (uint32_t e = 0; e < r.count; ++e) {
      const uint32_t c = r.columns[e];
      block[4 * static_cast<size_t>(c) + i % 4] = r.values[e];
      mask[c >> 6] |= uint64_t{1} << (c & 63);
    }
    SidesOf(code, r, sides.data() + i * sideCount);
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
  // A row with a missing value has its sides pair by pair.
  if (!fast_ || panels == nullptr || panels->code != code_ || HasMissing(row)) {
    for (; r < count; ++r) one(r);
    return;
  }
  // Pair by pair up to a pair of blocks' first row, then eight at a time.
  for (; r < count && (first + r) % 8 != 0; ++r) one(r);
  if (r == count) return;
  double rowSides[kMostSides];
  SidesOf(code_, row, rowSides);
  const bool own = code_ != kChisq;
  if (!own) {
    for (uint32_t e = 0; e < row.count; ++e) {
      const uint32_t c = row.columns[e];
      row_[c] = row.values[e];
      rowMask_[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
  WalkInput in{row,     row_.data(), rowMask_.data(), rowSides, nullptr,
               nullptr, nullptr,     words_,          m_,       0};
  for (; r < count; r += 8) {
    const size_t block = (first + r) / 4;
    in.panel = panels->values.data() + block * 4 * static_cast<size_t>(m_);
    in.masks = panels->masks.data() + block * words_;
    in.sides = panels->sides.data() + (first + r) * panels->sideCount;
    in.count = std::min<size_t>(8, count - r);
    Walk(code_, wide_, rowFirst, in, out + r);
  }
  if (!own) {
    for (uint32_t e = 0; e < row.count; ++e) row_[row.columns[e]] = 0.0;
    std::fill(rowMask_.begin(), rowMask_.end(), 0);
  }
}

#undef QUORVEL_COMMUNITY_CODES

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
