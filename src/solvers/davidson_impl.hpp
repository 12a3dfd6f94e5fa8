// Definition of the Davidson solver; included only by the files that
// instantiate it (one per precision) and by the tests and the benchmark of
// its preconditioner.
//
// One run:
//   V ← k unit vectors e_j at the k smallest Re D[j] (D = diagonal of H) and
//       up to two random vectors w ⟂ them;  HV = H·V         (start block)
//   b = k + 1 pairs are carried when there is a w (pair k: the guard)
//   repeat (step c = 0 … 99):
//     G[j][i] = ⟨V_j|H V_i⟩ (in double)                       (projected matrix)
//     G s_p = θ_p s_p, dense Hermitian Jacobi in double        (Rayleigh–Ritz)
//     r_p = Σ_i s_p[i]·(HV_i − θ_p V_i)            for p < b  (residuals and corrections)
//     t_p[i] = r_p[i] / d_i,  d_i = D[i] − θ_p with |d_i| ≥ f·τ, f = 100ε,
//     C = Vᴴ·t_p, HVt = HVᴴ·t_p, all in one pass over V and HV,
//              kept if ‖r_p‖ > tol·τ (p < k); for the guard unless
//              ‖r_k‖ ≤ max(tol, √tol)·τ and θ_k − ‖r_k‖ ≥ θ_{k−1} − tol·τ,
//              or ‖r_k‖ ≤ tol·τ
//              τ = H's scale, the tolerance scale of recurrence_scale.hpp
//     when every wanted ‖r_p‖ ≤ tol·τ and the guard is within its bound
//          or adds no direction to V (guard test): stop if the step after
//          the last check moved no wanted θ_p by more than tol·τ, else
//          expand by every wanted t_p and a random vector     (check)
//     stop when c = 99, converged when the wanted pairs are  (finish)
//     if |V| + b > M:  V ← V·Q, HV ← HV·Q (in the same pass as the residuals),
//           Q an orthonormal basis of the lowest Ritz coefficient vectors and
//           the previous step's carried ones                      (thick restart)
//     T ← orthonormal basis of (1 − V Vᴴ)·T, a second round only when the
//         first lost accuracy;  V ← V ∪ T;  the new rows of G from HVt when
//         they are exact enough, else from the long vectors    (expansion)
//   eigenvectors x_p = V·s_p of the last step (not renormalised), eigenvalues
//   their Rayleigh quotients ⟨x_p|H x_p⟩/⟨x_p|x_p⟩ (in single precision
//   taken in double arithmetic, and the run made on H − s·1, s the centre of
//   the diagonal's range: hamiltonian/offset_frame.hpp)
// Each named step is a function of solvers/davidson_start.hpp (start block),
// davidson_space.hpp (projected matrix, Gram–Schmidt), davidson_pairs.hpp
// (bounds, residuals and corrections, guard test, finish), davidson_check.hpp
// (check),
// davidson_residual_pass.hpp (the one pass over the space for residuals,
// corrections and their projections), davidson_expansion.hpp (restart,
// expansion) and davidson_block.hpp (block orthonormalisation). The long-vector
// algebra is register-blocked (linalg/strip_kernels.hpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "hamiltonian/energy_scale.hpp"
#include "solvers/davidson.hpp"
#include "solvers/davidson_check.hpp"
#include "solvers/davidson_expansion.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "solvers/davidson_memory.hpp"
#include "solvers/davidson_pairs.hpp"
#include "solvers/davidson_space.hpp"
#include "solvers/davidson_start.hpp"
#include "solvers/hermitian_jacobi.hpp"
#include "base/interrupt.hpp"

namespace vantrel::detail::davidson {
inline constexpr std::int32_t kMaxSteps = 100;  // Rayleigh–Ritz steps per run

// The steps of a run on H (H_u, or H_u − s·1 in single precision), from the
// start block to the finish.
template <class Real, class ExecSpace>
DavidsonResultT<Real> run(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int n_eig, int max_subspace, Real tol) {
  const std::int64_t k = wanted_count(n_eig, H.dimension());  // k ≤ 0 wants nothing
  const VectorViewT<Real> diag = H.diagonal();
  SearchSpace<Real, ExecSpace> space(H);
  add_start_block(space, diag, k);                                      // V = {e_j} ∪ {w}, HV = H·V
  const PairCounts pairs = pair_counts(k, space.size(), max_subspace);  // k, b, M

  const StepBounds<Real> bounds = step_bounds(tol, tolerance_scale_of<Real>(H));  // tol·τ, f·τ
  ProjectedMatrix G;
  AnswerCheck<Real> check;           // the last expansion before the answer is returned
  std::vector<Column> previous;      // carried Ritz coefficients of the step before, on the current V
  for (std::int32_t c = 0;; ++c) {
    check_interrupt();  // a pending Ctrl-C stops the run here
    const Ritz ritz = hermitian_jacobi_eigensystem(G.update(space.V, space.HV));  // G s_p = θ_p s_p
    const bool last = c == kMaxSteps - 1;
    const bool restarting = !last && needs_restart(space, pairs);  // |V| + b > M
    std::vector<Column> Q;
    RestartBlock<Real> block;  // V·Q and HV·Q, formed in the pass that forms the residuals
    if (restarting) {
      Q = restart_basis(ritz, previous, restart_sizes(pairs, std::int64_t(space.size())));
      block = restart_block(space, Q);
    }
    Corrections<Real> T = residuals_and_corrections(space, ritz, diag, pairs, bounds, block);  // r_p → t_p
    const bool within_bounds = residuals_within_bounds(space.V, T, k);
    const bool confirmed = within_bounds && check.confirms(space, ritz, k, bounds.wanted);
    if (confirmed) {
      release(space, block);  // the finish takes E (and R) from the unused block
      return finish(space, ritz, k, c, true, bounds.wanted, T.sums.rho2);  // λ_p, x_p = V·s_p
    }
    // at the step cap: converged when the wanted pairs are, whatever the guard and the check
    if (last) return finish(space, ritz, k, c, T.wanted_converged, bounds.wanted, T.sums.rho2);
    if (within_bounds) {
      check.take_check_block(space, ritz, k, diag, bounds.floor, T);  // every wanted t_p and a random vector
    } else {
      check.clear();
      take_unsettled(space.pool, T);  // the t_p above their bound
    }
    if (restarting) {
      restart(space, block);  // V ← V·Q, HV ← HV·Q
      previous = carried_columns(ritz, pairs.carried, &Q);
      G.rotate(Q);                  // G ← Qᴴ·G·Q
      rotate(T.projections, Q);     // C ← Qᴴ·C, HVt ← Qᴴ·HVt
    } else {
      previous = carried_columns(ritz, pairs.carried, nullptr);
    }
    expand(space, T, G);  // V ← V ∪ {T ⟂ V, orthonormal}
  }
}

}  // namespace vantrel::detail::davidson

namespace vantrel::detail {

template <class Real, class ExecSpace>
DavidsonResultT<Real> davidson_lowest(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int n_eig, int max_subspace,
                                      Real tol) {
  namespace dv = davidson;
  const double shift = frame_shift(H);  // s of the frame H − s·1 (0 in double precision)
  // refused at once when the run cannot be held, before the first product with H
  dv::claim_run_memory<Real>(dv::wanted_count(n_eig, H.dimension()), H.dimension(), max_subspace, shift != 0);
  H.require_generator("davidson_lowest");
  // Solved on H_u = 2^−k·H (hamiltonian/energy_scale.hpp), tol read relative
  // to its scale as on H itself; the eigenvalues come back as E = 2^k·E_u.
  if (const int k = H.energy_exponent(); k != 0) {
    DavidsonResultT<Real> result = davidson_lowest(H.in_energy_unit(), n_eig, max_subspace, tol);
    for (double& e : result.eigenvalues) e = from_energy_unit(e, k);
    for (double& r : result.residuals) r = from_energy_unit(r, k);
    result.residual_bound = from_energy_unit(result.residual_bound, k);
    result.guard_value = from_energy_unit(result.guard_value, k);
    result.guard_residual = from_energy_unit(result.guard_residual, k);
    return result;
  }
  if (H.dimension() == 0) return {};
  // ρ > tol is false for a NaN tol, which would mark every pair converged.
  if (std::isnan(tol)) throw std::invalid_argument("davidson_lowest: tol must not be NaN");
  // an infinite tol would mark every pair converged at the first step
  if (std::isinf(tol)) throw std::invalid_argument("davidson_lowest: tol must be finite");
  if constexpr (std::is_same_v<Real, float>) {
    if (shift != 0) return dv::run(H.shifted_by(shift), n_eig, max_subspace, tol);  // hamiltonian/offset_frame.hpp
  }
  return dv::run(H, n_eig, max_subspace, tol);
}

}  // namespace vantrel::detail

// Instantiates the solver for one precision and both back-ends.
#define VANTREL_INSTANTIATE_DAVIDSON(R)                                                                  \
  template DavidsonResultT<R> davidson_lowest<R, Kokkos::Serial>(const MatrixFreeHamiltonianT<R, Kokkos::Serial>&, \
                                                                 int, int, R);                          \
  template DavidsonResultT<R> davidson_lowest<R, Kokkos::OpenMP>(const MatrixFreeHamiltonianT<R, Kokkos::OpenMP>&, \
                                                                 int, int, R);
