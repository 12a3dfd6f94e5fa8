// Start block of a Davidson run:
//   v_i = e_order[i], i < k, order = indices by ascending Re D (D = diag H),
//   then up to two random w ⟂ {v_i}, each normalised: V = {v_i} ∪ {w}.
//
// Unit vectors lie in the symmetry sectors of their basis states, and H and
// the diagonal preconditioner keep every vector in the sectors it already
// touches, so without random vectors the lowest states of a sector that none
// of the k states lies in (or members of a degenerate level that the unit
// vectors' symmetric combinations miss) could never enter the space; each w
// overlaps every sector, and two of them reach two more members of a
// degenerate level than the unit vectors do.
// Gram–Schmidt against unit vectors only zeroes w at their indices, so for a
// diagonal H the block stays exact: ⟨e_j|H w⟩ = D_j·w_j = 0, G is block
// diagonal, and the k lowest pairs are the D_j and e_j themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/interrupt.hpp"
#include "linalg/ascending_order.hpp"
#include "solvers/davidson_space.hpp"

namespace vantrel::detail::davidson {

inline constexpr std::uint32_t kSeed = 1234;            // random start vectors, fixed for every call
inline constexpr std::int32_t kRandomStartVectors = 2;  // beside the k unit vectors

// Uniform u ∈ [0, 1) from std::generate_canonical with Real's full mantissa:
// one 32-bit output for float (u = x·2^-32), two for double
// (u = (x1 + x2·2^32)·2^-64); a u that rounds to 1 becomes the largest Real below 1.
template <class Real>
Real uniform_draw(std::mt19937& engine) {
  return std::generate_canonical<Real, std::numeric_limits<Real>::digits>(engine);
}

// v[j] = (2·u2 − 1) + i·(2·u1 − 1), j = 0 … dim−1 in order, u1 drawn before u2.
template <class Real>
void fill_random(std::mt19937& engine, View<Real>& v) {
  auto host = Kokkos::create_mirror_view(v);
  for (std::size_t j = 0; j < host.extent(0); ++j) {
    check_interrupt_every_entries(j);  // serial draws
    const Real u1 = uniform_draw<Real>(engine);
    const Real u2 = uniform_draw<Real>(engine);
    host(j) = Scalar<Real>(Real(2) * u2 - Real(1), Real(2) * u1 - Real(1));
  }
  Kokkos::deep_copy(v, host);
}

// Start order: the indices by ascending Re D[i] (std::sort, no secondary key),
// read from the host mirror of the diagonal.
template <class Real>
std::vector<std::int64_t> start_order(const View<Real>& diag) {
  auto diag_host = Kokkos::create_mirror_view(diag);
  Kokkos::deep_copy(diag_host, diag);
  std::vector<Real> diag_real(diag.extent(0));
  for (std::size_t i = 0; i < diag_real.size(); ++i) diag_real[i] = diag_host(i).real();
  return linalg::ascending_order<Real, std::int64_t>(diag_real);
}

// v_i = e_order[i] for i < k, each orthonormalised against the earlier ones
// (v ← v − Σ_b b⟨b|v⟩, v ← v/‖v‖); a v with ‖v‖ < f is replaced by a random
// vector, orthogonalised once more and normalised without a further test.
template <class Real, class ExecSpace>
void add_unit_start_vectors(SearchSpace<Real, ExecSpace>& space, const std::vector<std::int64_t>& order,
                            std::int64_t k, std::mt19937& engine) {
  for (std::int64_t i = 0; i < k; ++i) {
    View<Real> v = space.pool.take("v");
    kernels::zero_fill(v);
    v(static_cast<std::size_t>(order[i])) = Scalar<Real>(1, 0);
    Real n = gram_schmidt_norm(space.V, v);
    if (n < norm_floor<Real>()) {
      fill_random(engine, v);
      n = gram_schmidt_norm(space.V, v);
    }
    kernels::scal(Scalar<Real>(Real(1) / n, Real(0)), v);  // v ← v / ‖v‖
    space.append(std::move(v));
  }
}

// w_g random, w_g ← w_g − Σ_b b⟨b|w_g⟩, w_g ← w_g/‖w_g‖ for g < 2, while V
// has room left in the whole space; the first w with no direction outside V
// (‖w‖ ≤ f) ends the block.
template <class Real, class ExecSpace>
void add_random_start_vectors(SearchSpace<Real, ExecSpace>& space, std::mt19937& engine) {
  const std::size_t dim = space.H.dimension();
  for (std::int32_t g = 0; g < kRandomStartVectors && space.size() < dim; ++g) {
    View<Real> w = space.pool.take("v");
    fill_random(engine, w);
    const Real n = gram_schmidt_norm(space.V, w);
    if (!(n > norm_floor<Real>())) {
      space.pool.give(std::move(w));
      return;
    }
    kernels::scal(Scalar<Real>(Real(1) / n, Real(0)), w);  // w ← w / ‖w‖
    space.append(std::move(w));
  }
}

// The whole start block: k unit vectors, then (when k > 0) the random ones,
// all drawn from one engine seeded with kSeed.
template <class Real, class ExecSpace>
void add_start_block(SearchSpace<Real, ExecSpace>& space, const View<Real>& diag, std::int64_t k) {
  std::mt19937 engine(kSeed);
  add_unit_start_vectors(space, start_order(diag), k, engine);
  if (k > 0) add_random_start_vectors(space, engine);
}

}  // namespace vantrel::detail::davidson
