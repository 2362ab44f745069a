// The product of a pair matrix with a block of vectors, Y = A V: A is
// symmetric with a zero diagonal and held as its pairs, in pair order. The
// pass over the pairs that classical scaling's eigensolver repeats.
#include "toolkit/toolkit.h"
#include "toolkit/lanes.h"
#include "toolkit/pairs.h"
#include "toolkit/pool.h"

#include <algorithm>

namespace {

using lanes::Load;
using lanes::Splat;
using lanes::Store;
typedef lanes::Pair Lane2;

// V and Y are N x W row-major so that a pair touches two short contiguous
// rows. Rows i and i+1 go together: each row j > i+1 is then read and
// written once for two pairs. The order of every sum stays that of a plain
// loop over the pairs: row i's sum carries on from where earlier rows left
// it and adds its terms by increasing j, and row j takes the terms of rows i
// and i+1 in that order.
template <int W>
void Kernel(const double* a, uint32_t numPoints, const double* v, double* y) {
  constexpr int H = W / 2;
  const size_t n = numPoints;
  std::fill(y, y + n * W, 0.0);
  const double* row = a;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const double* row0 = row;                // pairs (i, j), j > i
    const double* row1 = row + (n - i - 1);  // pairs (i + 1, j), j > i + 1
    Lane2 sum0[H], sum1[H], v0[H], v1[H];
    for (int c = 0; c < H; ++c) {
      sum0[c] = Load(y + i * W + 2 * c);
      sum1[c] = Load(y + (i + 1) * W + 2 * c);
      v0[c] = Load(v + i * W + 2 * c);
      v1[c] = Load(v + (i + 1) * W + 2 * c);
    }
    const Lane2 a01 = Splat(row0[0]);
    for (int c = 0; c < H; ++c) {
      sum0[c] = sum0[c] + a01 * v1[c];
      sum1[c] = sum1[c] + a01 * v0[c];
    }
    for (size_t j = i + 2; j < n; ++j) {
      const Lane2 a0 = Splat(row0[j - i - 1]);
      const Lane2 a1 = Splat(row1[j - i - 2]);
      const double* vj = v + j * W;
      double* yj = y + j * W;
      for (int c = 0; c < H; ++c) {
        const Lane2 x = Load(vj + 2 * c);
        sum0[c] = sum0[c] + a0 * x;
        sum1[c] = sum1[c] + a1 * x;
        Store(yj + 2 * c, (Load(yj + 2 * c) + a0 * v0[c]) + a1 * v1[c]);
      }
    }
    for (int c = 0; c < H; ++c) {
      Store(y + i * W + 2 * c, sum0[c]);
      Store(y + (i + 1) * W + 2 * c, sum1[c]);
    }
    row = row1 + (n - i - 2);
  }
  // With N odd the last row has no pairs of its own left.
}

// Any other width, for blocks wider than the fixed ones.
void KernelAny(const double* a, uint32_t numPoints, uint32_t width, const double* v, double* y) {
  const size_t n = numPoints, w = width;
  std::fill(y, y + n * w, 0.0);
  const double* pair = a;
  for (size_t i = 0; i < n; ++i) {
    double* yi = y + i * w;
    const double* vi = v + i * w;
    for (size_t j = i + 1; j < n; ++j) {
      const double aij = *pair++;
      const double* vj = v + j * w;
      double* yj = y + j * w;
      for (size_t c = 0; c < w; ++c) {
        yi[c] = yi[c] + aij * vj[c];
        yj[c] = yj[c] + aij * vi[c];
      }
    }
  }
}

// Rows [lo, hi) of Y alone, each entry's terms added in the plain loop's
// order: from the rows j < lo, a stretch of each (rows a row's length apart,
// so the stretches a few rows on are asked for early), then the block's own
// rows. Any split into row blocks gives the bits of Kernel.
template <int W>
void Rows(const double* a, uint32_t numPoints, const double* v, double* y, uint32_t lo,
          uint32_t hi) {
  constexpr int H = W / 2;
  constexpr uint32_t kAhead = 8;
  const size_t n = numPoints;
  std::fill(y + lo * size_t(W), y + hi * size_t(W), 0.0);
  for (uint32_t j = 0; j < lo; ++j) {
    if (j + kAhead < lo) {
      const char* ahead = reinterpret_cast<const char*>(a + PairRowStart(numPoints, j + kAhead) +
                                                        (lo - j - kAhead - 1));
      for (size_t b = 0; b < (hi - lo) * sizeof(double) + 64; b += 64)
        __builtin_prefetch(ahead + b);
    }
    const double* row = a + PairRowStart(numPoints, j) + (lo - j - 1);
    Lane2 vj[H];
    for (int c = 0; c < H; ++c) vj[c] = Load(v + j * size_t(W) + 2 * c);
    for (uint32_t p = lo; p < hi; ++p) {
      const Lane2 ajp = Splat(row[p - lo]);
      double* yp = y + p * size_t(W);
      for (int c = 0; c < H; ++c) Store(yp + 2 * c, Load(yp + 2 * c) + ajp * vj[c]);
    }
  }
  for (uint32_t i = lo; i < hi; ++i) {
    const double* row = a + PairRowStart(numPoints, i);
    Lane2 sum[H], vi[H];
    for (int c = 0; c < H; ++c) {
      sum[c] = Load(y + i * size_t(W) + 2 * c);
      vi[c] = Load(v + i * size_t(W) + 2 * c);
    }
    for (size_t j = i + 1; j < n; ++j) {
      const Lane2 aij = Splat(row[j - i - 1]);
      const double* vj = v + j * W;
      for (int c = 0; c < H; ++c) sum[c] = sum[c] + aij * Load(vj + 2 * c);
      if (j < hi) {
        double* yj = y + j * W;
        for (int c = 0; c < H; ++c) Store(yj + 2 * c, Load(yj + 2 * c) + aij * vi[c]);
      }
    }
    for (int c = 0; c < H; ++c) Store(y + i * size_t(W) + 2 * c, sum[c]);
  }
}

template <int W>
void KernelOn(Pool* pool, const double* a, uint32_t numPoints, const double* v, double* y) {
  const uint32_t workers = WorkersOf(pool);
  const uint32_t block = std::max<uint32_t>(16, (numPoints + 8 * workers - 1) / (8 * workers));
  const size_t blocks = (static_cast<size_t>(numPoints) + block - 1) / block;
  ParallelFor(pool, blocks, [&](size_t t, uint32_t) {
    const uint32_t lo = static_cast<uint32_t>(t * block);
    const uint32_t hi = static_cast<uint32_t>(std::min<size_t>(numPoints, (t + 1) * block));
    Rows<W>(a, numPoints, v, y, lo, hi);
  });
}

}  // namespace

uint32_t PairProductWidth(uint32_t columns) {
  for (uint32_t w : {4u, 8u, 12u, 16u}) {
    if (columns <= w) return w;
  }
  return columns;
}

void PairProduct(const double* pairs, uint32_t numPoints, uint32_t width, const double* v,
                 double* y, Pool* pool) {
  // By row blocks every pair is read twice, once for each of its rows: that
  // pays from three workers on.
  if (WorkersOf(pool) > 2 && numPoints > 64) {
    switch (width) {
      case 4:
        return KernelOn<4>(pool, pairs, numPoints, v, y);
      case 8:
        return KernelOn<8>(pool, pairs, numPoints, v, y);
      case 12:
        return KernelOn<12>(pool, pairs, numPoints, v, y);
      case 16:
        return KernelOn<16>(pool, pairs, numPoints, v, y);
      default:
        break;
    }
  }
  switch (width) {
    case 4:
      return Kernel<4>(pairs, numPoints, v, y);
    case 8:
      return Kernel<8>(pairs, numPoints, v, y);
    case 12:
      return Kernel<12>(pairs, numPoints, v, y);
    case 16:
      return Kernel<16>(pairs, numPoints, v, y);
    default:
      return KernelAny(pairs, numPoints, width, v, y);
  }
}
