// Breakdown of a Lanczos recurrence, judged on the recurrence's own scale so
// that it does not depend on the unit of energy:
//   stop at step j when β_j < 4ε·ρ(σ_j) or β_j = 0,
//   σ_j = max(|α_1|, …, |α_j|, β_1, …, β_{j−1}),
//   ρ(σ) = σ/16 for σ > 16,  1 for 1/16 ≤ σ ≤ 16,  16·σ for σ < 1/16.
// σ_j, the largest coefficient met so far, is a lower bound of ‖H‖ on the
// Krylov space, and a residual of the size of the rounding of H·v_j (ε·‖H‖) is
// no new direction. ρ is continuous and proportional to σ outside [1/16, 16],
// so H and c·H stop at the same step (up to rounding) for any c that keeps
// them both on one side; within [1/16, 16] (couplings of order one) the
// threshold is the fixed 4ε. Either way it lies within a factor 16 of 4ε·σ.
// The convergence tolerance of the ground-state driver is scaled by the same
// ρ(σ), so that H and c·H also converge at the same step.
//
// A solver that works on H_u = 2^−k·H (hamiltonian/energy_scale.hpp) reads
// tolerances as they would be read on H itself: σ = 2^k·σ_u is H's scale, and
// the bound ρ(σ) in H's unit is 2^−k·ρ(2^k·σ_u) in the solver's, i.e.
//   ρ_k(σ_u) = σ_u/16 for σ_u > 16·2^−k,  2^−k within,  16·σ_u below 2^−k/16,
// which never forms 2^k·σ_u (no overflow) and is ρ itself for k = 0. So the
// rescaling changes no reading: breakdown and convergence are continuous in
// the unit, across 2^±16 too.
// β = 0 stops also when σ = 0 (H·v = 0). A NaN coefficient never enters σ.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/tolerances.hpp"

namespace vantrel::detail {

// ρ_k(σ): σ/16 above the band [2^−k/16, 2^−k·16], 16σ below it, 2^−k within.
// An energy tolerance given for couplings of order one means tol·ρ_k(σ) on a
// problem in the unit 2^k whose energies reach σ in that unit. k is bounded
// by the couplings' exponent limits (energy_scale.hpp), so 2^−k·16 is finite.
template <class Real>
Real energy_unit(Real sigma, int k = 0) {
  const Real inside = std::ldexp(Real(1), -k);                                    // 2^−k
  const Real band_top = Real(16) * inside, band_bottom = inside / Real(16);
  return sigma > band_top ? sigma / Real(16) : sigma < band_bottom ? sigma * Real(16) : inside;
}

template <class Real>
class RecurrenceScale {
 public:
  // k: the recurrence runs on H_u = 2^−k·H (0: on H itself)
  explicit RecurrenceScale(int k = 0) : k_(k) {}

  // Records α_j, then reports whether β_j ends the recurrence, then records β_j.
  bool breaks_down(Real alpha, Real beta) {
    largest_ = std::max(largest_, std::abs(alpha));  // σ includes |α_j|
    const bool stop = beta < four_eps<Real>() * unit() || beta == Real(0);
    largest_ = std::max(largest_, beta);  // β_j enters σ_{j+1}
    return stop;
  }

  // The same with a caller's absolute tolerance: when one is given (> 0), β_j
  // below it ends the recurrence instead; σ records the step either way.
  bool breaks_down(Real alpha, Real beta, Real absolute_tol) {
    const bool relative = breaks_down(alpha, beta);
    return absolute_tol > Real(0) ? beta < absolute_tol : relative;
  }

  // ρ_k(σ) of the coefficients met so far
  Real unit() const { return energy_unit(largest_, k_); }

 private:
  int k_ = 0;         // the unit's exponent
  Real largest_ = 0;  // σ so far
};

}  // namespace vantrel::detail
