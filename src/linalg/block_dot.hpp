// Blocked matrix of inner products between two lists of host vectors:
//   out[a·ld + b] = dot(left[a], right[b]) = Σ_i conj(left[a]_i)·right[b]_i
// for a < left.size(), b < right.size(), all vectors of one length D.
//
// Computing the n_l·n_r entries as separate dots reads every vector n times
// from memory. Here the index range is cut into fixed chunks, each chunk into
// short sub-blocks that stay in cache while every pair (a, b) is summed over
// them, so each vector is streamed from memory once per call. The partial
// matrices of the chunks are added in chunk order; the chunk size does not
// depend on the thread count, so the result is the same for any number of
// threads and on every back-end. Each entry is the same sum of the same
// products as `dot` computes, grouped differently (its last bits may differ).
//
// Interface (in vantrel::kernels, also reachable as fp32::block_dot / fp64::block_dot):
//   template <class Real>
//   void block_dot(const std::vector<VectorViewT<Real>>& left, const std::vector<VectorViewT<Real>>& right,
//                  std::complex<Real>* out, std::size_t ld);
//   template <class Real>
//   std::vector<std::complex<Real>> block_dot(const std::vector<VectorViewT<Real>>& left,
//                                             const std::vector<VectorViewT<Real>>& right);   // ld = right.size()
// Vectors of unequal length raise std::invalid_argument. Runs on the OpenMP
// back-end's threads; allocates only the chunk partials.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "hamiltonian/precision.hpp"
#include "linalg/block_loop.hpp"

namespace vantrel {

namespace kernels {

namespace detail_block_dot {

constexpr std::size_t kChunk = 4096;  // elements per parallel work item
constexpr std::size_t kSub = 128;     // elements per cache-resident sub-block
constexpr std::size_t kTile = 4;      // right vectors sharing one pass over a left slice

// One 16-byte register of reals (2 doubles or 4 floats), unaligned loads allowed.
template <class Real>
struct Lanes {
  typedef Real type __attribute__((vector_size(16), aligned(sizeof(Real))));
};

// With x, y as interleaved (re, im) arrays of 2·len reals, conj(x)·y splits into
// two real dot products:
//   Re = Σ_k x[k]·y[k],   Im = Σ_k x̃[k]·y[k],   x̃ = (−x_im, x_re) pairwise,
// so acc[t] += conj(x)·y_t for T right vectors runs on contiguous reals, one
// register of lanes at a time; lane l sums the indices k ≡ l (mod lanes).
template <std::size_t T, class Real>
inline void dot_tile(const Real* x, const Real* xt, const Real* const* y, std::size_t n_reals,
                     std::complex<Real>* acc) {
  using V = typename Lanes<Real>::type;
  constexpr std::size_t kWidth = sizeof(V) / sizeof(Real);
  V re[T] = {}, im[T] = {};
  std::size_t k = 0;
  for (; k + kWidth <= n_reals; k += kWidth) {
    const V xv = *reinterpret_cast<const V*>(x + k), xtv = *reinterpret_cast<const V*>(xt + k);
    for (std::size_t t = 0; t < T; ++t) {
      const V yv = *reinterpret_cast<const V*>(y[t] + k);
      re[t] += xv * yv;
      im[t] += xtv * yv;
    }
  }
  Real tail_re[T] = {}, tail_im[T] = {};
  for (; k < n_reals; ++k)
    for (std::size_t t = 0; t < T; ++t) {
      tail_re[t] += x[k] * y[t][k];
      tail_im[t] += xt[k] * y[t][k];
    }
  for (std::size_t t = 0; t < T; ++t) {
    Real sr = 0, si = 0;
    for (std::size_t l = 0; l < kWidth; ++l) sr += re[t][l], si += im[t][l];
    acc[t] += std::complex<Real>(sr + tail_re[t], si + tail_im[t]);
  }
}

}  // namespace detail_block_dot

template <class Real>
void block_dot(const std::vector<VectorViewT<Real>>& left, const std::vector<VectorViewT<Real>>& right,
               std::complex<Real>* out, std::size_t ld) {
  namespace bd = detail_block_dot;
  const std::size_t nl = left.size(), nr = right.size();
  if (nl == 0 || nr == 0) return;
  const std::size_t D = left[0].extent(0);
  for (const auto& v : left)
    if (v.extent(0) != D) throw std::invalid_argument("block_dot: vectors of different lengths");
  for (const auto& v : right)
    if (v.extent(0) != D) throw std::invalid_argument("block_dot: vectors of different lengths");

  std::vector<const Real*> lp(nl), rp(nr);  // interleaved (re, im) data
  for (std::size_t a = 0; a < nl; ++a) lp[a] = reinterpret_cast<const Real*>(left[a].data());
  for (std::size_t b = 0; b < nr; ++b) rp[b] = reinterpret_cast<const Real*>(right[b].data());

  const std::size_t n_chunks = std::max<std::size_t>(1, (D + bd::kChunk - 1) / bd::kChunk);
  const std::size_t entries = nl * nr;
  std::vector<std::complex<Real>> partial(n_chunks * entries, std::complex<Real>(0));
  std::complex<Real>* partial_p = partial.data();
  const Real* const* lpp = lp.data();
  const Real* const* rpp = rp.data();

  // partial_c[a·nr + b] = Σ_{i in chunk c} conj(left[a]_i)·right[b]_i
  auto chunk_partial_products = [=](Index c) {
    std::complex<Real>* acc = partial_p + c * entries;
    const std::size_t begin = c * bd::kChunk, end = std::min(D, begin + bd::kChunk);
    const Real* y[bd::kTile];
    Real xt[2 * bd::kSub];  // x̃ of the current left slice
    for (std::size_t s = begin; s < end; s += bd::kSub) {
      const std::size_t len = std::min(bd::kSub, end - s), n_reals = 2 * len;
      for (std::size_t a = 0; a < nl; ++a) {
        const Real* x = lpp[a] + 2 * s;
        for (std::size_t i = 0; i < len; ++i) xt[2 * i] = -x[2 * i + 1], xt[2 * i + 1] = x[2 * i];
        std::size_t b = 0;
        for (; b + bd::kTile <= nr; b += bd::kTile) {
          for (std::size_t t = 0; t < bd::kTile; ++t) y[t] = rpp[b + t] + 2 * s;
          bd::dot_tile<bd::kTile>(x, xt, y, n_reals, acc + a * nr + b);
        }
        for (; b < nr; ++b) {
          y[0] = rpp[b] + 2 * s;
          bd::dot_tile<1>(x, xt, y, n_reals, acc + a * nr + b);
        }
      }
    }
  };
  // A few dozen coarse work items, handed out one at a time to the OpenMP
  // back-end's threads (a range this short would not be split by the
  // element-wise parallel loops); any assignment of chunks to threads gives
  // the same sums.
  vantrel::detail::linalg::for_each_block("vantrel::block_dot", n_chunks, 0, 0, chunk_partial_products);

  // out[a·ld + b] = Σ_c partial_c[a·nr + b], chunks in order
  for (std::size_t a = 0; a < nl; ++a)
    for (std::size_t b = 0; b < nr; ++b) {
      std::complex<Real> sum = partial[a * nr + b];
      for (std::size_t c = 1; c < n_chunks; ++c) sum += partial[c * entries + a * nr + b];
      out[a * ld + b] = sum;
    }
}

template <class Real>
std::vector<std::complex<Real>> block_dot(const std::vector<VectorViewT<Real>>& left,
                                          const std::vector<VectorViewT<Real>>& right) {
  std::vector<std::complex<Real>> out(left.size() * right.size());
  block_dot(left, right, out.data(), right.size());
  return out;
}

}  // namespace kernels

namespace fp32 {
using kernels::block_dot;
}
namespace fp64 {
using kernels::block_dot;
}

}  // namespace vantrel
