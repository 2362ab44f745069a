// Free functions of the numeric toolkit: the two dissimilarity measures and
// their codes, the checkpoint a long computation asks whether to go on, the
// warm-start ranking, the sorts of tie runs, the rule of tied input values,
// the isotonic fit, the start-coordinate generator, the dense (Jacobi, QL)
// and the block Krylov eigensolvers with the pair product the latter runs
// on, and sums over columns. The two-lane helpers (toolkit/lanes.h), the
// pair triangle (toolkit/pairs.h) and the threads (toolkit/pool.h) have
// headers of their own. Nothing here knows about R, nor about the engine.
#ifndef QUORVEL_TOOLKIT_H
#define QUORVEL_TOOLKIT_H

// Every result is fixed to the bit by the order of its operations, so a
// multiply followed by an add must never become one fused instruction. R CMD
// check rejects -ffp-contract=off in Makevars, hence the pragmas; every
// translation unit of the library includes this header first.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Missing values are tested with std::isnan rather than R's R_isnancpp: both
// answer true exactly for NaN (R's NA included), and this way the toolkit and
// the engine build and test without R.
inline bool IsMissing(double value) { return std::isnan(value); }

// The two dissimilarity measures on borrowed storage: the negated Pearson
// correlation over the positions where neither value is missing, and
// sqrt(S * v / n), S the sum of squared differences over the v usable
// positions and n the length of x (plain/plain.h has them by value).
// The walk stops at the shorter of the two lengths; n is taken from x's.
double PearsonOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength);
double EuclideanOf(const double* x, uint32_t xLength, const double* y, uint32_t yLength);

// EuclideanOf of row i against each of the rows [from, to) of an n x m
// column-major table in which no value is missing, into out[0, to - from):
// each pair's sum over the columns in order, as EuclideanOf adds it, so with
// its bits, but many pairs side by side.
void EuclideanRowOf(const double* table, size_t n, uint32_t m, size_t i, size_t from, size_t to,
                    double* out);

// EuclideanOf of two points of the plane whose coordinates are all present:
// the sum starts at 0.0, takes dx^2 then dy^2, and with v = n = 2 the result
// is sqrt((S * 2) / 2). Multiplying by 2 and dividing by 2 is exact unless S
// overflows, and is kept so that the bits are EuclideanOf's in that case too.
inline double PlaneDistance(double dx, double dy) {
  const double sum = (0.0 + dx * dx) + dy * dy;
  return std::sqrt((sum * 2.0) / 2.0);
}

// Codes of the input measure. The run's record reads only whether its
// `metric` is zero (Pearson's) or not (the Euclidean distance); the codes
// from kManhattan on name the measures of community tables, CommunityOf's.
enum MetricCode : int32_t {
  kPearson = 0,
  kEuclidean = 1,
  kManhattan = 2,
  kGower = 3,
  kAltGower = 4,
  kCanberra = 5,
  kBray = 6,
  kJaccard = 7,
  kKulczynski = 8,
  kChord = 9,
  kHellinger = 10,
  kChisq = 11,
  kMetricCount = 12
};

// One row of a sparse table: its entries' columns, ascending, and values.
struct SparseRow {
  const uint32_t* columns;
  const double* values;
  uint32_t count;
};

// A sparse table by rows, made from the compressed columns R's Matrix
// package holds (p, i and x of a dgCMatrix): the entries of row i lie from
// starts[i] to starts[i + 1], in ascending column order. Absent entries are
// zeros; an entry may be NaN (missing) or zero.
struct SparseRows {
  size_t n = 0;
  uint32_t m = 0;
  std::vector<uint64_t> starts;
  std::vector<uint32_t> columns;
  std::vector<double> values;
  bool missing = false;  // whether any entry is NaN
  void FromColumns(size_t rowCount, uint32_t columnCount, const int32_t* p, const int32_t* index,
                   const double* x);
  // The same from compressed rows: row i's entries from p[i] to p[i + 1], at
  // columns index, ascending.
  void FromRows(size_t rowCount, uint32_t columnCount, const int32_t* p, const int32_t* index,
                const double* x);
  // The entries of a dense n x m table (column-major) that are not zero:
  // a table of community counts, mostly zeros, is measured faster so, and
  // to the same bits.
  void FromDense(size_t rowCount, uint32_t columnCount, const double* x);
  SparseRow Row(size_t i) const;
};

// The measures of community tables, with the values of vegan's vegdist()
// for the same names, over the columns where both rows have a value (as
// vegdist(na.rm = TRUE)); NaN where the measure is undefined for the pair
// (no usable column, or 0 / 0), and values below 1e-15 are 0. The measures
// that vegdist takes on transformed tables are given them transformed: gower
// each column divided by its range, chisq the chi-square transform; chord
// and hellinger take the raw values, and their sums run over the pair's
// usable columns.
double CommunityOf(int32_t code, const double* x, const double* y, uint32_t m);

// The dissimilarity of two rows of m values under any code: Pearson's, the
// Euclidean distance, or a community measure.
inline double DissimilarityOf(int32_t code, const double* x, const double* y, uint32_t m) {
  if (code == kPearson) return PearsonOf(x, m, y, m);
  if (code == kEuclidean) return EuclideanOf(x, m, y, m);
  return CommunityOf(code, x, y, m);
}
// The same of two sparse rows, with the bits of their dense copies.
double DissimilarityOf(int32_t code, const SparseRow& x, const SparseRow& y, uint32_t m);

// A sparse table's rows four by four, each block's values interleaved
// (column c's four at 4c .. 4c + 3 of the block's 4m) with the columns where
// any of the four has an entry, and each row's sums of its own values that
// the community measure `code` takes (its total, its sum of squares, ...,
// sideCount of them a row): what RowWalker walks. n x m values.
struct RowPanels {
  uint32_t m = 0;
  int32_t code = -1;
  size_t words = 0;
  size_t blocks = 0;
  size_t sideCount = 0;
  std::vector<double> values;
  std::vector<uint64_t> masks;
  std::vector<double> sides;
  void From(const SparseRows& rows, int32_t code);
};

// One row measured against a range of a table's rows under a community
// measure, with the bits of DissimilarityOf for each pair: eight pairs at a
// time over the row's own entries (over the columns where any of the nine
// rows has an entry, for chi-square), their sums side by side, each row's
// sums of its own values taken from the panels. Without panels of its code,
// for a table or a row with missing values or for another code, pair by
// pair. One walker a thread.
class RowWalker {
 public:
  RowWalker(int32_t code, uint32_t m, bool missing);
  // out[r] is the dissimilarity of (row, rows' row first + r) if rowFirst,
  // else of (rows' row first + r, row); panels are rows' (or null).
  void Measure(const SparseRow& row, bool rowFirst, const SparseRows& rows, const RowPanels* panels,
               size_t first, size_t count, double* out);

 private:
  int32_t code_;
  uint32_t m_;
  bool fast_;
  bool wide_ = false;
  size_t words_;
  std::vector<double> row_;        // the row's values at their columns, else 0
  std::vector<uint64_t> rowMask_;  // the columns of its entries
};

// The threads of a call (toolkit/pool.h).
class Pool;

// Whether to go on, asked between two pieces of a long computation, always
// on the calling thread (the host's interrupt check may not run anywhere
// else); false stops it. The one such question in the library: the pool,
// the ranking and the eigensolver ask it, and the engine's Monitor
// (engine/monitor.h) is one.
class Checkpoint {
 public:
  virtual ~Checkpoint() = default;
  virtual bool Proceed() = 0;
};

// Scratch memory of the ranking, 16 bytes a value. A caller that ranks the
// same number of values again and again keeps one, so that each call does
// not pay the page faults of a fresh allocation of that size.
class RankWorkspace {
 public:
  RankWorkspace() = default;
  ~RankWorkspace();
  RankWorkspace(const RankWorkspace&) = delete;
  RankWorkspace& operator=(const RankWorkspace&) = delete;
  // Storage for at least `bytes` bytes, kept until a larger request.
  void* Reserve(size_t bytes);

 private:
  void* storage_ = nullptr;
  size_t bytes_ = 0;
};

// What a caller may already know of the values it ranks: the smallest and
// the largest, and that none is NaN. It spares the ranking a pass over them.
struct RankRange {
  double lo, hi;
};

// Rewrites `ranks` (a permutation of 0..count-1 on entry) so that entry i is
// the place of values[i] in ascending order, sorting from the previous order.
// NaN values rank after every number, among themselves in their previous
// order. `workspace` is the caller's, kept from call to call.
// `range`, when given, must hold the exact extremes of values without NaN.
// On a pool (toolkit/pool.h) the ranks are the same to the bit. `check` is
// asked now and then on the calling thread; when it says stop, RankWith
// returns false and leaves `ranks` as they were.
//
// Equal numbers are ordered as std::sort leaves them from the previous
// order (Ties::kSort, the plain run's rule, which only a comparison sort of
// every value gives), or in their previous order (Ties::kWarm, a total
// order that the bucket ranking keeps, so a few ties among many values cost
// next to nothing; it is also the same with every C++ library).
enum class Ties { kSort, kWarm };
bool RankWith(RankWorkspace& workspace, const double* values, uint32_t* ranks, uint32_t count,
              const RankRange* range = nullptr, Pool* pool = nullptr, Checkpoint* check = nullptr,
              Ties ties = Ties::kSort);
// The count of values from which the bucket ranking's keys take every bit
// that the index leaves of 64, not 32. The ranks are the same either way;
// only the native tests move it, to try both layouts at small sizes.
extern uint32_t RankWideKeysFrom;

// Sorts each run [runs[q], runs[q + 1]) of y (q even) ascending, the runs
// shared out among a pool's workers where one is given. `scratch` has room
// for as many values as y up to the end of the last run (a run sorts through
// the same stretch of it). No value may be NaN.
void SortSegments(const std::vector<uint32_t>& runs, double* y, double* scratch,
                  Pool* pool = nullptr);
// The same with the pairs each value belongs to: each run of d and pairs in
// ascending order of d, then pair, a total order, so the result does not
// depend on the order held before. `scratch` has room for 16 bytes a value
// of d up to the end of the last run.
void SortTieRuns(const std::vector<uint32_t>& runs, double* d, uint32_t* pairs, void* scratch,
                 Pool* pool = nullptr);
// The same over d[0, end), which `fill(from, to)` writes a stretch at a
// time (each a whole number of runs, about 2^15 values) just before that
// stretch's runs are sorted, so that they are sorted while in cache. Where
// a fill returns false its runs are left unsorted, and so is the result.
bool FillSortTieRuns(const std::vector<uint32_t>& runs, size_t end, double* d, uint32_t* pairs,
                     void* scratch, Pool* pool, const std::function<bool(size_t, size_t)>& fill);
// One tie run of d and pairs, [0, count), split at `bound` for a fit that
// needs only its smallest values in order: those below `bound` first, in
// ascending order of d, then pair, and the rest after them in ascending
// order of pair. Expects the rest of the previous split, [head, count), in
// pair order already (head = count asks for no such thing). Needs 16 bytes
// of `scratch` a value below `bound` and a value from [0, head) at or above
// it; `room` says how many it has. Returns how many fall below `bound`, and
// the least value of the rest in `least` (infinity where there is none), or
// kNoRoom, leaving d and pairs as they were, where the room is too small.
// Where `fill` is given, d is not yet measured: fill(from, to) writes
// d[from, to) of the pairs as they stand, a stretch at a time as the split
// comes to it (or all at once first where the room may be short).
constexpr size_t kNoRoom = ~size_t{0};
size_t SplitTieRun(double* d, uint32_t* pairs, size_t count, size_t head, double bound,
                   void* scratch, size_t room, double* least,
                   const std::function<void(size_t, size_t)>* fill = nullptr);

// Which input values tie (toolkit/ties.cpp): equal ones, and with `digits`
// d > 0 those that round to the same d significant digits, as R's
// signif(x, d) rounds them (values beyond 1e+-280 tie only when equal; d is
// capped at 22). Arithmetic leaves noise in the last digits of values that
// are equal as the user sees them.
class TieRule {
 public:
  explicit TieRule(uint32_t digits);
  // Whether `low` <= `high`, adjacent in input order, tie. Values rounded to
  // d digits differ by less than 10^(1-d) of the larger only when they may
  // round alike, so the rounding is done only then.
  bool Tied(double low, double high) const {
    if (low == high) return true;
    if (digits_ == 0) return false;
    if (!(high - low <= near_ * std::max(std::fabs(low), std::fabs(high)))) return false;
    return Significant(low, digits_) == Significant(high, digits_);
  }
  // x rounded to `digits` significant digits with the arithmetic of R's
  // signif(x, digits), for at most 22 digits. Zero, infinities and values
  // beyond 1e+-280, near where signif() takes another path, come back as
  // they are.
  static double Significant(double x, int digits);

 private:
  int digits_;
  double near_;
};

// The isotonic (monotone non-decreasing) fit by pool-adjacent-violators
// (toolkit/isotonic.cpp): how many blocks it left (their sums and sizes lie
// in the caller's storage), the fit's residual sum of squares and the
// values' own.
struct Pooled {
  size_t blocks;
  double residual, squares;
};
// Which adjacent blocks pool: those whose means are out of order, or those
// of equal means too. Both give the same fit in exact arithmetic, but not
// the same rounding of the means, so each caller keeps its own.
enum class EqualMeans { kApart, kPooled };
// The fit of y[0, n) in one pass, in order: block b's sum to sums[b] and its
// size to sizes[b]. `sums` may be y itself. Each merge adds the growth of
// the within-block sum of squares to the residual, which so never
// subtracts two large sums; the values' squares are summed in order.
Pooled PoolInOrder(const double* y, size_t n, double* sums, double* sizes, EqualMeans equal);
// The same fit (equal means apart) of the monotone fit and the polish, in
// lanes over stretches of y shared out among a pool's workers, then a pass
// in order over the lanes' blocks; the rule depends on n alone, and so do
// the bits. Block sizes lie `stride` doubles after the sums (stride >= n);
// `sums` may be y itself.
Pooled PoolInLanes(const double* y, size_t n, double* sums, size_t stride, Pool* pool = nullptr);
// Packed pairs (toolkit/pairs.h) of row-major plane coordinates whose
// distances have every coordinate finite to measure.
struct PlanePairs {
  const double* at;
  const uint32_t* pairs;
};
// The same fit of the distances of measure.pairs[0, n), each measured into
// y (with PlaneDistance's bits) as the pass comes to it: the points' reads
// overlap the lanes' arithmetic, and y is not read back from memory.
// `sums` may not be y.
Pooled PoolInLanes(const PlanePairs& measure, double* y, size_t n, double* sums, size_t stride,
                   Pool* pool = nullptr);
// The fitted values of y[0, n), equal means pooled, into `out` (n doubles).
void IsotonicFit(const double* y, size_t n, double* out);
// The weighted fit of y[0, n) (positive weights w, or all 1 where w is
// null) into `out`, in one pass in order; each run [runs[q], runs[q + 1])
// (q even, ascending) enters as one block, so that its values are fitted
// alike (the secondary approach to ties).
void WeightedIsotonicFit(const double* y, const double* w, size_t n,
                         const std::vector<uint32_t>& runs, double* out);

// Start coordinates come from the classic 15-bit sequence of C libraries whose
// RAND_MAX is 32767. The platform's rand() has a wider range here (and R's
// checks object to calling it), so the library carries its own; the state
// lives in the caller's record, so nothing persists between calls.
class Rand15 {
 public:
  explicit Rand15(uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  // Uniform on (-1, 1) from two draws, for the eigensolver's start block and
  // the spare axes of classical scaling.
  double Uniform() {
    const double high = static_cast<double>(Next());
    const double low = static_cast<double>(Next());
    return (high * 32768.0 + low + 0.5) / 536870912.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// Eigenvalues and unit eigenvectors of a small dense symmetric matrix by the
// cyclic Jacobi method, rotating pairs (p, q) in a fixed row-by-row order, so
// the result is fixed to the bit. `a` (n x n, column-major, both triangles
// set) is overwritten. On return `values` holds the n eigenvalues in
// descending order (equal ones by their place on the diagonal) and `vectors`
// (n x n, column-major) the matching eigenvectors as its columns. O(n^3) a
// sweep, for the handful of axes or basis vectors the engine needs.
void SymmetricEigen(double* a, uint32_t n, double* values, double* vectors);

// The same decomposition by Householder reduction to tridiagonal form and
// the implicit QL iteration, in a fixed order, at about a fifth of the
// Jacobi method's cost from a few dozen rows up: for the eigensolver's
// Rayleigh-Ritz problems, solved afresh at every pass. `a` is only read.
void SymmetricEigenQL(const double* a, uint32_t n, double* values, double* vectors);

// A symmetric linear map on vectors of n doubles, as LeadingEigenpairs asks
// for it.
class SymmetricOperator {
 public:
  virtual ~SymmetricOperator() = default;
  // The images of `count` vectors of n doubles, one after the other in
  // `in`, into `out` in the same layout. `count` is at most the solve's
  // KrylovWidth.
  virtual void Apply(const double* in, uint32_t count, double* out) = 0;
};

// The most vectors a pass of LeadingEigenpairs hands the operator for k
// wanted pairs: k and one more, padded to a width the pair product has a
// kernel for.
uint32_t KrylovWidth(uint32_t k);

// The k leading eigenpairs of `op` on the n-vectors whose entries sum to
// zero (which `op` must map into themselves), by block Krylov iteration with
// thick restarts from a fixed sequence of draws, so the result is fixed to
// the bit. `trace`, the operator's trace, sets the rounding level at which a
// residual counts as converged. On return the first `*found` (at most k;
// fewer only where the space has fewer dimensions) entries of `values` hold
// the eigenvalues in descending order and the columns of `vectors` (n x k,
// column-major) their unit eigenvectors. Without an eigengap the passes stop
// at a budget, and the vectors are the best the basis holds. `check`, when
// given, is asked once before each pass; returns false, with nothing found,
// when it said stop.
bool LeadingEigenpairs(SymmetricOperator& op, uint32_t n, uint32_t k, double trace, double* values,
                       double* vectors, uint32_t* found, Checkpoint* check = nullptr);

// Y = A V for the symmetric n x n matrix A with a zero diagonal whose pairs
// (i, j), i < j, are held in pair order in `pairs`; V and Y are n x width,
// row-major. Each entry of Y adds its terms in the order of a plain loop
// over the pairs, whatever the width, and on a pool too.
void PairProduct(const double* pairs, uint32_t n, uint32_t width, const double* v, double* y,
                 Pool* pool = nullptr);
// The width of the pair product's kernel for `columns` columns: 4, 8, 12 or
// 16, or `columns` itself past 16 (a slower kernel); blocks are padded to it.
uint32_t PairProductWidth(uint32_t columns);

// Sums of columns of n doubles, one term at a time in index order.
inline double Dot(const double* x, const double* y, uint32_t n) {
  double sum = 0.0;
  for (size_t p = 0; p < n; ++p) sum = sum + x[p] * y[p];
  return sum;
}
// Subtracts the column's mean from each of its n entries.
inline void CentreColumn(double* column, uint32_t n) {
  if (n == 0) return;
  double sum = 0.0;
  for (size_t p = 0; p < n; ++p) sum = sum + column[p];
  const double mean = sum / static_cast<double>(n);
  for (size_t p = 0; p < n; ++p) column[p] = column[p] - mean;
}

// A scatter by rank in buckets of consecutive ranks: straight, each write to
// a rank's place would miss the cache and the page table once the ranks run
// into the millions, so the items go first to their bucket, a stream each,
// and then each bucket is put in order in cache. Buckets are 2^shift ranks
// wide (at least 2^12, at most 2048 of them); `streams` fill them side by
// side, stream s putting its next item of bucket b at next[s * buckets + b].
// Ranks are a permutation, so where an item lands does not depend on the
// streams, nor on the pool.
struct RankBuckets {
  int shift = 12;
  size_t buckets = 0, streams = 1;
  std::vector<size_t> next;
  size_t Width() const { return size_t{1} << shift; }
};
// The buckets of `count` ranks and their streams: four a worker of `pool`
// (one on one thread), fewer for few ranks.
RankBuckets RankBucketsOf(uint32_t count, Pool* pool);
// Each stream's cursors: `counts(s, c)` adds one to c[b] for each rank of
// stream s in bucket b (not called with one stream, which fills each bucket
// whole). False, and the cursors not ready, where `check` said stop.
bool StartRankBuckets(RankBuckets& plan, Pool* pool, Checkpoint* check,
                      const std::function<void(size_t, uint32_t*)>& counts);

#endif  // QUORVEL_TOOLKIT_H
