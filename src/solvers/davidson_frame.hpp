// The frame a single-precision Davidson run works in: H − s·1, s the centre
// of the range of H's diagonal (in its energy unit),
//   s = (min_i Re D[i] + max_i Re D[i]) / 2,
// the s that makes the largest |D[i] − s| as small as it can be.
//
// A float product H·v rounds each element by about ε·|(H v)_i|, so the
// residuals r = H x − θ x of a float run stop near ε·‖H x‖: far above
// tol·σ_m when H carries a diagonal offset that its moves do not see (a
// field h·ΣSz on a fixed-Sz sector adds h to every D[i] and σ_m stays J). On
// H − s the same product rounds by ε·‖(H − s)x‖ ≤ ε·(max|D − s| + the
// moves' part), so the offset takes no bits from what the moves do. The
// diagonal D − s is rounded once from D summed in double
// (MatrixFreeHamiltonianT::shifted_by), so the offset leaves no rounding
// behind either. Ritz values, residuals and corrections are those of H
// shifted by s (the preconditioner D[i] − θ is shift-free), so the run takes
// H's own steps up to rounding, and the eigenvalues it returns are s + λ_s,
// in double. A diagonal symmetric about 0 (a Heisenberg ring) gives s = 0
// and H itself; double precision rounds so far below any tol that it keeps
// H too (s = 0, no extra diagonal).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail::davidson {

// s of a single-precision H, 0 in double precision (and for an empty H).
template <class Real, class ExecSpace>
double frame_shift(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  if constexpr (!std::is_same_v<Real, float>) {
    return 0.0;
  } else {
    const std::size_t dim = H.dimension();
    if (dim == 0) return 0.0;
    const Kokkos::complex<Real>* d = H.diagonal().data();
    Real lowest = d[0].real(), highest = d[0].real();
    for (std::size_t i = 1; i < dim; ++i) {  // once per run, not per step
      lowest = std::min(lowest, d[i].real());
      highest = std::max(highest, d[i].real());
    }
    return (double(lowest) + double(highest)) / 2;  // exact in double
  }
}

}  // namespace vantrel::detail::davidson
