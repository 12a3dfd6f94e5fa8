// A complex Jacobi rotation: its angle (JacobiRotation) and the pair update
// over two whole rows,
//   (x, y) ← (c·x + σ̄·y, c·y − σ·x)   entry by entry,
// with σ·x = (σ_r·x_r − σ_i·x_i) + i(σ_r·x_i + σ_i·x_r) and σ̄ = σ_r − iσ_i:
// once for a single pair (rotate_pair, the scalar code) and for whole rows
// in vector lanes. The rows are read and written as interleaved (re, im)
// pairs; with kConj every entry is conjugated on the way in and out, which
// turns rows of a Hermitian matrix into its columns.
//
// Vector lanes hold (re, im) pairs. With X = (x_r, x_i) and its swapped pair
// X̃ = (x_i, x_r):
//   σ·x = σ_r·X + (−σ_i, σ_i)·X̃,   σ̄·y = σ_r·Y + (σ_i, −σ_i)·Ỹ,
// which are the scalar products and sums in the scalar order: a sign flip is
// exact, so (−σ_i)·x_i = −(σ_i·x_i) and a + (−b) = a − b bit for bit. NaN
// operands would break that (a flipped sign is a different NaN), so a
// rotation whose scalars are not finite, or whose products meet a NaN, is
// left to the scalar code, which also recovers infinities as std::complex
// multiplication does.
//
// The body is written once on 64-byte vectors (GCC vector extensions) and
// compiled for the baseline, AVX2 and AVX-512 (no fused multiply-add), taken
// as the library's instruction set says.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/instruction_set.hpp"

namespace vantrel::detail {

// θ = ½·atan2(2r, Δ), always taken in double precision and rounded to Real.
template <class Real>
Real jacobi_angle(Real r, Real diag_difference) {
  return static_cast<Real>(0.5 * std::atan2(2.0 * static_cast<double>(r), static_cast<double>(diag_difference)));
}

// (sin θ, cos θ) in Real through the C library's sincos of that precision.
inline void sin_cos(float theta, float& s, float& c) { ::sincosf(theta, &s, &c); }
inline void sin_cos(double theta, double& s, double& c) { ::sincos(theta, &s, &c); }

// The rotation J of the plane (p, q) that annihilates a = A[p][q], with
// Δ = Re A[p][p] − Re A[q][q]:
//   r = |a|,  θ = ½·atan2(2r, Δ),  c = cos θ,  s = sin θ,  σ = s·a/r;
// a is kept for the 2×2 block of A ← Jᴴ·A·J.
template <class Real>
struct JacobiRotation {
  JacobiRotation(int p_, int q_, const std::complex<Real>& a_, Real diag_difference) : p(p_), q(q_), a(a_) {
    const Real r = std::abs(a);
    const Real theta = jacobi_angle<Real>(r, diag_difference);
    Real s;
    sin_cos(theta, s, c);
    sigma = std::complex<Real>(s * a.real() / r, s * a.imag() / r);
  }

  int p, q;
  Real c;
  std::complex<Real> sigma;
  std::complex<Real> a;
};

// u·v of std::complex, spelled out: (u_r·v_r − u_i·v_i) + i(u_r·v_i + u_i·v_r),
// the library's result whenever it is not NaN in both parts (only then does
// the library recover infinities, so that case is left to it). Written on the
// parts, the rotation loops keep their operands in registers.
template <class Real>
inline std::complex<Real> complex_times(const std::complex<Real>& u, const std::complex<Real>& v) {
  const Real re = u.real() * v.real() - u.imag() * v.imag();
  const Real im = u.real() * v.imag() + u.imag() * v.real();
  if (std::isnan(re) && std::isnan(im)) [[unlikely]] return u * v;
  return {re, im};
}

// (x, y) ← (c·x + σ̄·y, c·y − σ·x) for one pair.
template <class Real>
inline void rotate_pair(Real c, const std::complex<Real>& sigma, std::complex<Real>& x, std::complex<Real>& y) {
  const std::complex<Real> x0 = x, y0 = y;
  const std::complex<Real> sx = complex_times(sigma, x0), sy = complex_times(std::conj(sigma), y0);
  x = {c * x0.real() + sy.real(), c * x0.imag() + sy.imag()};
  y = {c * y0.real() - sx.real(), c * y0.imag() - sx.imag()};
}

}  // namespace vantrel::detail

namespace vantrel::detail::jacobi {

// 64-byte vectors of Real with the integer type of the same lane width.
template <class Real>
struct Lanes;
template <>
struct Lanes<double> {
  typedef double V __attribute__((vector_size(64)));
  typedef std::int64_t M __attribute__((vector_size(64)));
  static constexpr int kCount = 8;
  static constexpr M kSwap = {1, 0, 3, 2, 5, 4, 7, 6};
  static constexpr M kImagSign = {0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN};
};
template <>
struct Lanes<float> {
  typedef float V __attribute__((vector_size(64)));
  typedef std::int32_t M __attribute__((vector_size(64)));
  static constexpr int kCount = 16;
  static constexpr M kSwap = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
  static constexpr M kImagSign = {0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN,
                                  0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN};
};

// Entries [0, n) of the rows x, y (pairs of Real) rotated into xo, yo (the
// same rows or others), vector by vector; returns the first entry left
// undone: the tail after the last whole vector, or 0 when a product was NaN
// (or infinite) anywhere, and the scalar code must do all of them again.
template <class Real, bool kConj>
[[gnu::always_inline]] inline int rotate_rows_body(Real c, Real sr, Real si, const Real* x, const Real* y, Real* xo,
                                                   Real* yo, int n) {
  using L = Lanes<Real>;
  using V = typename L::V;
  using M = typename L::M;
  constexpr int kPairs = L::kCount / 2;
  V alternate;  // (−1, 1, −1, 1, …)
  for (int l = 0; l < L::kCount; ++l) alternate[l] = l % 2 ? Real(1) : Real(-1);
  const V vs = si * alternate;    // (−σ_i, σ_i, …)
  const V vsb = -si * alternate;  // (σ_i, −σ_i, …)
  V probe = {};  // NaN in some lane once σ·x or σ̄·y was NaN (or infinite) anywhere
  int k = 0;
  for (; k + kPairs <= n; k += kPairs) {
    V X, Y;
    std::memcpy(&X, x + 2 * k, sizeof X);
    std::memcpy(&Y, y + 2 * k, sizeof Y);
    if constexpr (kConj) {
      X = (V)((M)X ^ L::kImagSign);
      Y = (V)((M)Y ^ L::kImagSign);
    }
    const V sx = sr * X + vs * __builtin_shuffle(X, L::kSwap);   // σ·x
    const V sy = sr * Y + vsb * __builtin_shuffle(Y, L::kSwap);  // σ̄·y
    probe += (sx + sy) * Real(0);
    V X1 = c * X + sy;  // c·x + σ̄·y
    V Y1 = c * Y - sx;  // c·y − σ·x
    if constexpr (kConj) {
      X1 = (V)((M)X1 ^ L::kImagSign);
      Y1 = (V)((M)Y1 ^ L::kImagSign);
    }
    std::memcpy(xo + 2 * k, &X1, sizeof X1);
    std::memcpy(yo + 2 * k, &Y1, sizeof Y1);
  }
  bool any_nan = false;
  for (int l = 0; l < L::kCount; ++l) any_nan |= std::isnan(probe[l]);
  return any_nan ? 0 : k;
}

// *to = conj(*from) as one load, one sign flip and one store (the entries
// of a column lie a row apart). The pair is moved through its (re, im) array,
// which std::complex guarantees to be its layout.
inline void store_conj(const std::complex<double>* from, std::complex<double>* to) {
  typedef double V2 __attribute__((vector_size(16)));
  typedef std::int64_t M2 __attribute__((vector_size(16)));
  V2 v;
  std::memcpy(&v, reinterpret_cast<const double*>(from), sizeof v);
  v = (V2)((M2)v ^ M2{0, INT64_MIN});
  std::memcpy(reinterpret_cast<double*>(to), &v, sizeof v);
}
inline void store_conj(const std::complex<float>* from, std::complex<float>* to) {
  std::uint64_t v;
  std::memcpy(&v, reinterpret_cast<const float*>(from), sizeof v);
  v ^= std::uint64_t(1) << 63;  // the imaginary part's sign (second float of the pair, little-endian)
  std::memcpy(reinterpret_cast<float*>(to), &v, sizeof v);
}

// One rotation of the eigenvector accumulation: columns p, q of U with c and
// σ = (sr, si); `simd` when c and σ are finite (the vector lanes may be used).
template <class Real>
struct PlaneRotation {
  int p, q;
  Real c, sr, si;
  bool simd;
};

// Finishes entries [from, n) of a rotation from x, y into xo, yo by the scalar code.
template <class Real>
using FinishRotation = void (*)(const PlaneRotation<Real>&, const Real* x, const Real* y, Real* xo, Real* yo,
                                int from, int n);

// Entries [k0, k0 + n) (n ≤ kBlock) of the columns u[j] (pairs of Real)
// through the rotations of the list in order. The block stays in the
// first-level cache while the list passes over it.
inline constexpr int kBlock = 16;

template <class Real>
[[gnu::always_inline]] inline void rotate_block_body(const PlaneRotation<Real>* list, std::size_t count,
                                                     Real* const* u, int k0, int n, FinishRotation<Real> finish) {
  Real xo[2 * kBlock], yo[2 * kBlock];
  for (std::size_t i = 0; i < count; ++i) {
    const PlaneRotation<Real>& g = list[i];
    Real* const x = u[g.p] + 2 * k0;
    Real* const y = u[g.q] + 2 * k0;
    const int done = g.simd ? rotate_rows_body<Real, false>(g.c, g.sr, g.si, x, y, xo, yo, n) : 0;
    if (done < n) finish(g, x, y, xo, yo, done, n);
    std::memcpy(x, xo, sizeof(Real) * 2 * n);
    std::memcpy(y, yo, sizeof(Real) * 2 * n);
  }
}

template <class Real>
void rotate_block_plain(const PlaneRotation<Real>* list, std::size_t count, Real* const* u, int k0, int n,
                        FinishRotation<Real> finish) {
  rotate_block_body(list, count, u, k0, n, finish);
}

template <class Real, bool kConj>
int rotate_rows_plain(Real c, Real sr, Real si, const Real* x, const Real* y, Real* xo, Real* yo, int n) {
  return rotate_rows_body<Real, kConj>(c, sr, si, x, y, xo, yo, n);
}

#if defined(__x86_64__)
template <class Real, bool kConj>
__attribute__((target("avx2"))) int rotate_rows_avx2(Real c, Real sr, Real si, const Real* x, const Real* y, Real* xo,
                                                     Real* yo, int n) {
  return rotate_rows_body<Real, kConj>(c, sr, si, x, y, xo, yo, n);
}
template <class Real>
__attribute__((target("avx2"))) void rotate_block_avx2(const PlaneRotation<Real>* list, std::size_t count,
                                                       Real* const* u, int k0, int n, FinishRotation<Real> finish) {
  rotate_block_body(list, count, u, k0, n, finish);
}
template <class Real>
__attribute__((target("avx512f"))) void rotate_block_avx512(const PlaneRotation<Real>* list, std::size_t count,
                                                            Real* const* u, int k0, int n,
                                                            FinishRotation<Real> finish) {
  rotate_block_body(list, count, u, k0, n, finish);
}
template <class Real, bool kConj>
__attribute__((target("avx512f"))) int rotate_rows_avx512(Real c, Real sr, Real si, const Real* x, const Real* y,
                                                          Real* xo, Real* yo, int n) {
  return rotate_rows_body<Real, kConj>(c, sr, si, x, y, xo, yo, n);
}
#endif

template <class Real>
using RotateRows = int (*)(Real, Real, Real, const Real*, const Real*, Real*, Real*, int);

template <class Real, bool kConj>
RotateRows<Real> rotate_rows_for_this_processor() {
#if defined(__x86_64__)
  switch (instruction_set()) {
    case InstructionSet::Avx512: return &rotate_rows_avx512<Real, kConj>;
    case InstructionSet::Avx2: return &rotate_rows_avx2<Real, kConj>;
    default: break;
  }
#endif
  return &rotate_rows_plain<Real, kConj>;
}

template <class Real>
using RotateBlock = void (*)(const PlaneRotation<Real>*, std::size_t, Real* const*, int, int, FinishRotation<Real>);

template <class Real>
RotateBlock<Real> rotate_block_for_this_processor() {
#if defined(__x86_64__)
  switch (instruction_set()) {
    case InstructionSet::Avx512: return &rotate_block_avx512<Real>;
    case InstructionSet::Avx2: return &rotate_block_avx2<Real>;
    default: break;
  }
#endif
  return &rotate_block_plain<Real>;
}

}  // namespace vantrel::detail::jacobi
