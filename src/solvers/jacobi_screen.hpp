// Screening of off-diagonal moduli for the Jacobi pivot search.
//
// The modulus |a| (std::abs, a correctly scaled hypot) is costly, so an entry
// is first screened by |a|² = (Re a)² + (Im a)² in double precision: when
// that lies below best²·(1 − 16ε), |a| is certainly below best (both
// estimates are within a few ε of the true value) and cannot win or tie.
// Likewise, when it lies below (1 − 16ε) times the computed square of
// another entry b, |a| < |b|. Only entries that pass get their modulus.
//
// The loops below find the entries that pass four or eight at a time with AVX-512
// when that is the library's instruction set (the squares are the same
// products and sums in double); every entry that passes is then taken in order
// by the scalar code, which decides exactly as a scalar loop over all entries
// would. The other sets run the scalar loops.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>

#include "base/instruction_set.hpp"

#if defined(__x86_64__)
#include "base/simd_intrinsics.hpp"
#endif

namespace vantrel::detail::jacobi {

// |a|² in double
template <class Real>
inline double squared(const std::complex<Real>& a) {
  const double re = a.real(), im = a.imag();
  return re * re + im * im;
}

// square·(1 − 16ε): squares below it belong to smaller moduli
template <class Real>
inline double square_bound(double square) {
  return square * (1.0 - 16.0 * double(std::numeric_limits<Real>::epsilon()));
}

// best²·(1 − 16ε): squares below it cannot reach best
template <class Real>
inline double screen_bound(Real best) {
  const double b = best;
  return square_bound<Real>(b * b);
}

// Entry j of a row against the running first maximum (best, arg) of a scan.
template <class Real>
inline void scan_entry(const std::complex<Real>* row, int j, Real& best, double& bound, int& arg) {
  if (squared(row[j]) < bound) return;
  const Real modulus = std::abs(row[j]);
  if (modulus > best) {
    best = modulus;
    bound = screen_bound(best);
    arg = j;
  }
}

// The first largest |row[j]| over from ≤ j < m (best = 0, arg = from when
// none is above 0; NaN moduli never win).
template <class Real>
void scan_plain(const std::complex<Real>* row, int from, int m, Real& best, int& arg, double*) {
  best = Real(0);
  arg = from;
  double bound = 0.0;
  for (int j = from; j < m; ++j) scan_entry(row, j, best, bound, arg);
}

// Rows r < q (r ≠ p) after a rotation on (p, q), with their work:
// kRescan when the row's maximum arg[r] was in column p or q, else kCompeteP
// (r < p) and kCompeteQ when |A[r][p]|², |A[r][q]|² pass the row's bound.
// Those entries are read from their mirrors, entry r of rows p and q.
// Returns the number of rows listed.
inline constexpr int kRescan = 1, kCompeteP = 2, kCompeteQ = 4;

template <class Real>
inline int row_work(const std::complex<Real>* row_p, const std::complex<Real>* row_q, const double* bound,
                    const int* arg, int r, int p, int q) {
  if (arg[r] == p || arg[r] == q) return kRescan;
  int work = 0;
  if (r < p && squared(row_p[r]) >= bound[r]) work |= kCompeteP;
  if (squared(row_q[r]) >= bound[r]) work |= kCompeteQ;
  return work;
}

// Rows r0 ≤ r < q listed after the n already listed; returns the new count.
template <class Real>
inline int list_rows_from(int r0, const std::complex<Real>* row_p, const std::complex<Real>* row_q,
                          const double* bound, const int* arg, int p, int q, int* rows, int* works, int n) {
  for (int r = r0; r < q; ++r) {
    if (r == p) continue;
    const int work = row_work(row_p, row_q, bound, arg, r, p, q);
    if (work) {
      rows[n] = r;
      works[n++] = work;
    }
  }
  return n;
}

template <class Real>
int rows_to_update_plain(const std::complex<Real>* row_p, const std::complex<Real>* row_q, const double* bound,
                         const int* arg, int p, int q, int* rows, int* works) {
  return list_rows_from(0, row_p, row_q, bound, arg, p, q, rows, works, 0);
}

#if defined(__x86_64__)
// Lanes 2l hold |a_l|² of a[0..3] (double lanes (re, im) squared, then each
// pair summed as re² + im²).
template <class Real>
__attribute__((target("avx512f"), always_inline)) inline __m512d squares4_avx512(const std::complex<Real>* a) {
  __m512d v;
  if constexpr (sizeof(Real) == 8)
    v = _mm512_loadu_pd(reinterpret_cast<const double*>(a));
  else
    v = _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(a)));
  const __m512d sq = _mm512_mul_pd(v, v);
  return _mm512_add_pd(sq, _mm512_permute_pd(sq, 0x55));
}

// |a_l|² of a[0..7], one per lane: the squares of two vectors of (re, im)
// pairs, their re² and im² lanes gathered apart and summed as re² + im².
template <class Real>
__attribute__((target("avx512f"), always_inline)) inline __m512d squares8_avx512(const std::complex<Real>* a) {
  __m512d v0, v1;
  if constexpr (sizeof(Real) == 8) {
    v0 = _mm512_loadu_pd(reinterpret_cast<const double*>(a));
    v1 = _mm512_loadu_pd(reinterpret_cast<const double*>(a + 4));
  } else {
    v0 = _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(a)));
    v1 = _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(a + 4)));
  }
  const __m512d s0 = _mm512_mul_pd(v0, v0), s1 = _mm512_mul_pd(v1, v1);
  const __m512d re2 = _mm512_permutex2var_pd(s0, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), s1);
  const __m512d im2 = _mm512_permutex2var_pd(s0, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), s1);
  return _mm512_add_pd(re2, im2);
}

// The scan in two passes: first every square (kept in squares[]) and the
// largest, top; top·(1 − 16ε) is a screen bound before any entry is taken
// (an entry below it has a smaller modulus than the entry of square top), so
// few entries but the largest ones get their modulus. The entries that pass
// are then taken in order as by scan_plain, from best = 0 (the bound only
// keeps out entries that cannot be largest): the same first largest entry.
template <class Real>
__attribute__((target("avx512f"))) void scan_avx512(const std::complex<Real>* row, int from, int m, Real& best,
                                                    int& arg, double* squares) {
  best = Real(0);
  arg = from;
  const int n = m - from;
  const std::complex<Real>* const a = row + from;
  __m512d largest = _mm512_setzero_pd();
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m512d sq = squares8_avx512(a + j);
    largest = _mm512_max_pd(sq, largest);  // a NaN square leaves the maximum as it was
    _mm512_storeu_pd(squares + j, sq);
  }
  double top = _mm512_reduce_max_pd(largest);
  for (; j < n; ++j) {
    squares[j] = squared(a[j]);
    if (squares[j] > top) top = squares[j];
  }
  double bound = top > 0.0 ? square_bound<Real>(top) : 0.0;
  j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m512d b = _mm512_set1_pd(bound);
    unsigned pass = _mm512_cmp_pd_mask(_mm512_loadu_pd(squares + j), b, _CMP_GE_OQ);
    for (; pass; pass &= pass - 1) {
      const int l = j + __builtin_ctz(pass);
      if (squares[l] < bound) continue;
      const Real modulus = std::abs(a[l]);
      if (modulus > best) {
        best = modulus;
        bound = screen_bound(best);
        arg = from + l;
      }
    }
  }
  for (; j < n; ++j) scan_entry(row, from + j, best, bound, arg);
}

template <class Real>
__attribute__((target("avx512f"))) int rows_to_update_avx512(const std::complex<Real>* row_p,
                                                             const std::complex<Real>* row_q, const double* bound,
                                                             const int* arg, int p, int q, int* rows, int* works) {
  const __m512i pairs = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
  const __m128i vp = _mm_set1_epi32(p), vq = _mm_set1_epi32(q);
  int n = 0;
  int r = 0;
  for (; r + 4 <= q; r += 4) {
    const __m512d b = _mm512_permutexvar_pd(pairs, _mm512_castpd256_pd512(_mm256_loadu_pd(bound + r)));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(arg + r));
    const unsigned rescan = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(a, vp), _mm_cmpeq_epi32(a, vq))));
    const unsigned pass_q = _mm512_cmp_pd_mask(squares4_avx512(row_q + r), b, _CMP_GE_OQ) & 0x55u;
    unsigned pass_p = 0;
    if (r < p) pass_p = _mm512_cmp_pd_mask(squares4_avx512(row_p + r), b, _CMP_GE_OQ) & 0x55u;
    if ((rescan | pass_q | pass_p) == 0) continue;
    for (int l = 0; l < 4; ++l) {
      const int row = r + l;
      if (row == p) continue;
      int work;
      if (rescan >> l & 1u)
        work = kRescan;
      else
        work = (row < p && (pass_p >> (2 * l) & 1u) ? kCompeteP : 0) | (pass_q >> (2 * l) & 1u ? kCompeteQ : 0);
      if (work) {
        rows[n] = row;
        works[n++] = work;
      }
    }
  }
  return list_rows_from(r, row_p, row_q, bound, arg, p, q, rows, works, n);
}
#endif

template <class Real>
struct ScreenLoops {
  void (*scan)(const std::complex<Real>*, int, int, Real&, int&, double* squares);  // squares: m − from spare
  int (*rows_to_update)(const std::complex<Real>*, const std::complex<Real>*, const double*, const int*, int, int,
                        int*, int*);
};

template <class Real>
ScreenLoops<Real> screen_loops_for_this_processor() {
#if defined(__x86_64__)
  if (instruction_set() == InstructionSet::Avx512) return {&scan_avx512<Real>, &rows_to_update_avx512<Real>};
#endif
  return {&scan_plain<Real>, &rows_to_update_plain<Real>};
}

}  // namespace vantrel::detail::jacobi
