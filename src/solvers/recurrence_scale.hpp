// Breakdown of a Lanczos recurrence and the reading of a convergence
// tolerance, both relative to the Hamiltonian's move scale σ_m
// (MatrixFreeHamiltonianT::move_scale(): the larger of its largest
// off-diagonal coefficient and the largest change of its diagonal along one
// of its moves):
//   stop at step j when β_j < 4ε·τ or β_j = 0,
//   a tolerance tol given to a solver means tol·τ,
//   τ = σ_m for σ_m > 0, 1 for the zero Hamiltonian.
// τ is the tolerance scale. It is proportional to H: H and c·H stop at the
// same step and converge at the same step, whatever c is, and a solver on
// H_u = 2^−k·H (hamiltonian/energy_scale.hpp), whose σ_m is 2^−k of H's,
// reads every tolerance as H itself would. Being the energy of one move, not
// a sum over the lattice, it reads tol alike on small and large lattices
// (σ_m = J on a Heisenberg ring).
// β = 0 stops also when H = 0 (H·v = 0).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/tolerances.hpp"

namespace vantrel::detail {

// τ for a Hamiltonian's scale σ: σ, or 1 when σ is 0 (nothing to be relative to).
template <class Real>
Real tolerance_scale(double sigma) {
  return sigma > 0 ? static_cast<Real>(sigma) : Real(1);
}

// τ of a Hamiltonian (or of its H_u, whose scale is its own): its move
// scale σ_m.
template <class Real, class Hamiltonian>
Real tolerance_scale_of(const Hamiltonian& H) {
  return tolerance_scale<Real>(H.move_scale());
}

template <class Real>
class RecurrenceScale {
 public:
  // The recurrence runs on H (or on H_u, which carries its own σ).
  template <class Hamiltonian>
  explicit RecurrenceScale(const Hamiltonian& H) : tau_(tolerance_scale_of<Real>(H)) {}

  // Whether β_j ends the recurrence: β_j < 4ε·τ, or β_j = 0.
  bool breaks_down(Real /*alpha*/, Real beta) const { return beta < four_eps<Real>() * tau_ || beta == Real(0); }

  // The same with a caller's absolute tolerance: when one is given (> 0), β_j
  // below it ends the recurrence instead.
  bool breaks_down(Real alpha, Real beta, Real absolute_tol) const {
    return absolute_tol > Real(0) ? beta < absolute_tol : breaks_down(alpha, beta);
  }

  // τ: a convergence tolerance tol means tol·τ
  Real tolerance_scale() const { return tau_; }

 private:
  Real tau_ = 1;
};

}  // namespace vantrel::detail
