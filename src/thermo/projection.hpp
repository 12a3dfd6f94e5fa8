// Observables in a sample's Lanczos basis v_0 … v_{n−1}:
//   M[i·n + j] = ⟨v_i|O|v_j⟩ = dot(v_i, O v_j),
// or between two bases (left u_i, right w_j): M[i·n_r + j] = ⟨u_i|O|w_j⟩,
// both triangles computed, no Hermitian symmetry assumed. The columns O v_j
// are formed a block at a time and the block's n × width entries come from one
// blocked inner-product pass, so every stored vector is read once per block
// instead of once per entry.
#pragma once

#include <algorithm>
#include <complex>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/same_space.hpp"
#include "linalg/block_dot.hpp"
#include "base/interrupt.hpp"

namespace vantrel::thermo {

// Columns O v_j formed per blocked pass: memory of this many extra vectors.
constexpr std::size_t kProjectionColumns = 32;

// The blocked pass adds its products in fixed slices of the range, each with
// its own n_left × width matrix of partial sums (block_products of
// linalg/strip_kernels.hpp): ⌈D / slice⌉ such matrices are held while one
// block of columns is projected.
inline std::size_t projection_slices(std::size_t D) {
  const std::size_t slice = kernels::strip_slices::kDotSlice;
  return std::max<std::size_t>(1, (D + slice - 1) / slice);
}

using ::vantrel::require_same_dimension;

// Every observable must act on H's space: the same dimension and the same
// basis states (hamiltonian/same_space.hpp), refused with std::invalid_argument.
template <class Real, class ExecSpace>
void check_observable_dimensions(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                 const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables) {
  require_observables_on_space(H, observables);
}

// Scratch columns for project_operator, allocated once per call of a routine.
template <class Real>
std::vector<VectorViewT<Real>> projection_columns(std::size_t n, std::size_t D) {
  std::vector<VectorViewT<Real>> cols;
  for (std::size_t c = 0; c < std::min(n, kProjectionColumns); ++c) cols.emplace_back("w", D);
  return cols;
}

template <class Real, class ExecSpace>
std::vector<std::complex<Real>> project_operator(const MatrixFreeHamiltonianT<Real, ExecSpace>& O,
                                                 const std::vector<VectorViewT<Real>>& left,
                                                 const std::vector<VectorViewT<Real>>& right,
                                                 std::vector<VectorViewT<Real>>& columns) {
  const std::size_t n = right.size();
  std::vector<std::complex<Real>> M(left.size() * n);
  std::vector<VectorViewT<Real>> block;
  for (std::size_t j0 = 0; j0 < n; j0 += columns.size()) {
    vantrel::detail::check_interrupt();  // once per block of columns
    const std::size_t width = std::min(columns.size(), n - j0);
    block.assign(columns.begin(), columns.begin() + width);
    for (std::size_t c = 0; c < width; ++c) O.apply(right[j0 + c], block[c]);  // O w_j
    kernels::block_dot(kernels::DotOrder::Chunked, left, block, M.data() + j0, n);  // M[i·n + j] = ⟨u_i|O w_j⟩
  }
  return M;
}

template <class Real, class ExecSpace>
std::vector<std::complex<Real>> project_operator(const MatrixFreeHamiltonianT<Real, ExecSpace>& O,
                                                 const std::vector<VectorViewT<Real>>& basis,
                                                 std::vector<VectorViewT<Real>>& columns) {
  return project_operator(O, basis, basis, columns);
}

}  // namespace vantrel::thermo
