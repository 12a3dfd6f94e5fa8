// The inner loops of the inner-product kernels (block_dot.hpp, fused_kernels.hpp):
// each adds, over an element range [lo, hi), the products of one left vector
// x with a group of right vectors y_i into running sums acc[i]:
//
//   acc[i] += Σ_{lo ≤ e < hi} conj(x[e])·y_i[e]
//
// in element order:
//
//   ordered_dots:       one complex product per element, added in element
//                       order (dot's order on one thread);
//   axpy_ordered_dots:  the same with y_i ← α_i·u + y_i at each element just
//                       before its products (axpy, then dot's order);
//
// and the element-wise steps fused with dots or combinations:
//
//   axpy_run:          acc[e] ← α·x[e] + acc[e] (an axpy over a run)
//   axpy_dot_sequence: t[e] ← α·b[e] + t[e], then Σ_e conj(z[e])·t[e] (z may be t)
//
// with conj(a)·b = (a_r·b_r + a_i·b_i) + i(a_r·b_i − a_i·b_r) and
// α·b = (α_r·b_r − α_i·b_i) + i(α_r·b_i + α_i·b_r), as the plain kernels form
// them. The sums acc are those of dot (linalg/accumulator.hpp): each term
// conj(a)·b formed and added in Accumulator<C>, double for float vectors.
// A full group of kOutputs double-precision ordered dots, and the
// double-precision axpys, run with AVX-512 when that is the library's
// instruction set, which the caller reads on its own thread and passes in
// (set): one vector lane pair per output, so each output's sum takes the same
// products and additions in the same order (the real and imaginary parts are
// the lanes of a sum and a difference of the same two products); other groups
// and sets run the scalar loop.
#pragma once

#include <complex>
#include <cstddef>

#include "base/instruction_set.hpp"
#include "linalg/accumulator.hpp"

#if defined(__x86_64__)
#include "base/simd_intrinsics.hpp"
#endif

namespace vantrel::kernels::fused {

using detail::InstructionSet;

// Right vectors summed in one pass of ordered_dots.
inline constexpr std::size_t kOutputs = 8;

// ---------------------------------------------------------------------------
// Element-order sums and element-wise updates: plain forms
// ---------------------------------------------------------------------------

// The plain forms are inlined into their callers: at the short lengths of
// small subspaces a call per group costs measurably.
template <class C>
__attribute__((always_inline)) inline void ordered_dots_plain(const C* x, const C* const* y, std::size_t n_y,
                                                              std::size_t lo, std::size_t hi, Accumulator<C>* acc) {
  Accumulator<C> sums[kOutputs];
  for (std::size_t i = 0; i < n_y; ++i) sums[i] = acc[i];
  for (std::size_t e = lo; e < hi; ++e) {
    const C a = x[e];
    for (std::size_t i = 0; i < n_y; ++i) sums[i] += dot_term(a, y[i][e]);
  }
  for (std::size_t i = 0; i < n_y; ++i) acc[i] = sums[i];
}

template <class C>
__attribute__((always_inline)) inline void axpy_ordered_dots_plain(const C* alpha, const C* u, C* const* y,
                                                                   const C* x, std::size_t n_y, std::size_t lo,
                                                                   std::size_t hi, Accumulator<C>* acc) {
  Accumulator<C> sums[kOutputs];
  for (std::size_t i = 0; i < n_y; ++i) sums[i] = acc[i];
  for (std::size_t e = lo; e < hi; ++e) {
    const C ue = u[e], a = x[e];
    for (std::size_t i = 0; i < n_y; ++i) {
      y[i][e] = alpha[i] * ue + y[i][e];      // axpy
      sums[i] += dot_term(a, y[i][e]);        // dot(x, y_i)
    }
  }
  for (std::size_t i = 0; i < n_y; ++i) acc[i] = sums[i];
}

template <class C>
Accumulator<C> axpy_dot_sequence_plain(C alpha, const C* b, C* t, const C* z, std::size_t n) {
  // A short run of the axpy, then its terms: the same values in the same
  // order as element by element (z[e] read after t[e] is updated), with the
  // axpy free to run in vector lanes while the run stays in cache.
  constexpr std::size_t kRun = 256;
  Accumulator<C> acc = Accumulator<C>();
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    const std::size_t hi = lo + kRun < n ? lo + kRun : n;
    for (std::size_t e = lo; e < hi; ++e) t[e] = alpha * b[e] + t[e];  // axpy
    for (std::size_t e = lo; e < hi; ++e) acc += dot_term(z[e], t[e]);  // dot(z, t)
  }
  return acc;
}

template <class C>
void axpy_run_plain(C alpha, const C* x, C* acc, std::size_t n) {
  for (std::size_t e = 0; e < n; ++e) acc[e] = alpha * x[e] + acc[e];
}

// ---------------------------------------------------------------------------
// AVX-512 forms (double precision)
// ---------------------------------------------------------------------------

#if defined(__x86_64__)
namespace avx512 {
// Entry e of four complex-double arrays as one vector (re, im, re, im, …).
__attribute__((target("avx512f"), always_inline)) inline __m512d load4(const double* const* a, std::size_t e) {
  __m256d lo = _mm256_castpd128_pd256(_mm_loadu_pd(a[0] + 2 * e));
  lo = _mm256_insertf128_pd(lo, _mm_loadu_pd(a[1] + 2 * e), 1);
  __m256d hi = _mm256_castpd128_pd256(_mm_loadu_pd(a[2] + 2 * e));
  hi = _mm256_insertf128_pd(hi, _mm_loadu_pd(a[3] + 2 * e), 1);
  return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
}

__attribute__((target("avx512f"), always_inline)) inline void store4(double* const* a, std::size_t e, __m512d v) {
  const __m256d lo = _mm512_castpd512_pd256(v), hi = _mm512_extractf64x4_pd(v, 1);
  _mm_storeu_pd(a[0] + 2 * e, _mm256_castpd256_pd128(lo));
  _mm_storeu_pd(a[1] + 2 * e, _mm256_extractf128_pd(lo, 1));
  _mm_storeu_pd(a[2] + 2 * e, _mm256_castpd256_pd128(hi));
  _mm_storeu_pd(a[3] + 2 * e, _mm256_extractf128_pd(hi, 1));
}

// conj(a)·y per lane pair for one complex a = (ar, ai):
// (ar·y_r + ai·y_i, ar·y_i − ai·y_r).
__attribute__((target("avx512f"), always_inline)) inline __m512d conj_times(__m512d ar, __m512d ai, __m512d y) {
  const __m512d p1 = _mm512_mul_pd(ar, y);                            // (ar·y_r, ar·y_i)
  const __m512d p2 = _mm512_mul_pd(ai, _mm512_permute_pd(y, 0x55));  // (ai·y_i, ai·y_r)
  return _mm512_mask_blend_pd(0xAA, _mm512_add_pd(p1, p2), _mm512_sub_pd(p1, p2));
}

// α·b per lane pair, α split as (α_r, α_r) and (α_i, α_i), b as (b_r, b_i)
// and (b_i, b_r): (α_r·b_r − α_i·b_i, α_r·b_i + α_i·b_r).
__attribute__((target("avx512f"), always_inline)) inline __m512d times(__m512d a_re, __m512d a_im, __m512d b,
                                                                       __m512d b_swapped) {
  const __m512d q1 = _mm512_mul_pd(a_re, b);          // (α_r·b_r, α_r·b_i)
  const __m512d q2 = _mm512_mul_pd(a_im, b_swapped);  // (α_i·b_i, α_i·b_r)
  return _mm512_mask_blend_pd(0xAA, _mm512_sub_pd(q1, q2), _mm512_add_pd(q1, q2));
}

// acc[i] += Σ_{lo ≤ e < hi} conj(x[e])·y_i[e] for the kOutputs = 8 outputs,
// outputs 0–3 in the lane pairs of one register and 4–7 in another.
__attribute__((target("avx512f"))) inline void ordered_dots(const std::complex<double>* x,
                                                            const std::complex<double>* const* y, std::size_t lo,
                                                            std::size_t hi, std::complex<double>* acc) {
  const double* const* yd = reinterpret_cast<const double* const*>(y);
  const double* xd = reinterpret_cast<const double*>(x);
  double* ad = reinterpret_cast<double*>(acc);
  __m512d acc0 = _mm512_loadu_pd(ad), acc1 = _mm512_loadu_pd(ad + 8);
  for (std::size_t e = lo; e < hi; ++e) {
    const __m512d ar = _mm512_set1_pd(xd[2 * e]), ai = _mm512_set1_pd(xd[2 * e + 1]);
    acc0 = _mm512_add_pd(acc0, conj_times(ar, ai, load4(yd, e)));
    acc1 = _mm512_add_pd(acc1, conj_times(ar, ai, load4(yd + 4, e)));
  }
  _mm512_storeu_pd(ad, acc0);
  _mm512_storeu_pd(ad + 8, acc1);
}

// ordered_dots with y_i[e] ← α_i·u[e] + y_i[e] first at each element.
__attribute__((target("avx512f"))) inline void axpy_ordered_dots(const std::complex<double>* alpha,
                                                                 const std::complex<double>* u,
                                                                 std::complex<double>* const* y,
                                                                 const std::complex<double>* x, std::size_t lo,
                                                                 std::size_t hi, std::complex<double>* acc) {
  double* const* yd = reinterpret_cast<double* const*>(y);
  const double* ud = reinterpret_cast<const double*>(u);
  const double* xd = reinterpret_cast<const double*>(x);
  double* ad = reinterpret_cast<double*>(acc);
  const __m512d a0 = _mm512_loadu_pd(reinterpret_cast<const double*>(alpha));
  const __m512d a1 = _mm512_loadu_pd(reinterpret_cast<const double*>(alpha) + 8);
  const __m512d a0_re = _mm512_permute_pd(a0, 0x00), a0_im = _mm512_permute_pd(a0, 0xFF);
  const __m512d a1_re = _mm512_permute_pd(a1, 0x00), a1_im = _mm512_permute_pd(a1, 0xFF);
  __m512d acc0 = _mm512_loadu_pd(ad), acc1 = _mm512_loadu_pd(ad + 8);
  for (std::size_t e = lo; e < hi; ++e) {
    const __m512d ue = _mm512_castpd128_pd512(_mm_loadu_pd(ud + 2 * e));
    const __m512d uv = _mm512_shuffle_f64x2(ue, ue, 0);  // (u_r, u_i) in every pair
    const __m512d us = _mm512_permute_pd(uv, 0x55);      // (u_i, u_r)
    const __m512d ar = _mm512_set1_pd(xd[2 * e]), ai = _mm512_set1_pd(xd[2 * e + 1]);
    const __m512d y0 = _mm512_add_pd(times(a0_re, a0_im, uv, us), load4(yd, e));  // α·u + y
    const __m512d y1 = _mm512_add_pd(times(a1_re, a1_im, uv, us), load4(yd + 4, e));
    store4(yd, e, y0);
    store4(yd + 4, e, y1);
    acc0 = _mm512_add_pd(acc0, conj_times(ar, ai, y0));
    acc1 = _mm512_add_pd(acc1, conj_times(ar, ai, y1));
  }
  _mm512_storeu_pd(ad, acc0);
  _mm512_storeu_pd(ad + 8, acc1);
}

// Four elements at a time: the axpy and the products in vector lanes, the
// products then added to the one sum in element order.
__attribute__((target("avx512f"))) inline std::complex<double> axpy_dot_sequence(std::complex<double> alpha,
                                                                                 const std::complex<double>* b,
                                                                                 std::complex<double>* t,
                                                                                 const std::complex<double>* z,
                                                                                 std::size_t n) {
  const double* bd = reinterpret_cast<const double*>(b);
  double* td = reinterpret_cast<double*>(t);
  const double* zd = reinterpret_cast<const double*>(z);
  const bool onto_itself = z == t;
  const __m512d a_re = _mm512_set1_pd(alpha.real()), a_im = _mm512_set1_pd(alpha.imag());
  __m128d acc = _mm_setzero_pd();
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m512d bv = _mm512_loadu_pd(bd + 2 * e);
    const __m512d tv = _mm512_add_pd(times(a_re, a_im, bv, _mm512_permute_pd(bv, 0x55)),
                                     _mm512_loadu_pd(td + 2 * e));  // α·b + t
    _mm512_storeu_pd(td + 2 * e, tv);
    const __m512d zv = onto_itself ? tv : _mm512_loadu_pd(zd + 2 * e);
    const __m512d pr = _mm512_mul_pd(zv, tv);                              // (z_r·t_r, z_i·t_i)
    const __m512d pi = _mm512_mul_pd(zv, _mm512_permute_pd(tv, 0x55));  // (z_r·t_i, z_i·t_r)
    const __m512d re = _mm512_add_pd(pr, _mm512_permute_pd(pr, 0x55));  // z_r·t_r + z_i·t_i in the even lanes
    const __m512d im = _mm512_sub_pd(pi, _mm512_permute_pd(pi, 0x55));  // z_r·t_i − z_i·t_r in the even lanes
    const __m512d prod = _mm512_unpacklo_pd(re, im);                       // (re, im) of each element
    const __m256d lo = _mm512_castpd512_pd256(prod), hi = _mm512_extractf64x4_pd(prod, 1);
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(lo));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(lo, 1));
    acc = _mm_add_pd(acc, _mm256_castpd256_pd128(hi));
    acc = _mm_add_pd(acc, _mm256_extractf128_pd(hi, 1));
  }
  double sum[2];
  _mm_storeu_pd(sum, acc);
  std::complex<double> total(sum[0], sum[1]);
  const double ar = alpha.real(), ai = alpha.imag();
  for (; e < n; ++e) {  // the rest as the scalar code forms it (not std::complex's product)
    const double br = bd[2 * e], bi = bd[2 * e + 1];
    td[2 * e] = (ar * br - ai * bi) + td[2 * e];
    td[2 * e + 1] = (ar * bi + ai * br) + td[2 * e + 1];
    const double zr = zd[2 * e], zi = zd[2 * e + 1], tr = td[2 * e], ti = td[2 * e + 1];
    total = std::complex<double>(total.real() + (zr * tr + zi * ti), total.imag() + (zr * ti - zi * tr));
  }
  return total;
}

// acc[e] ← α·x[e] + acc[e], four elements per register.
__attribute__((target("avx512f"))) inline void axpy_run(std::complex<double> alpha, const std::complex<double>* x,
                                                        std::complex<double>* acc, std::size_t n) {
  const double* xd = reinterpret_cast<const double*>(x);
  double* ad = reinterpret_cast<double*>(acc);
  const __m512d a_re = _mm512_set1_pd(alpha.real()), a_im = _mm512_set1_pd(alpha.imag());
  std::size_t e = 0;
  for (; e + 4 <= n; e += 4) {
    const __m512d xv = _mm512_loadu_pd(xd + 2 * e);
    _mm512_storeu_pd(ad + 2 * e, _mm512_add_pd(times(a_re, a_im, xv, _mm512_permute_pd(xv, 0x55)),
                                               _mm512_loadu_pd(ad + 2 * e)));  // α·x + acc
  }
  const double ar = alpha.real(), ai = alpha.imag();
  for (; e < n; ++e) {  // as the scalar code forms it
    const double xr = xd[2 * e], xi = xd[2 * e + 1];
    ad[2 * e] = (ar * xr - ai * xi) + ad[2 * e];
    ad[2 * e + 1] = (ar * xi + ai * xr) + ad[2 * e + 1];
  }
}
}  // namespace avx512
#endif

// ---------------------------------------------------------------------------
// The forms chosen by the instruction set
// ---------------------------------------------------------------------------

// acc[i] += Σ_{lo ≤ e < hi} conj(x[e])·y_i[e] for i < n_y ≤ kOutputs, each
// sum continued in element order.
template <class C>
void ordered_dots(InstructionSet set, const C* x, const C* const* y, std::size_t n_y, std::size_t lo, std::size_t hi,
                  Accumulator<C>* acc) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (n_y == kOutputs && set == InstructionSet::Avx512) {
      avx512::ordered_dots(reinterpret_cast<const std::complex<double>*>(x),
                           reinterpret_cast<const std::complex<double>* const*>(y), lo, hi,
                           reinterpret_cast<std::complex<double>*>(acc));
      return;
    }
  }
#endif
  ordered_dots_plain(x, y, n_y, lo, hi, acc);
}

// acc[i] += Σ_{lo ≤ e < hi} conj(x[e])·y_i[e] with y_i[e] ← alpha[i]·u[e] + y_i[e]
// just before, for i < n_y ≤ kOutputs; x and u are not among the y_i.
template <class C>
void axpy_ordered_dots(InstructionSet set, const C* alpha, const C* u, C* const* y, const C* x, std::size_t n_y,
                       std::size_t lo, std::size_t hi, Accumulator<C>* acc) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (n_y == kOutputs && set == InstructionSet::Avx512) {
      avx512::axpy_ordered_dots(reinterpret_cast<const std::complex<double>*>(alpha),
                                reinterpret_cast<const std::complex<double>*>(u),
                                reinterpret_cast<std::complex<double>* const*>(y),
                                reinterpret_cast<const std::complex<double>*>(x), lo, hi,
                                reinterpret_cast<std::complex<double>*>(acc));
      return;
    }
  }
#endif
  axpy_ordered_dots_plain(alpha, u, y, x, n_y, lo, hi, acc);
}

// Σ_e conj(z[e])·t[e] after t[e] ← α·b[e] + t[e], in the accumulator's precision.
template <class C>
Accumulator<C> axpy_dot_sequence(InstructionSet set, C alpha, const C* b, C* t, const C* z, std::size_t n) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (set == InstructionSet::Avx512) {
      const std::complex<double> sum = avx512::axpy_dot_sequence(
          std::complex<double>(alpha.real(), alpha.imag()), reinterpret_cast<const std::complex<double>*>(b),
          reinterpret_cast<std::complex<double>*>(t), reinterpret_cast<const std::complex<double>*>(z), n);
      return Accumulator<C>(sum.real(), sum.imag());
    }
  }
#endif
  return axpy_dot_sequence_plain(alpha, b, t, z, n);
}

template <class C>
void axpy_run(InstructionSet set, C alpha, const C* x, C* acc, std::size_t n) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (set == InstructionSet::Avx512) {
      avx512::axpy_run(std::complex<double>(alpha.real(), alpha.imag()),
                       reinterpret_cast<const std::complex<double>*>(x),
                       reinterpret_cast<std::complex<double>*>(acc), n);
      return;
    }
  }
#endif
  axpy_run_plain(alpha, x, acc, n);
}

}  // namespace vantrel::kernels::fused
