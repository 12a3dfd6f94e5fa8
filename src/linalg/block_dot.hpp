// Matrix of inner products between two lists of host vectors of one length n:
//   out[a·ld + b] = Σ_e conj(left_a[e])·right_b[e],   a < n_left, b < n_right,
// optionally after the update right_b ← α_b·u + right_b (an axpy per right
// vector, each element updated before its products are taken).
//
// Computing the n_left·n_right entries as separate dots reads every vector
// n_right or n_left times from memory. Here a work item sums one slice of the
// element range for every left vector against a group of right vectors, so
// each vector is streamed from memory once per group. Two orders of the
// additions, chosen by the caller:
//
//   DotOrder::Chunked — the register-blocked products of strip_kernels.hpp
//     (block_products; a due axpy runs over the whole range first): fixed
//     slices whose partial matrices are added in slice order, so the result
//     is the same for any number of threads and on every back-end and
//     instruction set. Each entry is the same sum of the same products as
//     `dot` computes, grouped differently (its last bits may differ): in
//     registers over runs of a few hundred elements, the runs and slices in
//     the accumulator of linalg/accumulator.hpp (double for float vectors),
//     rounded once to Out.
//
//   DotOrder::AsDot — every entry bitwise dot(left_a, right_b) (after axpy):
//     from 0 in element order over dot's partition of the range, the axpy
//     fused in at each element, summed in dot's accumulator and rounded to C
//     as dot rounds it. When dot is one sequential sum (the bundled
//     host layer below its parallel threshold) the whole range is one slice
//     and groups of fused::kOutputs right vectors are the work items
//     (fused::ordered_dots, fused::axpy_ordered_dots); otherwise each
//     (left, group) is one reduction over the elements with dot's partition.
//
// Interface (in vantrel::kernels):
//   template <class C, class Handle, class Out>
//   void inner_products(DotOrder order, const C* const* left, std::size_t n_left,
//                       const Handle* right, std::size_t n_right, std::size_t n,
//                       Out* out, std::size_t ld);
//   template <class C, class Handle, class Out>
//   void inner_products(DotOrder order, const C* const* left, std::size_t n_left,
//                       const ColumnAxpy<C>& update, const Handle* right, std::size_t n_right,
//                       std::size_t n, Out* out, std::size_t ld);   // right_b ← α_b·u + right_b first
//   template <class Real>
//   void block_dot(DotOrder order, const std::vector<VectorViewT<Real>>& left,
//                  const std::vector<VectorViewT<Real>>& right, std::complex<Real>* out, std::size_t ld);
//   template <class Real>
//   std::vector<std::complex<Real>> block_dot(DotOrder order, left, right);   // ld = right.size()
// C is the complex element type of the vectors, Out the complex type of the
// output (each entry converted exactly). A right vector is given by a handle:
// its data pointer (C*, or const C* when not updated) or a pointer to its view. u and α are read only; u and the
// left vectors are not among the updated right vectors. block_dot refuses
// vectors of unequal length with std::invalid_argument. The instruction set is
// read on the calling thread; runs on the OpenMP back-end's threads; the
// chunked order allocates the slices' partial matrices.
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "base/precision.hpp"
#include "linalg/block_loop.hpp"
#include "linalg/dot_groups.hpp"
#include "linalg/strip_kernels.hpp"

namespace vantrel::kernels {

enum class DotOrder {
  Chunked,  // fixed slices, register-blocked: the same bits for any thread count and instruction set
  AsDot,    // each entry bitwise dot(left_a, right_b)
};

// right_b ← alpha[b]·u + right_b for every right vector, before its products.
template <class C>
struct ColumnAxpy {
  const C* alpha;
  const C* u;
};

namespace detail_inner_products {


// Per-thread partial sums of up to kOutputs dots, combined like one sum; A is
// the accumulator of the vectors' elements (linalg/accumulator.hpp).
template <class A>
struct DotSums {
  std::array<A, fused::kOutputs> v{};
  DotSums& operator+=(const DotSums& o) {
    for (std::size_t i = 0; i < fused::kOutputs; ++i) v[i] += o.v[i];
    return *this;
  }
};

// The data of a right vector from its handle: the data pointer itself, or a
// pointer to a view. Taken inside each work item, so the caller builds no
// list of pointers for the team to read.
template <class C, class Handle>
C* column_data(Handle h) {
  if constexpr (std::is_convertible_v<Handle, C*>)
    return h;
  else
    return h->data();
}

// The right vectors, read as they are (PlainColumns) or with the axpy due on
// them (UpdatedColumns): y_b[e] ← α_b·u[e] + y_b[e] before the products of
// element e. Each gives y_b = column(b) and, for the group of vectors
// [first, first + count):
//   update_run:    the axpy over elements [lo, hi) (ahead of the chunked products);
//   ordered_dots:  acc[i] += Σ_{lo ≤ e < hi} conj(x[e])·y_{first+i}[e] in
//                  element order, the axpy fused in at each element when
//                  `due` (the first left vector's pass);
//   team_sums:     the same over [0, n) as one reduction with dot's partition.
template <class C, class Handle>
struct PlainColumns {
  using Sums = DotSums<Accumulator<C>>;
  const Handle* y;
  static constexpr bool kUpdates = false;

  const C* column(std::size_t b) const { return column_data<const C>(y[b]); }

  void update_run(fused::InstructionSet, std::size_t, std::size_t, std::size_t, std::size_t) const {}

  void ordered_dots(fused::InstructionSet set, const C* x, std::size_t first, std::size_t count, std::size_t lo,
                    std::size_t hi, Accumulator<C>* acc, bool) const {
    const C* ys[fused::kOutputs];
    for (std::size_t i = 0; i < count; ++i) ys[i] = column(first + i);
    fused::ordered_dots(set, x, ys, count, lo, hi, acc);
  }

  Sums team_sums(const C* x, std::size_t first, std::size_t count, std::size_t n, bool) const {
    std::array<const C*, fused::kOutputs> ys{};
    for (std::size_t i = 0; i < count; ++i) ys[i] = column(first + i);
    // sums.v[i] = Σ_e conj(x[e])·y_i[e]
    return detail::linalg::sum_reduce<Sums>("vantrel::inner_products", n, [=](Index e, Sums& acc) {
      const C xe = x[e];
      for (std::size_t i = 0; i < count; ++i) acc.v[i] += dot_term(xe, ys[i][e]);
    });
  }
};

template <class C, class Handle>
struct UpdatedColumns {
  using Sums = DotSums<Accumulator<C>>;
  const Handle* y;
  ColumnAxpy<C> axpy;
  static constexpr bool kUpdates = true;

  C* column(std::size_t b) const { return column_data<C>(y[b]); }

  void update_run(fused::InstructionSet set, std::size_t first, std::size_t count, std::size_t lo,
                  std::size_t hi) const {
    for (std::size_t b = first; b < first + count; ++b)
      fused::axpy_run(set, axpy.alpha[b], axpy.u + lo, column(b) + lo, hi - lo);  // y_b ← α_b·u + y_b
  }

  void ordered_dots(fused::InstructionSet set, const C* x, std::size_t first, std::size_t count, std::size_t lo,
                    std::size_t hi, Accumulator<C>* acc, bool due) const {
    if (!due) return PlainColumns<C, Handle>{y}.ordered_dots(set, x, first, count, lo, hi, acc, false);
    C* ys[fused::kOutputs];
    for (std::size_t i = 0; i < count; ++i) ys[i] = column(first + i);
    fused::axpy_ordered_dots(set, axpy.alpha + first, axpy.u, ys, x, count, lo, hi, acc);
  }

  Sums team_sums(const C* x, std::size_t first, std::size_t count, std::size_t n, bool due) const {
    if (!due) return PlainColumns<C, Handle>{y}.team_sums(x, first, count, n, false);
    std::array<C*, fused::kOutputs> ys{};
    std::array<C, fused::kOutputs> alpha{};
    for (std::size_t i = 0; i < count; ++i) {
      ys[i] = column(first + i);
      alpha[i] = axpy.alpha[first + i];
    }
    const C* u = axpy.u;
    // y_i[e] ← α_i·u[e] + y_i[e], then sums.v[i] = Σ_e conj(x[e])·y_i[e]
    return detail::linalg::sum_reduce<Sums>("vantrel::inner_products", n, [=](Index e, Sums& acc) {
      const C ue = u[e], xe = x[e];
      for (std::size_t i = 0; i < count; ++i) {
        ys[i][e] = alpha[i] * ue + ys[i][e];  // axpy
        acc.v[i] += dot_term(xe, ys[i][e]);   // dot(x, y_i)
      }
    });
  }
};

// An entry of the AsDot order: its sum rounded to C as dot rounds it, then
// converted (exactly) to the output type.
template <class C, class Out>
Out as_dot(const Accumulator<C>& sum) {
  const C rounded_sum = rounded<C>(sum);
  return Out(rounded_sum.real(), rounded_sum.imag());
}

template <class C, class Columns, class Out>
void inner_products(DotOrder order, const C* const* left, std::size_t n_left, const Columns& right,
                    std::size_t n_right, std::size_t n, Out* out, std::size_t ld) {
  using Real = typename C::value_type;
  if (n_left == 0 || n_right == 0) return;
  const fused::InstructionSet set = detail::instruction_set();  // here, where a refusal can reach the caller
  if (order == DotOrder::Chunked) {
    if constexpr (Columns::kUpdates) {  // y_b ← α_b·u + y_b over the whole range, in slices
      constexpr std::size_t kSlice = 4096;
      detail::linalg::for_each_block("vantrel::inner_products_axpy", (n + kSlice - 1) / kSlice, n * n_right,
                                     detail::linalg::kParallelVectorWork, [&](std::size_t slice) {
                                       const std::size_t lo = slice * kSlice, hi = std::min(n, lo + kSlice);
                                       right.update_run(set, 0, n_right, lo, hi);
                                     });
    }
    std::vector<const C*> xs(left, left + n_left), ys(n_right);
    for (std::size_t b = 0; b < n_right; ++b) ys[b] = right.column(b);
    block_products<Real>(xs, ys, n, out, ld);
    return;
  }
  if (!detail::linalg::sums_sequentially(n)) {
    // AsDot on the thread team: one reduction per left vector and group of
    // kOutputs right vectors, the axpy (if due) in the first left's pass.
    for (std::size_t first = 0; first < n_right; first += fused::kOutputs) {
      const std::size_t width = std::min(fused::kOutputs, n_right - first);
      for (std::size_t a = 0; a < n_left; ++a) {
        const typename Columns::Sums sums = right.team_sums(left[a], first, width, n, a == 0);
        for (std::size_t i = 0; i < width; ++i) out[a * ld + first + i] = as_dot<C, Out>(sums.v[i]);
      }
    }
    return;
  }
  // One sequential sum per entry (dot below its parallel threshold): groups
  // of kOutputs right vectors are the work items, each sum from 0 in element
  // order, stored once.
  const std::size_t n_groups = (n_right + fused::kOutputs - 1) / fused::kOutputs;
  auto group_sums = [&](std::size_t g) {
    const std::size_t first = g * fused::kOutputs, width = std::min(fused::kOutputs, n_right - first);
    for (std::size_t a = 0; a < n_left; ++a) {
      Accumulator<C> sums[fused::kOutputs] = {};
      right.ordered_dots(set, left[a], first, width, 0, n, sums, a == 0);
      for (std::size_t i = 0; i < width; ++i) out[a * ld + first + i] = as_dot<C, Out>(sums[i]);
    }
  };
  // Groups on the team once their multiply-adds outweigh waking it; any
  // assignment of groups to threads gives the same sums.
  detail::linalg::for_each_block("vantrel::inner_products", n_groups, n * n_left * n_right,
                                 detail::linalg::kParallelVectorWork, group_sums);
}

}  // namespace detail_inner_products

template <class C, class Handle, class Out>
void inner_products(DotOrder order, const C* const* left, std::size_t n_left, const Handle* right,
                    std::size_t n_right, std::size_t n, Out* out, std::size_t ld) {
  detail_inner_products::inner_products(order, left, n_left, detail_inner_products::PlainColumns<C, Handle>{right},
                                        n_right, n, out, ld);
}

template <class C, class Handle, class Out>
void inner_products(DotOrder order, const C* const* left, std::size_t n_left, const ColumnAxpy<C>& update,
                    const Handle* right, std::size_t n_right, std::size_t n, Out* out, std::size_t ld) {
  detail_inner_products::inner_products(order, left, n_left,
                                        detail_inner_products::UpdatedColumns<C, Handle>{right, update}, n_right, n,
                                        out, ld);
}

template <class Real>
void block_dot(DotOrder order, const std::vector<VectorViewT<Real>>& left, const std::vector<VectorViewT<Real>>& right,
               std::complex<Real>* out, std::size_t ld) {
  using C = Kokkos::complex<Real>;
  if (left.empty() || right.empty()) return;
  const std::size_t n = left[0].extent(0);
  for (const auto& v : left)
    if (v.extent(0) != n) throw std::invalid_argument("block_dot: vectors of different lengths");
  for (const auto& v : right)
    if (v.extent(0) != n) throw std::invalid_argument("block_dot: vectors of different lengths");
  std::vector<const C*> lp(left.size()), rp(right.size());
  for (std::size_t a = 0; a < left.size(); ++a) lp[a] = left[a].data();
  for (std::size_t b = 0; b < right.size(); ++b) rp[b] = right[b].data();
  inner_products(order, lp.data(), lp.size(), rp.data(), rp.size(), n, out, ld);
}

template <class Real>
std::vector<std::complex<Real>> block_dot(DotOrder order, const std::vector<VectorViewT<Real>>& left,
                                          const std::vector<VectorViewT<Real>>& right) {
  std::vector<std::complex<Real>> out(left.size() * right.size());
  block_dot(order, left, right, out.data(), right.size());
  return out;
}

}  // namespace vantrel::kernels

#ifdef KOKKOS_VERSION
// An installed Kokkos finds the identity of a custom sum through this trait
// (the bundled layer starts every partial sum from a value-initialised one).
namespace Kokkos {
template <class C>
struct reduction_identity<vantrel::kernels::detail_inner_products::DotSums<C>> {
  static vantrel::kernels::detail_inner_products::DotSums<C> sum() { return {}; }
};
}  // namespace Kokkos
#endif

namespace vantrel {
namespace fp32 {
using kernels::block_dot;
using kernels::DotOrder;
}  // namespace fp32
namespace fp64 {
using kernels::block_dot;
using kernels::DotOrder;
}  // namespace fp64
}  // namespace vantrel
