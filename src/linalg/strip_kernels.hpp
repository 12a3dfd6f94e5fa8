// Register-blocked kernels over a run [lo, hi) of complex vectors, for block
// algebra (many vectors combined into several at once, or every inner
// product between two lists: the Davidson solver, the FTLM projections),
// where one pass of `axpy`- or `dot`-shaped loops per pair of vectors costs
// more in loads and stores than in arithmetic:
//
//   multiply_add_run:  out_p[e] = (out_p[e] +) Σ_j c_p[j]·x_j[e]
//   dots_run:          acc[j·ld + p] += Σ_e conj(x_j[e])·y_p[e]
//
// With x and y as interleaved (re, im) reals and s = swap(x) their pairs
// swapped, (c_r + i c_i)·x = c_r·x + (−1, +1)⊙(c_i·s), so
//   out = a + (−1, +1)⊙b,   a = Σ_j c_r[j]·x_j,   b = Σ_j c_i[j]·s_j,
// and conj(x)·y = Σ x⊙y (real) + i Σ (+1, −1)⊙(x⊙swap(y)) (imaginary):
// every term is one product and one addition per real, held in registers
// for several outputs across a block of inputs.
//
// Every instruction set runs the same arithmetic on the same 64-byte groups
// of reals, held as one, two or four registers of the set's own width (GCC
// vector extensions), so the results are the same bits on each; only the
// number of outputs held in registers differs. Products and sums are never
// fused (the build keeps -ffp-contract=off). Elements past the last whole
// group are formed by scalar code in the same order. The whole-vector forms
// at the end (block_combine, block_products) cut the range in slices that
// depend on the sizes only, so their results do not depend on the number of
// threads either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/instruction_set.hpp"
#include "base/precision.hpp"
#include "linalg/accumulator.hpp"
#include "linalg/block_loop.hpp"

namespace vantrel::kernels::strips {

using detail::InstructionSet;

// Terms of a combination read together (see multiply_add_groups), and the
// strips ahead at which the kernels ask for the groups of their streamed
// inputs: the hardware alone does not foresee sixteen streams, nor the short
// runs the inner products take of each left vector.
inline constexpr std::size_t kTermBlock = 16;
inline constexpr std::size_t kAhead = 8;

// A group of 64 bytes of reals as kParts registers of W bytes.
template <class Real, std::size_t W>
struct Group {
  typedef Real V __attribute__((vector_size(W), aligned(sizeof(Real))));
  using Int = std::conditional_t<sizeof(Real) == 8, long long, int>;
  typedef Int Mask __attribute__((vector_size(W)));
  static constexpr std::size_t kLanes = W / sizeof(Real);       // reals per register
  static constexpr std::size_t kParts = 64 / W;                 // registers per group
  static constexpr std::size_t kElements = 64 / sizeof(Real) / 2;  // complex elements per group
};

// (x_1, x_0, x_3, x_2, …): each pair's real and imaginary parts swapped, and
// (−1, +1, −1, +1, …)⊙v (an exact sign change), on one register. (Written
// into an argument: a wide vector returned by value draws a warning about
// the calling convention, needless for inlined code.)
template <class Real, std::size_t W, class V>
[[gnu::always_inline]] inline void swap_pairs(const V& v, V& out) {
  using G = Group<Real, W>;
  typename G::Mask m;
  for (std::size_t l = 0; l < G::kLanes; ++l) m[l] = typename G::Int(l ^ 1);
  out = __builtin_shuffle(v, m);
}
template <class Real, std::size_t W, class V>
[[gnu::always_inline]] inline void minus_even(const V& v, V& out) {
  V sign;
  for (std::size_t l = 0; l < Group<Real, W>::kLanes; ++l) sign[l] = l % 2 == 0 ? Real(-1) : Real(1);
  out = sign * v;
}

// out_p = (add: out_p +) Σ_{j0 ≤ j < j1} c_p[j]·x_j over the elements
// [lo, hi), for P outputs held in registers. x, c and out point at
// interleaved reals; c_p[j] is at c[p][2j], c[p][2j + 1].
template <class Real, std::size_t W, std::size_t P>
[[gnu::always_inline]] inline void multiply_add_block(const Real* const* x, std::size_t j0, std::size_t j1,
                                                      const Real* const* c, Real* const* out, std::size_t lo,
                                                      std::size_t hi, bool add) {
  using G = Group<Real, W>;
  using V = typename G::V;
  constexpr std::size_t K = G::kParts, L = G::kLanes;
  std::size_t e = lo;
  for (; e + G::kElements <= hi; e += G::kElements) {
    V a[P][K], b[P][K];
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t k = 0; k < K; ++k) a[p][k] = V{}, b[p][k] = V{};
    for (std::size_t j = j0; j < j1; ++j) {
      __builtin_prefetch(x[j] + 2 * (e + kAhead * G::kElements));  // no fault past the end
      V xv[K], sv[K];
      for (std::size_t k = 0; k < K; ++k) {
        xv[k] = *reinterpret_cast<const V*>(x[j] + 2 * e + k * L);
        swap_pairs<Real, W>(xv[k], sv[k]);
      }
      for (std::size_t p = 0; p < P; ++p) {
        const Real cr = c[p][2 * j], ci = c[p][2 * j + 1];
        for (std::size_t k = 0; k < K; ++k) {
          a[p][k] += cr * xv[k];  // a = Σ c_r·x
          b[p][k] += ci * sv[k];  // b = Σ c_i·swap(x)
        }
      }
    }
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t k = 0; k < K; ++k) {
        V nb;
        minus_even<Real, W>(b[p][k], nb);
        V r = a[p][k] + nb;  // c·x summed
        if (add) r = r + *reinterpret_cast<const V*>(out[p] + 2 * e + k * L);
        *reinterpret_cast<V*>(out[p] + 2 * e + k * L) = r;
      }
  }
  for (; e < hi; ++e)  // the same sums, one element at a time
    for (std::size_t p = 0; p < P; ++p) {
      Real ar = 0, ai = 0, br = 0, bi = 0;
      for (std::size_t j = j0; j < j1; ++j) {
        const Real xr = x[j][2 * e], xi = x[j][2 * e + 1];
        ar += c[p][2 * j] * xr, ai += c[p][2 * j] * xi;
        br += c[p][2 * j + 1] * xi, bi += c[p][2 * j + 1] * xr;
      }
      Real re = ar + Real(-1) * br, im = ai + bi;
      if (add) re = re + out[p][2 * e], im = im + out[p][2 * e + 1];
      out[p][2 * e] = re, out[p][2 * e + 1] = im;
    }
}

// acc[j·ld + p] += Σ_e conj(x_j[e])·y_p[e] over [lo, hi), J × P sums in
// registers; acc holds complex numbers of type Out. Lane l of a group
// (part l / kLanes) sums the reals at l, and the lanes are added in the
// order of l, whatever the register width. The registers sum in Real over
// one short run only (hi − lo ≤ a few hundred elements), so their error does
// not grow with the vectors' length; the callers' Out is the accumulator of
// linalg/accumulator.hpp (double for float vectors), which adds the runs.
template <class Real, std::size_t W, std::size_t J, std::size_t P, class Out>
[[gnu::always_inline]] inline void dots_block(const Real* const* x, const Real* const* y, std::size_t lo,
                                              std::size_t hi, Out* acc, std::size_t ld) {
  using G = Group<Real, W>;
  using V = typename G::V;
  constexpr std::size_t K = G::kParts, L = G::kLanes;
  V re[J][P][K], im[J][P][K];
  for (std::size_t j = 0; j < J; ++j)
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t k = 0; k < K; ++k) re[j][p][k] = V{}, im[j][p][k] = V{};
  std::size_t e = lo;
  for (; e + G::kElements <= hi; e += G::kElements) {
    V yv[P][K], ys[P][K];
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t k = 0; k < K; ++k) {
        yv[p][k] = *reinterpret_cast<const V*>(y[p] + 2 * e + k * L);
        swap_pairs<Real, W>(yv[p][k], ys[p][k]);
      }
    for (std::size_t j = 0; j < J; ++j) {
      __builtin_prefetch(x[j] + 2 * (e + kAhead * G::kElements));  // no fault past the end
      for (std::size_t k = 0; k < K; ++k) {
        const V xv = *reinterpret_cast<const V*>(x[j] + 2 * e + k * L);
        for (std::size_t p = 0; p < P; ++p) {
          re[j][p][k] += xv * yv[p][k];  // x_r·y_r, x_i·y_i
          im[j][p][k] += xv * ys[p][k];  // x_r·y_i, x_i·y_r
        }
      }
    }
  }
  for (std::size_t j = 0; j < J; ++j)
    for (std::size_t p = 0; p < P; ++p) {
      Real sr = 0, si = 0;
      for (std::size_t l = 0; l < K * L; l += 2) {
        sr += re[j][p][l / L][l % L] + re[j][p][l / L][l % L + 1];
        si += im[j][p][l / L][l % L] - im[j][p][l / L][l % L + 1];
      }
      for (std::size_t t = e; t < hi; ++t) {  // the rest, one element at a time
        const Real xr = x[j][2 * t], xi = x[j][2 * t + 1], yr = y[p][2 * t], yi = y[p][2 * t + 1];
        sr += xr * yr + xi * yi;
        si += xr * yi - xi * yr;
      }
      acc[j * ld + p] += Out(sr, si);
    }
}

// multiply_add_block for a group of `size` ≤ P outputs.
template <class Real, std::size_t W, std::size_t P>
[[gnu::always_inline]] inline void multiply_add_sized(std::size_t size, const Real* const* x, std::size_t j0,
                                                      std::size_t j1, const Real* const* c, Real* const* out,
                                                      std::size_t lo, std::size_t hi, bool add) {
  if (size == P) return multiply_add_block<Real, W, P>(x, j0, j1, c, out, lo, hi, add);
  if constexpr (P > 1) multiply_add_sized<Real, W, P - 1>(size, x, j0, j1, c, out, lo, hi, add);
}

// The terms in blocks of kTermBlock, each block added to the outputs by
// groups of at most P outputs of nearly equal size. A block's inputs are
// few enough streams for the hardware to read ahead, and stay in cache for
// the groups after the first; each output's sum is continued from the
// previous block's partial sum, the same on every instruction set.
template <class Real, std::size_t W, std::size_t P, bool kAdd>
[[gnu::always_inline]] inline void multiply_add_groups(const Real* const* x, std::size_t n_terms,
                                                       const Real* const* c, Real* const* out, std::size_t n_out,
                                                       std::size_t lo, std::size_t hi) {
  const std::size_t n_groups = (n_out + P - 1) / P;
  for (std::size_t j0 = 0; j0 < n_terms || j0 == 0; j0 += kTermBlock) {
    const std::size_t j1 = std::min(n_terms, j0 + kTermBlock);
    const bool add = kAdd || j0 > 0;
    for (std::size_t g = 0, p = 0; g < n_groups; ++g) {
      const std::size_t size = (n_out - p) / (n_groups - g);  // what is left, spread over the groups left
      multiply_add_sized<Real, W, P>(size, x, j0, j1, c + p, out + p, lo, hi, add);
      p += size;
    }
    if (n_terms == 0) break;
  }
}

// dots_block for J left vectors and a group of `size` ≤ P right ones.
template <class Real, std::size_t W, std::size_t J, std::size_t P, class Out>
[[gnu::always_inline]] inline void dots_sized(std::size_t size, const Real* const* x, const Real* const* y,
                                              std::size_t lo, std::size_t hi, Out* acc, std::size_t ld) {
  if (size == P) return dots_block<Real, W, J, P>(x, y, lo, hi, acc, ld);
  if constexpr (P > 1) dots_sized<Real, W, J, P - 1>(size, x, y, lo, hi, acc, ld);
}

// One row of tiles: R left vectors by groups of at most P right vectors of
// nearly equal size. (A function, not a lambda: a lambda would not take the
// instruction set of the function it is written in.)
template <class Real, std::size_t W, std::size_t R, std::size_t P, class Out>
[[gnu::always_inline]] inline void dots_row(const Real* const* x, const Real* const* y, std::size_t n_y,
                                            std::size_t lo, std::size_t hi, Out* acc, std::size_t ld) {
  const std::size_t n_groups = (n_y + P - 1) / P;
  for (std::size_t g = 0, p = 0; g < n_groups; ++g) {
    const std::size_t size = (n_y - p) / (n_groups - g);  // what is left, spread over the groups left
    dots_sized<Real, W, R, P>(size, x, y + p, lo, hi, acc + p, ld);
    p += size;
  }
}

// Rows of J left vectors, the last ones singly.
template <class Real, std::size_t W, std::size_t J, std::size_t P, class Out>
[[gnu::always_inline]] inline void dots_tiles(const Real* const* x, std::size_t n_x, const Real* const* y,
                                              std::size_t n_y, std::size_t lo, std::size_t hi, Out* acc,
                                              std::size_t ld) {
  std::size_t j = 0;
  for (; j + J <= n_x; j += J) dots_row<Real, W, J, P>(x + j, y, n_y, lo, hi, acc + j * ld, ld);
  for (; j < n_x; ++j) dots_row<Real, W, 1, P>(x + j, y, n_y, lo, hi, acc + j * ld, ld);
}

// The forms per instruction set: registers of the set's width, and as many
// outputs in them as it has room for (32 registers of 64 bytes on AVX-512,
// 16 of 32 bytes on AVX2, 16 of 16 bytes otherwise).
#if defined(__x86_64__)
template <class Real, bool kAdd>
__attribute__((target("avx512f"))) void multiply_add_avx512(const Real* const* x, std::size_t n_terms,
                                                            const Real* const* c, Real* const* out,
                                                            std::size_t n_out, std::size_t lo, std::size_t hi) {
  multiply_add_groups<Real, 64, 8, kAdd>(x, n_terms, c, out, n_out, lo, hi);
}
template <class Real, bool kAdd>
__attribute__((target("avx2"))) void multiply_add_avx2(const Real* const* x, std::size_t n_terms,
                                                       const Real* const* c, Real* const* out, std::size_t n_out,
                                                       std::size_t lo, std::size_t hi) {
  multiply_add_groups<Real, 32, 2, kAdd>(x, n_terms, c, out, n_out, lo, hi);
}
template <class Real, class Out>
__attribute__((target("avx512f"))) void dots_avx512(const Real* const* x, std::size_t n_x, const Real* const* y,
                                                    std::size_t n_y, std::size_t lo, std::size_t hi, Out* acc,
                                                    std::size_t ld) {
  dots_tiles<Real, 64, 2, 4>(x, n_x, y, n_y, lo, hi, acc, ld);
}
template <class Real, class Out>
__attribute__((target("avx2"))) void dots_avx2(const Real* const* x, std::size_t n_x, const Real* const* y,
                                               std::size_t n_y, std::size_t lo, std::size_t hi, Out* acc,
                                               std::size_t ld) {
  dots_tiles<Real, 32, 2, 1>(x, n_x, y, n_y, lo, hi, acc, ld);
}
#endif
template <class Real, bool kAdd>
void multiply_add_plain(const Real* const* x, std::size_t n_terms, const Real* const* c, Real* const* out,
                        std::size_t n_out, std::size_t lo, std::size_t hi) {
  multiply_add_groups<Real, 16, 1, kAdd>(x, n_terms, c, out, n_out, lo, hi);
}
template <class Real, class Out>
void dots_plain(const Real* const* x, std::size_t n_x, const Real* const* y, std::size_t n_y, std::size_t lo,
                std::size_t hi, Out* acc, std::size_t ld) {
  dots_tiles<Real, 16, 1, 1>(x, n_x, y, n_y, lo, hi, acc, ld);
}

// out_p[e] = (kAdd: out_p[e] +) Σ_j c_p[j]·x_j[e] for p < n_out, e in [lo, hi);
// vectors and coefficients as interleaved reals (c_p[j] at c[p][2j, 2j+1]).
template <bool kAdd, class Real>
void multiply_add_run(InstructionSet set, const Real* const* x, std::size_t n_terms, const Real* const* c,
                      Real* const* out, std::size_t n_out, std::size_t lo, std::size_t hi) {
#if defined(__x86_64__)
  if (set == InstructionSet::Avx512) return multiply_add_avx512<Real, kAdd>(x, n_terms, c, out, n_out, lo, hi);
  if (set == InstructionSet::Avx2) return multiply_add_avx2<Real, kAdd>(x, n_terms, c, out, n_out, lo, hi);
#endif
  (void)set;
  multiply_add_plain<Real, kAdd>(x, n_terms, c, out, n_out, lo, hi);
}

// acc[j·ld + p] += Σ_{lo ≤ e < hi} conj(x_j[e])·y_p[e] for j < n_x, p < n_y.
template <class Real, class Out>
void dots_run(InstructionSet set, const Real* const* x, std::size_t n_x, const Real* const* y, std::size_t n_y,
              std::size_t lo, std::size_t hi, Out* acc, std::size_t ld) {
#if defined(__x86_64__)
  if (set == InstructionSet::Avx512) return dots_avx512(x, n_x, y, n_y, lo, hi, acc, ld);
  if (set == InstructionSet::Avx2) return dots_avx2(x, n_x, y, n_y, lo, hi, acc, ld);
#endif
  (void)set;
  dots_plain(x, n_x, y, n_y, lo, hi, acc, ld);
}

}  // namespace vantrel::kernels::strips

namespace vantrel::kernels {

namespace strip_slices {
inline constexpr std::size_t kDotSlice = 4096;        // elements per work item of block_products
inline constexpr std::size_t kDotRun = 256;           // elements per run within it
inline constexpr std::size_t kInputBytes = 1 << 20;   // input bytes a combination's work item keeps in cache
}  // namespace strip_slices

// outs[p] = (kAdd: outs[p] +) Σ_i coeffs[p][i]·xs[i] over whole vectors, in
// work items of elements whose input runs stay in the second-level cache
// while every group of outputs reads them. The outputs may not be among the xs.
template <bool kAdd, class Real>
void block_combine(const std::vector<std::vector<Kokkos::complex<Real>>>& coeffs,
                   const std::vector<const VectorViewT<Real>*>& xs, const std::vector<VectorViewT<Real>*>& outs) {
  if (outs.empty()) return;
  const std::size_t n = outs[0]->extent(0), n_terms = xs.size(), n_out = outs.size();
  if (n_terms == 0) {
    if constexpr (!kAdd)
      for (VectorViewT<Real>* o : outs) std::fill(o->data(), o->data() + n, Kokkos::complex<Real>(0, 0));
    return;
  }
  std::vector<const Real*> x(n_terms), c(n_out);
  std::vector<Real*> out(n_out);
  for (std::size_t i = 0; i < n_terms; ++i) x[i] = reinterpret_cast<const Real*>(xs[i]->data());
  for (std::size_t p = 0; p < n_out; ++p) {
    c[p] = reinterpret_cast<const Real*>(coeffs[p].data());
    out[p] = reinterpret_cast<Real*>(outs[p]->data());
  }
  const std::size_t slice = std::clamp<std::size_t>(
      strip_slices::kInputBytes / (2 * sizeof(Real) * n_terms) / 64 * 64, 64, 2048);
  const std::size_t n_slices = (n + slice - 1) / slice;
  const detail::InstructionSet set = detail::instruction_set();  // here, where a refusal can reach the caller
  const Real* const* xp = x.data();
  const Real* const* cp = c.data();
  Real* const* op = out.data();
  auto combine_slice = [=](std::size_t item) {
    const std::size_t lo = item * slice, hi = std::min(n, lo + slice);
    strips::multiply_add_run<kAdd>(set, xp, n_terms, cp, op, n_out, lo, hi);
  };
  detail::linalg::for_each_block("vantrel::block_combine", n_slices, n * n_terms * n_out,
                                 detail::linalg::kParallelVectorWork, combine_slice);
}

// Sums over [0, n) in fixed slices of `slice` elements: body(begin, end, sums)
// adds one slice's contributions to `width` sums of type C (an accumulator,
// linalg/accumulator.hpp) that start at zero, and the slices' sums are added
// in slice order, so the totals are the same for any number of threads.
// `work` (multiply-adds) decides whether the team runs it.
template <class C, class Body>
std::vector<C> slice_sums(const char* label, std::size_t n, std::size_t slice, std::size_t width, std::size_t work,
                          const Body& body) {
  const std::size_t n_slices = std::max<std::size_t>(1, (n + slice - 1) / slice);
  std::vector<C> partial(n_slices * width, C(0, 0));
  auto one_slice = [&](std::size_t k) {
    body(k * slice, std::min(n, (k + 1) * slice), partial.data() + k * width);
  };
  detail::linalg::for_each_block(label, n_slices, work, detail::linalg::kParallelVectorWork, one_slice);
  for (std::size_t k = 1; k < n_slices; ++k)  // the first slice's sums, then each later one's in order
    for (std::size_t w = 0; w < width; ++w) partial[w] += partial[k * width + w];
  partial.resize(width);
  return partial;
}

// out[a·ld + b] = Σ_e conj(xs_a[e])·ys_b[e] over [0, n), in fixed slices
// whose sums are added in slice order: the same bits for any number of
// threads and on every instruction set. Runs are summed in registers, and
// the runs and slices in the accumulator (double for float vectors); each
// entry is rounded once, to Out.
template <class Real, class Out>
void block_products(const std::vector<const Kokkos::complex<Real>*>& xs,
                    const std::vector<const Kokkos::complex<Real>*>& ys, std::size_t n, Out* out, std::size_t ld) {
  using C = Accumulator<Kokkos::complex<Real>>;
  namespace sp = strip_slices;
  const std::size_t n_x = xs.size(), n_y = ys.size(), entries = n_x * n_y;
  if (entries == 0) return;
  std::vector<const Real*> x(n_x), y(n_y);
  for (std::size_t a = 0; a < n_x; ++a) x[a] = reinterpret_cast<const Real*>(xs[a]);
  for (std::size_t b = 0; b < n_y; ++b) y[b] = reinterpret_cast<const Real*>(ys[b]);
  const detail::InstructionSet set = detail::instruction_set();  // here, where a refusal can reach the caller
  const std::vector<C> total =
      slice_sums<C>("vantrel::block_products", n, sp::kDotSlice, entries, n * entries,
                    [&](std::size_t begin, std::size_t end, C* acc) {
                      for (std::size_t lo = begin; lo < end; lo += sp::kDotRun)
                        strips::dots_run(set, x.data(), n_x, y.data(), n_y, lo, std::min(end, lo + sp::kDotRun), acc,
                                         n_y);
                    });
  for (std::size_t a = 0; a < n_x; ++a)
    for (std::size_t b = 0; b < n_y; ++b) out[a * ld + b] = Out(total[a * n_y + b].real(), total[a * n_y + b].imag());
}

}  // namespace vantrel::kernels
