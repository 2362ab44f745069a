// The product of a pair matrix with a block of vectors, Y = A V: A is
// symmetric with a zero diagonal and held as its pairs, in pair order. The
// pass over the pairs that classical scaling's eigensolver repeats.
#include "toolkit/toolkit.h"
#include "toolkit/lanes.h"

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

}  // namespace

uint32_t PairProductWidth(uint32_t columns) {
  for (uint32_t w : {4u, 8u, 12u, 16u}) {
    if (columns <= w) return w;
  }
  return columns;
}

void PairProduct(const double* pairs, uint32_t numPoints, uint32_t width, const double* v,
                 double* y) {
  switch (width) {
    case 4: return Kernel<4>(pairs, numPoints, v, y);
    case 8: return Kernel<8>(pairs, numPoints, v, y);
    case 12: return Kernel<12>(pairs, numPoints, v, y);
    case 16: return Kernel<16>(pairs, numPoints, v, y);
    default: return KernelAny(pairs, numPoints, width, v, y);
  }
}
