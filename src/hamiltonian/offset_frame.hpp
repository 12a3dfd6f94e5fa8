// The frame a single-precision solver works in: H − s·1, s the centre of the
// range of H's diagonal (in its energy unit),
//   s = (min_i Re D[i] + max_i Re D[i]) / 2,
// the s that makes the largest |D[i] − s| as small as it can be.
//
// A float product H·v rounds each element by about ε·|(H v)_i|, so a float
// Krylov run loses ε·‖H‖ where it needs ε·(what the moves do): a field h·ΣSz
// on a fixed-Sz sector adds h to every D[i] while σ_m stays J, and at h = 1e6
// float keeps no bit of the ring. On H − s the same product rounds by
// ε·‖(H − s)x‖ ≤ ε·(max|D − s| + the moves' part), so the offset takes no
// bits from what the moves do. The diagonal D − s is rounded once from the
// exact sum (MatrixFreeHamiltonianT::shifted_by), so the offset leaves
// no rounding behind either. A shift of H is exact in double: energies,
// Ritz values and poles of H are s + those of H − s, a frequency ω of H is
// ω − s of H − s, and e^{−iHt} = e^{−ist}·e^{−i(H − s)t}. Every solver adds s
// back in double. Double precision rounds so far below any tol that it keeps
// H itself (s = 0, no extra diagonal); so does a single-precision H whose
// diagonal range is centred on 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "base/interrupt.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail {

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
    for (std::size_t i = 1; i < dim; ++i) {  // once per run, not per step; serial, so it checks for Ctrl-C
      check_interrupt_every_entries(i);
      lowest = std::min(lowest, d[i].real());
      highest = std::max(highest, d[i].real());
    }
    return (double(lowest) + double(highest)) / 2;  // exact in double
  }
}

// H_u − s·1 of an H_u in its energy unit (energy_exponent() = 0), with s.
template <class Real, class ExecSpace>
struct OffsetFrame {
  MatrixFreeHamiltonianT<Real, ExecSpace> H;
  double shift = 0;  // s, in H_u's unit

  // E of H_u from E_s of H_u − s: E = E_s + s, in double
  double energy(double e_shifted) const { return e_shifted + shift; }
};

// The frame of H_u: H_u − s·1 in single precision with s ≠ 0 (one diagonal
// of its own, a float vector's worth), H_u itself otherwise.
template <class Real, class ExecSpace>
OffsetFrame<Real, ExecSpace> offset_frame(const MatrixFreeHamiltonianT<Real, ExecSpace>& H_u) {
  if constexpr (std::is_same_v<Real, float>) {
    const double s = frame_shift(H_u);
    if (s != 0) return {H_u.shifted_by(s), s};
  }
  return {H_u, 0.0};
}

}  // namespace vantrel::detail
