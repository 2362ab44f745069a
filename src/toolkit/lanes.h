// The two-lane helpers: two doubles in one register, for the pair loops of
// the plane path, the monotone fit, the polish and the pair product. Each
// lane is the same IEEE arithmetic as the scalar code (contraction is off),
// so the packed form gives the scalar form's bits.
#ifndef QUORVEL_TOOLKIT_LANES_H
#define QUORVEL_TOOLKIT_LANES_H

#include "toolkit/toolkit.h"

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

}  // namespace lanes

#endif  // QUORVEL_TOOLKIT_LANES_H
