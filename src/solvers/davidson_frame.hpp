// The frame a single-precision Davidson run works in: H − s·1, s the lowest
// diagonal element of H (in its energy unit).
//
// A float product H·v rounds each element by about ε·|(H v)_i|, so the
// residuals r = H x − θ x of a float run stop near ε·‖H x‖ ≈ ε·|θ|: far
// above tol·σ_m when H carries a large diagonal offset that its moves do not
// see (a field h·ΣSz on a fixed-Sz sector, a large term constant over the
// low states). On H − s the same product rounds by ε·‖(H − s)x‖ ≈ ε·|θ − s|:
// with s = min_i Re D[i] ≥ E_0 (each D[i] = ⟨e_i|H|e_i⟩ bounds E_0 from
// above) the lowest levels lie at or below 0 in that frame, as far from it as
// the moves take them. Its diagonal D − s is rounded once from D summed in
// double (MatrixFreeHamiltonianT::shifted_by), so the offset leaves no
// rounding behind. Ritz values, residuals and corrections are those of H
// shifted by s (the preconditioner D[i] − θ is shift-free), so the run takes
// the steps of H's own run up to rounding, and the eigenvalues it returns
// are s + λ_s, in double. Double precision rounds so far below any tol that
// it keeps H (s = 0, no extra diagonal).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail::davidson {

// s = min_i Re D[i] of a single-precision H, 0 in double precision (and for
// an empty H).
template <class Real, class ExecSpace>
double frame_shift(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  if constexpr (!std::is_same_v<Real, float>) {
    return 0.0;
  } else {
    const std::size_t dim = H.dimension();
    if (dim == 0) return 0.0;
    const Kokkos::complex<Real>* d = H.diagonal().data();
    Real lowest = d[0].real();
    for (std::size_t i = 1; i < dim; ++i) lowest = std::min(lowest, d[i].real());  // once per run, not per step
    return double(lowest);
  }
}

}  // namespace vantrel::detail::davidson
