// The two-lane helpers: two doubles in one register, for the pair loops of
// the plane path, the monotone fit, the polish and the pair product. Each
// lane is the same IEEE arithmetic as the scalar code (contraction is off),
// so the packed form gives the scalar form's bits.
#ifndef QUORVEL_TOOLKIT_LANES_H
#define QUORVEL_TOOLKIT_LANES_H

#include "toolkit/toolkit.h"
#include "toolkit/pairs.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lanes {

typedef double Pair __attribute__((vector_size(16)));
// A lane's mask: all ones where a comparison of two Pairs holds.
typedef int64_t Mask __attribute__((vector_size(16)));

inline Pair Load(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
inline Pair Splat(double x) { return Pair{x, x}; }
// The IEEE square root of each lane; the vector instruction where there is one.
inline Pair Sqrt(Pair v) {
#if defined(__SSE2__)
  return reinterpret_cast<Pair>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
#else
  return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}
// v where m is set, +0 elsewhere.
inline Pair Keep(Pair v, Mask m) { return reinterpret_cast<Pair>(reinterpret_cast<Mask>(v) & m); }
// Bit l set where lane l of m is.
inline int Bits(Mask m) {
#if defined(__SSE2__)
  return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
#else
  return static_cast<int>(m[0] & 1) | static_cast<int>((m[1] & 1) << 1);
#endif
}

// The distances of the packed pairs u and v (toolkit/pairs.h) of the
// row-major plane coordinates `at`, a pair a lane: PlaneDistance's
// arithmetic, (0 + dx^2) + dy^2, so each lane has its bits.
inline Pair PlaneDistances(const double* at, uint32_t u, uint32_t v) {
  const Pair a = Load(at + 2 * static_cast<size_t>(PairFirst(u))) -
                 Load(at + 2 * static_cast<size_t>(PairSecond(u)));
  const Pair b = Load(at + 2 * static_cast<size_t>(PairFirst(v))) -
                 Load(at + 2 * static_cast<size_t>(PairSecond(v)));
  const Pair sa = a * a, sb = b * b;
  const Pair sum = (Pair{0.0, 0.0} + Pair{sa[0], sb[0]}) + Pair{sa[1], sb[1]};
  return Sqrt((sum * 2.0) / 2.0);
}

// The same for the one packed pair u.
inline double PlaneDistanceOf(const double* at, uint32_t u) {
  const double* a = at + 2 * static_cast<size_t>(PairFirst(u));
  const double* b = at + 2 * static_cast<size_t>(PairSecond(u));
  return PlaneDistance(a[0] - b[0], a[1] - b[1]);
}

}  // namespace lanes

#endif  // QUORVEL_TOOLKIT_LANES_H
