// Vector kernels of the Krylov solvers on complex host vectors, always run on
// the OpenMP back-end (also when the calling solver is serial):
//   dot(x, y)      = Σ_i conj(x_i)·y_i
//   axpy(α, x, y):   y_i ← y_i + α·x_i
//   scal(α, x):      x_i ← α·x_i
//   normalize(x):    x ← x·(1/‖x‖), ‖x‖ = sqrt(Re dot(x, x)); a zero vector stays
//   zero_fill(x):    x_i ← 0
// Each runs to completion before returning; none of these five allocates.
// The sums are taken in the accumulator's precision (linalg/accumulator.hpp:
// double for float vectors): dot_accumulated(x, y) is dot before its one
// rounding, and normalize takes ‖x‖ and 1/‖x‖ from it before rounding 1/‖x‖.
// Below them, two copies between views and host lists: copy_vector_to_view
// (into an existing view) and view_to_vector (which allocates the new list).
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "base/precision.hpp"
#include "linalg/accumulator.hpp"
#include "linalg/block_loop.hpp"

namespace vantrel {

namespace kernels {

template <class V>
using scalar_of = typename V::non_const_value_type;

// Σ_i conj(x_i)·y_i in the accumulator's precision, not yet rounded.
template <class V>
Accumulator<scalar_of<V>> dot_accumulated(const V& x, const V& y) {
  using C = scalar_of<V>;
  using A = Accumulator<C>;
  const C* xp = x.data();
  const C* yp = y.data();
  return detail::linalg::sum_reduce<A>("vantrel::dot", x.extent(0), [=](Index i, A& acc) {
    acc += dot_term(xp[i], yp[i]);  // conj(a + ib)·(c + id) = (ac + bd) + i(ad − bc)
  });
}

template <class V>
scalar_of<V> dot(const V& x, const V& y) {
  return rounded<scalar_of<V>>(dot_accumulated(x, y));
}

template <class V>
void axpy(scalar_of<V> alpha, const V& x, V& y) {
  using C = scalar_of<V>;
  const C* xp = x.data();
  C* yp = y.data();
  Kokkos::parallel_for("vantrel::axpy", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(0, x.extent(0)),
                       [=](Index i) { yp[i] = alpha * xp[i] + yp[i]; });
}

template <class V>
void scal(scalar_of<V> alpha, V& x) {
  using C = scalar_of<V>;
  C* xp = x.data();
  Kokkos::parallel_for("vantrel::scal", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(0, x.extent(0)),
                       [=](Index i) { xp[i] = alpha * xp[i]; });
}

template <class V>
void normalize(V& x) {
  using C = scalar_of<V>;
  using R = typename C::value_type;
  using AR = Accumulator<R>;
  const AR n = std::sqrt(dot_accumulated(x, x).real());  // ‖x‖
  if (n == AR(0)) return;
  scal(C(rounded<R>(AR(1) / n), R(0)), x);  // 1/‖x‖, rounded once
}

template <class V>
void zero_fill(V& x) {
  if (!x.data()) return;
  Kokkos::deep_copy(Kokkos::OpenMP(), x, scalar_of<V>(0, 0));
}

// Copies a contiguous host run [first, last) into a view of the same length.
template <class Real>
void copy_vector_to_view(const std::complex<Real>* first, const std::complex<Real>* last, VectorViewT<Real>& view) {
  Kokkos::deep_copy(Kokkos::OpenMP(), view, host_view(first, static_cast<std::size_t>(last - first)));
}

// Copies a view into a new host list (allocated here).
template <class Real>
std::vector<std::complex<Real>> view_to_vector(const VectorViewT<Real>& view) {
  std::vector<std::complex<Real>> out(view.extent(0));
  if (!out.empty())
    Kokkos::deep_copy(Kokkos::OpenMP(), host_view(out.data(), out.size()), view);
  return out;
}

}  // namespace kernels

// The kernels are templates over the vector type, so one set serves both
// precision namespaces.
namespace fp32 {
using namespace kernels;
}
namespace fp64 {
using namespace kernels;
}

}  // namespace vantrel
