// Fused vector kernels: several of the plain kernels (vector_kernels.hpp) in
// one pass over the elements, each giving bitwise the result of the plain
// sequence it replaces.
//
//   combine(c, xs, outs):  outs[p] = Σ_i c[p][i]·xs[i], formed per element as
//                          acc ← c[p][i]·xs[i][e] + acc for i = 0, 1, … from
//                          acc = 0: the products and sums of axpy(c[p][i], xs[i],
//                          out) run over a zero vector, in the same order;
//   combine_add(c, xs, outs): the same from acc = outs[p][e] (the axpys onto
//                          outs[p] itself);
//   multi_dot(x, ys, out): out[i] = dot(x, ys[i]), each with dot's own
//                          partition of the range and order of accumulation
//                          (the inner-product kernel of block_dot.hpp in its
//                          AsDot order, with x as the one left vector);
//   axpy_dot(α, b, t, z):  t ← t + α·b, then dot(z, t), in one pass with
//                          dot's partition (z may be t);
//   axpy_multi_dot(α, b, ts, z, out): the same for several t (t_p ← t_p + α_p·b,
//                          out[p] = dot(z, t_p)), reading b and z once (the
//                          same kernel with the axpy due on its right vectors);
//   axpy_axpy_dot(α, b, γ, c, t, z):
//                          t ← t + α·b, t ← t + γ·c, then dot(z, t), likewise;
//   scal_copy(α, x, y):    x ← α·x, then y ← x (element copies).
// The element-wise kernels write disjoint outputs, so any schedule gives the
// same bits; the reductions use exactly the policy of dot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "linalg/block_dot.hpp"
#include "linalg/block_loop.hpp"
#include "linalg/dot_groups.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::kernels {

namespace fused {
// Elements per block of `combine`: the accumulators of up to kOutputs
// outputs over one block stay in the first-level cache while every input
// block is read once.
inline constexpr std::size_t kBlock = 256;
inline constexpr std::size_t kMinBlock = 32;
// Bytes of input blocks one work item of `combine` keeps in the second-level cache.
inline constexpr std::size_t kInputBytes = std::size_t(1) << 20;
}  // namespace fused

namespace fused {
// outs[p] = Σ_i coeffs[p][i]·xs[i] (kAdd: outs[p] + Σ_i …) for p < outs.size(),
// i < xs.size(); every output has the extent of the first output. Work items
// are (group of up to kOutputs outputs) × (block of elements); each writes its
// own outputs' block. With kAdd an output's block is read before any term is
// added, so no output may be among the xs.
template <bool kAdd, class V>
void combine_terms(const std::vector<std::vector<scalar_of<V>>>& coeffs, const std::vector<const V*>& xs,
                   const std::vector<V*>& outs) {
  using C = scalar_of<V>;
  if (outs.empty()) return;
  const std::size_t n = outs[0]->extent(0);
  const std::size_t n_terms = xs.size();
  const std::size_t n_outs = outs.size();
  std::vector<const C*> x(n_terms);
  for (std::size_t i = 0; i < n_terms; ++i) x[i] = xs[i]->data();
  std::vector<C*> out(n_outs);
  std::vector<const C*> c(n_outs);
  for (std::size_t p = 0; p < n_outs; ++p) {
    out[p] = outs[p]->data();
    c[p] = coeffs[p].data();
  }
  const C* const* xp = x.data();
  C* const* op = out.data();
  const C* const* cp = c.data();
  // Elements per work item: kBlock, or fewer when the inputs' blocks would
  // not stay in the second-level cache while every group of outputs reads them.
  const std::size_t block = std::clamp<std::size_t>(fused::kInputBytes / (sizeof(C) * std::max<std::size_t>(n_terms, 1)),
                                                    fused::kMinBlock, fused::kBlock);
  const std::size_t n_blocks = (n + block - 1) / block;
  const fused::InstructionSet set = detail::instruction_set();  // here, where a refusal can reach the caller
  // One block of elements for every output: the groups of up to kOutputs
  // outputs take turns over the same input blocks, which the first group
  // brings into the cache, so each long vector is read once per block.
  auto combine_block = [=](std::size_t item) {
    const std::size_t lo = item * block, hi = std::min(n, lo + block);
    C acc[fused::kOutputs][fused::kBlock];
    for (std::size_t first = 0; first < n_outs; first += fused::kOutputs) {
      const std::size_t n_out = std::min(fused::kOutputs, n_outs - first);
      for (std::size_t p = 0; p < n_out; ++p)
        for (std::size_t e = lo; e < hi; ++e) acc[p][e - lo] = kAdd ? op[first + p][e] : C(0, 0);
      for (std::size_t i = 0; i < n_terms; ++i)
        for (std::size_t p = 0; p < n_out; ++p) {
          fused::axpy_run(set, cp[first + p][i], xp[i] + lo, acc[p], hi - lo);  // acc ← α·x + acc, axpy order
        }
      for (std::size_t p = 0; p < n_out; ++p)
        for (std::size_t e = lo; e < hi; ++e) op[first + p][e] = acc[p][e - lo];
    }
  };
  detail::linalg::for_each_block("vantrel::combine", n_blocks, n * n_terms * n_outs,
                                 detail::linalg::kParallelVectorWork, combine_block);
}
}  // namespace fused

// outs[p] = Σ_i coeffs[p][i]·xs[i]
template <class V>
void combine(const std::vector<std::vector<scalar_of<V>>>& coeffs, const std::vector<const V*>& xs,
             const std::vector<V*>& outs) {
  fused::combine_terms<false, V>(coeffs, xs, outs);
}

// outs[p] ← outs[p] + Σ_i coeffs[p][i]·xs[i], the terms added in the order of
// i (as axpy(coeffs[p][i], xs[i], outs[p]) for i = 0, 1, … would); no output
// is among the xs.
template <class V>
void combine_add(const std::vector<std::vector<scalar_of<V>>>& coeffs, const std::vector<const V*>& xs,
                 const std::vector<V*>& outs) {
  fused::combine_terms<true, V>(coeffs, xs, outs);
}

// out[i] = dot(x, *ys[i]) for every i, bitwise as dot computes each.
template <class V>
void multi_dot(const V& x, const std::vector<const V*>& ys, std::vector<scalar_of<V>>& out) {
  using C = scalar_of<V>;
  out.resize(ys.size());
  const C* left = x.data();
  inner_products(DotOrder::AsDot, &left, 1, ys.data(), ys.size(), x.extent(0), out.data(), out.size());
}

namespace fused {
// t ← t + alpha·b (and t ← t + gamma·c with kSecond), then dot(z, t) of the
// updated t, each element updated just before it enters dot's sum.
template <bool kSecond, class V>
scalar_of<V> axpys_dot(scalar_of<V> alpha, const V& b, scalar_of<V> gamma, const V* c, V& t, const V& z) {
  using C = scalar_of<V>;
  const C* bp = b.data();
  const C* cp = kSecond ? c->data() : nullptr;
  C* tp = t.data();
  const C* zp = z.data();
  if (!kSecond && detail::linalg::sums_sequentially(b.extent(0)))
    return axpy_dot_sequence(detail::instruction_set(), alpha, bp, tp, zp, b.extent(0));
  return detail::linalg::sum_reduce<C>("vantrel::axpy_dot", b.extent(0), [=](Index e, C& acc) {
    tp[e] = alpha * bp[e] + tp[e];                         // axpy
    if constexpr (kSecond) tp[e] = gamma * cp[e] + tp[e];  // second axpy
    acc += conj_times(zp[e], tp[e]);                       // dot(z, t)
  });
}
}  // namespace fused

// t ← t + alpha·b, then return dot(z, t) of the updated t; z may be t.
template <class V>
scalar_of<V> axpy_dot(scalar_of<V> alpha, const V& b, V& t, const V& z) {
  return fused::axpys_dot<false, V>(alpha, b, scalar_of<V>(0), nullptr, t, z);
}

// t ← t + alpha·b, t ← t + gamma·c, then return dot(z, t); z may be t.
template <class V>
scalar_of<V> axpy_axpy_dot(scalar_of<V> alpha, const V& b, scalar_of<V> gamma, const V& c, V& t, const V& z) {
  return fused::axpys_dot<true, V>(alpha, b, gamma, &c, t, z);
}

// x ← alpha·x, then y ← x.
template <class V>
void scal_copy(scalar_of<V> alpha, V& x, V& y) {
  using C = scalar_of<V>;
  C* xp = x.data();
  C* yp = y.data();
  Kokkos::parallel_for("vantrel::scal_copy",
                       Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(0, x.extent(0)),
                       [=](Index i) { yp[i] = xp[i] = alpha * xp[i]; });
}

// t_p ← t_p + alphas[p]·b, then out[p] = dot(z, t_p), bitwise as axpy then
// dot compute them, for every p; b and z are not among the ts.
template <class V>
void axpy_multi_dot(const std::vector<scalar_of<V>>& alphas, const V& b, const std::vector<V*>& ts, const V& z,
                    std::vector<scalar_of<V>>& out) {
  using C = scalar_of<V>;
  out.resize(ts.size());
  const C* left = z.data();
  inner_products(DotOrder::AsDot, &left, 1, ColumnAxpy<C>{alphas.data(), b.data()}, ts.data(), ts.size(),
                 b.extent(0), out.data(), out.size());
}

}  // namespace vantrel::kernels
