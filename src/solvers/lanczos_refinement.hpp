// The ground-state Lanczos run of the Python functions, with the restarts a
// single-precision vector may need.
//
// A long float recurrence can converge its Ritz value θ0 while the vector it
// sums, ψ0 = Q s, lags behind: the float rounding of the sums enters the
// recurrence's vectors and not T_m. A run from ψ0 itself converges it in few
// steps. So while a converged run's vector is not settled (GroundVectorCheck:
// its energy bound r²/Δ above what the run allows), up to kRefinements more
// runs start from the vector before; a run is kept only when it lowers the
// vector's energy E = ⟨ψ|Hψ⟩/⟨ψ|ψ⟩ (taken in double, so never below the
// ground state), else the vector before is returned. Double precision and
// the policies without a ground vector run once.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "solvers/lanczos.hpp"

namespace vantrel::solvers {

inline constexpr int kRefinements = 3;

template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos_refined(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg) {
  LanczosResultT<Real> result = lanczos<Policy, ExecSpace>(H, cfg);
  result.run_iterations = {result.iterations};
  if constexpr (std::is_same_v<Real, float>) {
    for (int refinement = 1; refinement <= kRefinements; ++refinement) {
      if (!result.converged || !result.psi0_check || result.psi0_check->settled()) break;
      LanczosConfigT<Real> from_vector = cfg;
      from_vector.initial_vector = std::move(result.psi0);  // the only copy held meanwhile
      result.eigenvectors.clear();
      LanczosResultT<Real> next = lanczos<Policy, ExecSpace>(H, from_vector);
      next.run_iterations = std::move(result.run_iterations);
      next.run_iterations.push_back(next.iterations);
      next.iterations += result.iterations;  // every run's steps count
      if (next.psi0_check) next.psi0_check->bound_with_gap(result.psi0_check->gap);
      if (!(next.psi0_energy && *next.psi0_energy < *result.psi0_energy)) {  // keep the vector we had
        result.psi0 = std::move(from_vector.initial_vector);
        result.iterations = next.iterations;
        result.run_iterations = std::move(next.run_iterations);
        break;
      }
      result = std::move(next);
      result.psi0_check->refinements = refinement;
    }
  }
  return result;
}

}  // namespace vantrel::solvers
