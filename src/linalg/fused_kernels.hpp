// Fused vector kernels: several of the plain kernels (vector_kernels.hpp) in
// one pass over the elements, each giving bitwise the result of the plain
// sequence it replaces.
//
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
// same bits; the reductions use exactly the policy of dot, and its
// accumulator (linalg/accumulator.hpp) rounded once at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "linalg/block_dot.hpp"
#include "linalg/block_loop.hpp"
#include "linalg/dot_groups.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::kernels {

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
  using A = Accumulator<C>;
  if (!kSecond && detail::linalg::sums_sequentially(b.extent(0)))
    return rounded<C>(axpy_dot_sequence(detail::instruction_set(), alpha, bp, tp, zp, b.extent(0)));
  return rounded<C>(detail::linalg::sum_reduce<A>("vantrel::axpy_dot", b.extent(0), [=](Index e, A& acc) {
    tp[e] = alpha * bp[e] + tp[e];                         // axpy
    if constexpr (kSecond) tp[e] = gamma * cp[e] + tp[e];  // second axpy
    acc += dot_term(zp[e], tp[e]);                         // dot(z, t)
  }));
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
