// Groups of up to kOutputs dots summed in one sequential pass over the
// elements, each dot from 0 in element order as dot sums on one thread:
//
//   dots_group:       sums[i] = Σ_e conj(x[e])·y_i[e]
//   axpy_dots_group:  t_i[e] ← α_i·b[e] + t_i[e], then sums[i] = Σ_e conj(z[e])·t_i[e]
//
//   axpy_dot_sequence: t[e] ← α·b[e] + t[e], then Σ_e conj(z[e])·t[e] (z may be t)
//   axpy_run:         acc[e] ← α·x[e] + acc[e] (combine's step over a block)
//
// with conj(a)·b = (a_r·b_r + a_i·b_i) + i(a_r·b_i − a_i·b_r) and
// α·b = (α_r·b_r − α_i·b_i) + i(α_r·b_i + α_i·b_r), as the plain kernels form
// them. A full group of double-precision dots runs with AVX-512 when that is
// the library's instruction set, which the caller reads on its own thread and
// passes in (set): one vector lane pair per output, so each output's sum
// takes the same products and additions in the same order (the real and
// imaginary parts are the lanes of a sum and a difference of the same two
// products); other groups and sets run the scalar loop.
#pragma once

#include <complex>
#include <cstddef>

#include "linalg/instruction_set.hpp"

#if defined(__x86_64__)
#include "linalg/simd_intrinsics.hpp"
#endif

namespace vantrel::kernels::fused {

inline constexpr std::size_t kOutputs = 8;

// conj(a)·b = (a_r·b_r + a_i·b_i) + i(a_r·b_i − a_i·b_r), as dot forms it
template <class C>
inline C conj_times(const C& a, const C& b) {
  return C(a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real());
}

template <class C>
void dots_group_plain(const C* x, const C* const* y, std::size_t n_y, std::size_t n, C* sums) {
  C acc[kOutputs] = {};
  for (std::size_t e = 0; e < n; ++e) {
    const C a = x[e];
    for (std::size_t i = 0; i < n_y; ++i) acc[i] += conj_times(a, y[i][e]);
  }
  for (std::size_t i = 0; i < n_y; ++i) sums[i] = acc[i];
}

template <class C>
void axpy_dots_group_plain(const C* alpha, const C* b, C* const* t, const C* z, std::size_t n_t, std::size_t n,
                           C* sums) {
  C acc[kOutputs] = {};
  for (std::size_t e = 0; e < n; ++e) {
    const C be = b[e], ze = z[e];
    for (std::size_t i = 0; i < n_t; ++i) {
      t[i][e] = alpha[i] * be + t[i][e];     // axpy
      acc[i] += conj_times(ze, t[i][e]);     // dot(z, t_i)
    }
  }
  for (std::size_t i = 0; i < n_t; ++i) sums[i] = acc[i];
}

template <class C>
C axpy_dot_sequence_plain(C alpha, const C* b, C* t, const C* z, std::size_t n) {
  C acc = C();
  for (std::size_t e = 0; e < n; ++e) {
    t[e] = alpha * b[e] + t[e];     // axpy
    acc += conj_times(z[e], t[e]);  // dot(z, t)
  }
  return acc;
}

template <class C>
void axpy_run_plain(C alpha, const C* x, C* acc, std::size_t n) {
  for (std::size_t e = 0; e < n; ++e) acc[e] = alpha * x[e] + acc[e];
}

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

__attribute__((target("avx512f"))) inline void dots_group(const std::complex<double>* x,
                                                          const std::complex<double>* const* y, std::size_t n,
                                                          std::complex<double>* sums) {
  const double* const* yd = reinterpret_cast<const double* const*>(y);
  const double* xd = reinterpret_cast<const double*>(x);
  __m512d acc0 = _mm512_setzero_pd(), acc1 = _mm512_setzero_pd();
  for (std::size_t e = 0; e < n; ++e) {
    const __m512d ar = _mm512_set1_pd(xd[2 * e]), ai = _mm512_set1_pd(xd[2 * e + 1]);
    acc0 = _mm512_add_pd(acc0, conj_times(ar, ai, load4(yd, e)));
    acc1 = _mm512_add_pd(acc1, conj_times(ar, ai, load4(yd + 4, e)));
  }
  _mm512_storeu_pd(reinterpret_cast<double*>(sums), acc0);
  _mm512_storeu_pd(reinterpret_cast<double*>(sums) + 8, acc1);
}

__attribute__((target("avx512f"))) inline void axpy_dots_group(const std::complex<double>* alpha,
                                                               const std::complex<double>* b,
                                                               std::complex<double>* const* t,
                                                               const std::complex<double>* z, std::size_t n,
                                                               std::complex<double>* sums) {
  double* const* td = reinterpret_cast<double* const*>(t);
  const double* bd = reinterpret_cast<const double*>(b);
  const double* zd = reinterpret_cast<const double*>(z);
  const __m512d a0 = _mm512_loadu_pd(reinterpret_cast<const double*>(alpha));
  const __m512d a1 = _mm512_loadu_pd(reinterpret_cast<const double*>(alpha) + 8);
  const __m512d a0_re = _mm512_permute_pd(a0, 0x00), a0_im = _mm512_permute_pd(a0, 0xFF);
  const __m512d a1_re = _mm512_permute_pd(a1, 0x00), a1_im = _mm512_permute_pd(a1, 0xFF);
  __m512d acc0 = _mm512_setzero_pd(), acc1 = _mm512_setzero_pd();
  for (std::size_t e = 0; e < n; ++e) {
    const __m512d be = _mm512_castpd128_pd512(_mm_loadu_pd(bd + 2 * e));
    const __m512d bv = _mm512_shuffle_f64x2(be, be, 0);  // (b_r, b_i) in every pair
    const __m512d bs = _mm512_permute_pd(bv, 0x55);      // (b_i, b_r)
    const __m512d zr = _mm512_set1_pd(zd[2 * e]), zi = _mm512_set1_pd(zd[2 * e + 1]);
    const __m512d t0 = _mm512_add_pd(times(a0_re, a0_im, bv, bs), load4(td, e));      // α·b + t
    const __m512d t1 = _mm512_add_pd(times(a1_re, a1_im, bv, bs), load4(td + 4, e));
    store4(td, e, t0);
    store4(td + 4, e, t1);
    acc0 = _mm512_add_pd(acc0, conj_times(zr, zi, t0));
    acc1 = _mm512_add_pd(acc1, conj_times(zr, zi, t1));
  }
  _mm512_storeu_pd(reinterpret_cast<double*>(sums), acc0);
  _mm512_storeu_pd(reinterpret_cast<double*>(sums) + 8, acc1);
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

using detail::InstructionSet;

template <class C>
void dots_group(InstructionSet set, const C* x, const C* const* y, std::size_t n_y, std::size_t n, C* sums) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (n_y == kOutputs && set == InstructionSet::Avx512) {
      avx512::dots_group(reinterpret_cast<const std::complex<double>*>(x),
                         reinterpret_cast<const std::complex<double>* const*>(y), n,
                         reinterpret_cast<std::complex<double>*>(sums));
      return;
    }
  }
#endif
  dots_group_plain(x, y, n_y, n, sums);
}

template <class C>
void axpy_dots_group(InstructionSet set, const C* alpha, const C* b, C* const* t, const C* z, std::size_t n_t,
                     std::size_t n, C* sums) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (n_t == kOutputs && set == InstructionSet::Avx512) {
      avx512::axpy_dots_group(reinterpret_cast<const std::complex<double>*>(alpha),
                              reinterpret_cast<const std::complex<double>*>(b),
                              reinterpret_cast<std::complex<double>* const*>(t),
                              reinterpret_cast<const std::complex<double>*>(z), n,
                              reinterpret_cast<std::complex<double>*>(sums));
      return;
    }
  }
#endif
  axpy_dots_group_plain(alpha, b, t, z, n_t, n, sums);
}

template <class C>
C axpy_dot_sequence(InstructionSet set, C alpha, const C* b, C* t, const C* z, std::size_t n) {
#if defined(__x86_64__)
  if constexpr (sizeof(C) == sizeof(std::complex<double>)) {
    if (set == InstructionSet::Avx512) {
      const std::complex<double> sum = avx512::axpy_dot_sequence(
          std::complex<double>(alpha.real(), alpha.imag()), reinterpret_cast<const std::complex<double>*>(b),
          reinterpret_cast<std::complex<double>*>(t), reinterpret_cast<const std::complex<double>*>(z), n);
      return C(sum.real(), sum.imag());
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
      avx512::axpy_run(std::complex<double>(alpha.real(), alpha.imag()), reinterpret_cast<const std::complex<double>*>(x),
                       reinterpret_cast<std::complex<double>*>(acc), n);
      return;
    }
  }
#endif
  axpy_run_plain(alpha, x, acc, n);
}

}  // namespace vantrel::kernels::fused
