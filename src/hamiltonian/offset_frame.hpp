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
// H itself (s = 0, no extra diagonal). So does a single-precision H whose
// diagonal range straddles 0 (offset_shift): there max|D| ≤ 2·max|D − s|, and
// a factor of at most 2 in rounding is not worth a pass over H and a vector
// (a Heisenberg ring at Sz = 0, s = −1/2 beside a range of ±L/4). Davidson
// takes every s ≠ 0 (davidson_impl.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "base/interrupt.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail {

// The range [min_i Re D[i], max_i Re D[i]] of H's diagonal ([0, 0] for an
// empty H), one pass over it.
struct DiagonalRange {
  double lowest = 0, highest = 0;
  double centre() const { return (lowest + highest) / 2; }      // s, exact in double for float ends
  double half_width() const { return (highest - lowest) / 2; }  // max_i |D[i] − s|
};

template <class Real, class ExecSpace>
DiagonalRange diagonal_range(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  const std::size_t dim = H.dimension();
  if (dim == 0) return {};
  const Kokkos::complex<Real>* d = H.diagonal().data();
  Real lowest = d[0].real(), highest = d[0].real();
  for (std::size_t i = 1; i < dim; ++i) {  // once per call, not per step; serial, so it checks for Ctrl-C
    check_interrupt_every_entries(i);
    lowest = std::min(lowest, d[i].real());
    highest = std::max(highest, d[i].real());
  }
  return {double(lowest), double(highest)};
}

// s of a single-precision H, 0 in double precision (and for an empty H).
template <class Real, class ExecSpace>
double frame_shift(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  if constexpr (!std::is_same_v<Real, float>) {
    return 0.0;
  } else {
    return diagonal_range(H).centre();
  }
}

// s where the frame pays, 0 elsewhere: the diagonal's range lies on one side
// of 0 (min Re D ≥ 0 or max Re D ≤ 0), so that |s| ≥ max|D − s| and the
// shift at least halves max|D|.
template <class Real, class ExecSpace>
double offset_shift(const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  if constexpr (!std::is_same_v<Real, float>) {
    return 0.0;
  } else {
    const DiagonalRange range = diagonal_range(H);
    return (range.lowest >= 0 || range.highest <= 0) ? range.centre() : 0.0;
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

// The frame of H_u: H_u − s·1 in single precision where offset_shift is not
// 0 (one diagonal of its own, a float vector's worth), H_u itself otherwise.
template <class Real, class ExecSpace>
OffsetFrame<Real, ExecSpace> offset_frame(const MatrixFreeHamiltonianT<Real, ExecSpace>& H_u) {
  if constexpr (std::is_same_v<Real, float>) {
    const double s = offset_shift(H_u);
    if (s != 0) return {H_u.shifted_by(s), s};
  }
  return {H_u, 0.0};
}

}  // namespace vantrel::detail
