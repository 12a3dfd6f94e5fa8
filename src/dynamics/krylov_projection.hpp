// An operator between two stored Krylov bases:
//   M[a·n_r + b] = ⟨left_a|O|right_b⟩ = dot(left_a, O right_b),
// full complex values, neither symmetrised nor checked. The columns O right_b
// are formed a few at a time into scratch vectors and each group's n_l × width
// entries come from one blocked inner-product pass, so a left vector is read
// once per group rather than once per entry. O is applied once per right vector.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/block_dot.hpp"

namespace vantrel::detail::dynamics {

// Scratch vectors (each of H's dimension) for the columns of one blocked pass.
inline constexpr std::size_t kProjectionColumns = 8;

template <class Real>
using Views = std::vector<VectorViewT<Real>>;

// Scratch columns for `count` right vectors: `first` (a working vector the caller
// lends) and up to kProjectionColumns − 1 new ones labelled "w".
template <class Real>
Views<Real> projection_columns(const VectorViewT<Real>& first, std::size_t count) {
  Views<Real> columns{first};
  for (std::size_t c = 1; c < std::min(count, kProjectionColumns); ++c)
    columns.emplace_back("w", first.extent(0));
  return columns;
}

template <class Real, class ExecSpace>
std::vector<std::complex<Real>> project_between(const MatrixFreeHamiltonianT<Real, ExecSpace>& O,
                                                const Views<Real>& left, const Views<Real>& right,
                                                const Views<Real>& columns) {
  const std::size_t n_r = right.size();
  std::vector<std::complex<Real>> M(left.size() * n_r);
  Views<Real> group;
  for (std::size_t b0 = 0; b0 < n_r; b0 += columns.size()) {
    const std::size_t width = std::min(columns.size(), n_r - b0);
    group.assign(columns.begin(), columns.begin() + width);
    for (std::size_t c = 0; c < width; ++c) O.apply(right[b0 + c], group[c]);  // O right_b
    kernels::block_dot(left, group, M.data() + b0, n_r);                       // M[a·n_r + b] = ⟨left_a|O right_b⟩
  }
  return M;
}

}  // namespace vantrel::detail::dynamics
