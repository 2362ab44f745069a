// The literal reference run of reference.h, compiled with contraction off
// like the library, so that both round every operation alike.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "reference.h"

#include <algorithm>
#include <cmath>

namespace reference {
namespace {

// Works out a rank-matching layout the long way, with plain loops and vectors. Run draws or copies
// a starting configuration, fills one dissimilarity per pair through Pearson or Euclidean, and
// ranks the pairs once. Each iteration then rescales the points, ranks the embedded distances and
// moves both points of a pair by the difference of its two ranks. Index gives every pair array the
// same layout, so the two rank arrays can be compared slot by slot. The embedded ranks carry over
// between iterations, so the order of the steps affects the result.
bool Missing(double v) { return std::isnan(v); }

// Needs i < j < n. The pairs of row 0 come first, then row 1: for n = 4, (0,1) gives 0, (1,2)
// gives 4 + 2 - 3 = 3 and (2,3) gives 8 + 3 - 6 = 5.
uint32_t Index(uint32_t n, uint32_t i, uint32_t j) {
  return n * i + j - (((i + 1u) * (i + 2u)) >> 1);
}

struct Less {
  const double* values;
  bool operator()(uint32_t a, uint32_t b) const { return values[a] < values[b]; }
};

}  // namespace

// Returns the negated correlation, so that similar rows get small values: {1,2,3} against {2,4,6}
// has c = 4, vx = 2, vy = 8 and gives -1. A constant row such as {4,4,4} leads to 0/0, a NaN that
// Rank puts last.
double Pearson(std::vector<double> x, std::vector<double> y) {
  const size_t walk = std::min(x.size(), y.size());
  int32_t n = static_cast<int32_t>(x.size());
  for (size_t k = 0; k < walk; ++k) {
    if (Missing(x[k])) {
      --n;
    } else if (Missing(y[k])) {
      --n;
    }
  }
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (size_t k = 0; k < walk; ++k) {
    if (Missing(x[k])) continue;
    if (Missing(y[k])) continue;
    double a = x[k];
    double b = y[k];
    sx = sx + a;
    sy = sy + b;
    double ab = a * b;
    sxy = sxy + ab;
    double aa = a * a;
    sxx = sxx + aa;
    double bb = b * b;
    syy = syy + bb;
  }
  double dn = static_cast<double>(n);
  double c = sxy - (sx * sy) / dn;
  double vx = sxx - (sx * sx) / dn;
  double vy = syy - (sy * sy) / dn;
  double root = std::sqrt(vy * vx);
  return -(c / root);
}

double Euclidean(std::vector<double> x, std::vector<double> y) {
  const size_t walk = std::min(x.size(), y.size());
  double s = 0.0;
  uint32_t v = 0;
  for (size_t k = 0; k < walk; ++k) {
    if (Missing(x[k])) continue;
    if (Missing(y[k])) continue;
    double d = x[k] - y[k];
    double dd = d * d;
    s = s + dd;
    v = v + 1;
  }
  double n = static_cast<double>(x.size());
  // The sum is scaled by v/n, multiplying before dividing; swapping the two could round
  // differently.
  double sv = s * static_cast<double>(v);
  return std::sqrt(sv / n);
}

// On entry ranks must be a permutation of 0 to count - 1, as it is inverted to give the starting
// order. Values {3, NaN, 1} with ranks {0,1,2} become {1,2,0}.
void Rank(const double* values, uint32_t* ranks, uint32_t count) {
  if (count == 0) return;
  uint32_t* order = new uint32_t[count];
  for (uint32_t i = 0; i < count; ++i) order[ranks[i]] = i;
  // Numbers first, then NaN, each in warm order; only the numbers are sorted.
  std::vector<uint32_t> numbers, nans;
  for (uint32_t k = 0; k < count; ++k) {
    if (std::isnan(values[order[k]])) {
      nans.push_back(order[k]);
    } else {
      numbers.push_back(order[k]);
    }
  }
  std::copy(numbers.begin(), numbers.end(), order);
  std::copy(nans.begin(), nans.end(), order + numbers.size());
  // NaN would break the strict ordering that std::sort requires. The sort is not stable, so where
  // ties land depends on the warm order.
  std::sort(order, order + numbers.size(), Less{values});
  for (uint32_t k = 0; k < count; ++k) ranks[order[k]] = k;
  delete[] order;
}

std::vector<double> Run(uint32_t numPoints, uint32_t numValues, const double* data,
                        uint32_t dimensions, uint32_t iterations, uint32_t seed, int32_t metric,
                        std::vector<double>* errors, const double* values, const double* start) {
  const uint32_t N = numPoints, M = numValues, D = dimensions;
  uint32_t state = seed;
  const uint32_t P = (N * (N - 1u)) >> 1;
  double* inputDistances = new double[P];
  double* embeddedDistances = new double[P];
  uint32_t* inputRanks = new uint32_t[P];
  uint32_t* embeddedRanks = new uint32_t[P];
  for (uint32_t k = 0; k < P; ++k) {
    inputRanks[k] = k;
    embeddedRanks[k] = k;
  }
  std::vector<std::vector<double>> positions;
  for (uint32_t p = 0; p < N; ++p) {
    std::vector<double> point;
    for (uint32_t d = 0; d < D; ++d) {
      if (start != nullptr) {
        point.push_back(start[d * N + p]);
        continue;
      }
      // Unsigned wrap-around is part of the generator. Seed 0 gives state 2531011, r = 38 and a
      // coordinate near -0.4988; draws run through all dimensions of one point before the next.
      state = state * 214013u + 2531011u;
      int r = static_cast<int>((state >> 16) & 0x7FFFu);
      point.push_back(static_cast<double>(r) / 32767.0 - 0.5);
    }
    positions.push_back(point);
  }

  // Input dissimilarities.
  std::vector<std::vector<double>> points(N);
  for (uint32_t v = 0; v < M; ++v) {
    for (uint32_t p = 0; p < N; ++p) points[p].push_back(data[p + v * N]);
  }
  for (uint32_t i = 0; i + 1 < N; ++i) {
    for (uint32_t j = i + 1; j < N; ++j) {
      double d = metric != 0 ? Euclidean(points[i], points[j]) : Pearson(points[i], points[j]);
      // A given value replaces the measured one, but data is still read for all M columns.
      if (values != nullptr) d = values[Index(N, i, j)];
      inputDistances[Index(N, i, j)] = d;
    }
  }
  Rank(inputDistances, inputRanks, P);

  // Centres the points and makes their distances from the centroid sum to 1: 1 and 3 on one axis
  // become -0.5 and 0.5.
  auto normalize = [&]() {
    if (N == 0 || D == 0) return;
    std::vector<double> centroid;
    for (uint32_t d = 0; d < D; ++d) {
      double sum = 0.0;
      for (uint32_t k = 0; k < N; ++k) sum = sum + positions[k][d];
      centroid.push_back(sum / static_cast<double>(N));
    }
    double total = 0.0;
    for (uint32_t k = 0; k < N; ++k) total = total + Euclidean(centroid, positions[k]);
    for (uint32_t k = 0; k < N; ++k) {
      for (uint32_t d = 0; d < D; ++d) positions[k][d] = (positions[k][d] - centroid[d]) / total;
    }
  };

  const double divisor = static_cast<double>(N) * static_cast<double>(N) * static_cast<double>(N);
  for (uint32_t t = 0; t < iterations; ++t) {
    normalize();
    for (uint32_t i = 0; i + 1 < N; ++i) {
      for (uint32_t j = i + 1; j < N; ++j) {
        embeddedDistances[Index(N, i, j)] = Euclidean(positions[i], positions[j]);
      }
    }
    Rank(embeddedDistances, embeddedRanks, P);
    // Moves gather in a copy, so every pair sees the positions from the start of the iteration.
    std::vector<std::vector<double>> next = positions;
    double e = 0.0;
    for (uint32_t i = 0; i + 1 < N; ++i) {
      for (uint32_t j = i + 1; j < N; ++j) {
        uint32_t k = Index(N, i, j);
        // Converted before subtracting, as unsigned ranks would wrap. A positive delta pushes the
        // pair apart: with N = 3, delta 2 and a - b = 0.6, point i moves by 1.2/27.
        double delta = static_cast<double>(inputRanks[k]) - static_cast<double>(embeddedRanks[k]);
        e = e + std::fabs(delta);
        for (uint32_t m = 0; m < D; ++m) {
          double a = positions[i][m];
          double b = positions[j][m];
          double moveI = ((a - b) * delta) / divisor;
          next[i][m] = next[i][m] + moveI;
          double moveJ = ((b - a) * delta) / divisor;
          next[j][m] = next[j][m] + moveJ;
        }
      }
    }
    positions = next;
    if (errors != nullptr) errors->push_back(e);
  }
  // The last update moved the points, so they are rescaled once more.
  normalize();

  std::vector<double> result(static_cast<size_t>(N) * D);
  for (uint32_t d = 0; d < D; ++d) {
    for (uint32_t k = 0; k < N; ++k) result[d * N + k] = positions[k][d];
  }
  delete[] inputDistances;
  delete[] embeddedDistances;
  delete[] inputRanks;
  delete[] embeddedRanks;
  return result;
}

}  // namespace reference
