// Krylov time evolution (see the header for the formulas). One Lanczos run of
// at most m = min(n_steps, D) steps from v_0 = ψ0/‖ψ0‖, each step
//   w = H v_j − α_j v_j − β_{j−1} v_{j−1},  α_j = Re⟨v_j|H v_j⟩,
//   w ← w − v_i⟨v_i|w⟩ for i = 0 … j (one modified Gram–Schmidt sweep),
//   β_j = ‖w‖,  v_{j+1} = w/β_j,
// stopping without storing β at a breakdown (β below 4ε on the scale of the
// coefficients met so far, or β = 0) or at step m. Then T = S·diag(E)·Sᵀ once, the observables
// once into the basis, and every time point is host arithmetic on k numbers.
// A space that ended at the step cap short of the dimension is not invariant:
// with β_k = ‖w‖ of the last step, ε(max|t|) then bounds the truncation error
// (dynamics/krylov_time_error.hpp).
// The recurrence runs on H_u = 2^−e·H (hamiltonian/energy_scale.hpp) and the
// phases are e^{−iE_u t_u} with t_u = 2^e·t: the same products E·t.
// Single precision runs on H_u − s_u·1 (hamiltonian/offset_frame.hpp), whose
// products round by ε·‖(H_u − s_u)v‖ rather than by ε·‖H_u v‖, and uses
//   e^{−iH_u t_u} = e^{−i s_u t_u}·e^{−i(H_u − s_u)t_u}:
// S(t) takes the common phase e^{−i s_u t_u}, formed in double (the argument
// reduced modulo 2π in double, then cos and sin rounded to float); the
// expectations ⟨ψ(t)|O|ψ(t)⟩ do not see a common phase, nor does the error
// bound, which reads the frame's own Ritz values and β_k.
#include "dynamics/time_evolution.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "dynamics/krylov_common.hpp"
#include "dynamics/krylov_memory.hpp"
#include "dynamics/krylov_time_error.hpp"
#include "dynamics/phase_sums.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "base/interrupt.hpp"
#include "solvers/lanczos_step.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail {

template <class Real, class ExecSpace>
RealTimeResultT<Real> time_evolve(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                  const std::vector<std::complex<Real>>& psi0, const std::vector<Real>& time_grid,
                                  const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables,
                                  int n_steps, KrylovTimeAccuracy<Real>* accuracy) {
  H.require_generator("time_evolve");
  using Complex = std::complex<Real>;
  using View = VectorViewT<Real>;
  const std::size_t D = H.dimension();
  thermo::check_observable_dimensions(H, observables);
  dynamics::check_time_grid(time_grid);

  RealTimeResultT<Real> result;
  if (D == 0 || psi0.empty() || time_grid.empty()) return result;
  const dynamics::StartVector<Real> start = dynamics::start_vector(psi0);
  if (start.norm == Real(0)) return result;  // only the zero vector has no direction
  const std::int32_t m = dynamics::sample_step_cap(n_steps, D);
  const bool shifted = offset_shift(H) != 0;  // the frame's diagonal is claimed with the rest
  if (m > 0)
    dynamics::claim_time_evolution_memory<Real>(static_cast<std::size_t>(m), D, observables.size(), time_grid.size(),
                                                shifted);

  // v_0 = ψ0/‖ψ0‖
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  dynamics::load_start_vector(start.vector(psi0), start.start_norm, v_curr, v_prev);

  const auto reserved = static_cast<std::size_t>(static_cast<std::int64_t>(m));  // a negative cap fails here
  std::vector<View> basis;
  basis.reserve(reserved);
  std::vector<Real> alphas, betas;
  alphas.reserve(reserved);
  betas.reserve(reserved);

  // the recurrence, each w re-orthogonalised once against v_0 … v_j
  bool invariant = false;  // the space ended at a breakdown or spans all D states
  Real beta_k = 0;         // ‖w‖ after the last step: the coupling to the vector not kept
  double shift_u = 0;      // s_u of the frame H_u − s_u·1, 0 in double precision
  if (m > 0) {
    const OffsetFrame<Real, ExecSpace> frame = offset_frame(H.in_energy_unit());
    shift_u = frame.shift;
    const LanczosEnd end = run_lanczos_steps(frame.H, m, LanczosVectors<View>{v_prev, v_curr, w}, alphas, betas,
                                             KeptVectors<View>{&basis, "basis_v"},
                                             ReorthogonaliseAgainst<View>{basis, 1});
    invariant = end == LanczosEnd::breakdown || static_cast<std::size_t>(m) == D;
    if (!invariant) beta_k = std::sqrt(kernels::dot(w, w).real());  // the step cap leaves the residual in w
  }

  const int k = static_cast<int>(alphas.size());
  const auto eig = ::vantrel::detail::linalg::tridiag_eigensystem_full(alphas, betas, k);  // T = S·diag(E)·Sᵀ

  // M_O[a·k + b] = ⟨v_a|O|v_b⟩ for each observable, before any time point.
  std::vector<std::vector<Complex>> projected;
  projected.reserve(observables.size());
  if (k > 0 && !observables.empty()) {
    auto columns = thermo::projection_columns<Real>(std::min<std::size_t>(k, dynamics::kColumnsPerPass), D);
    for (const auto& O : observables) projected.push_back(thermo::project_operator(O, basis, columns));
  }

  const std::size_t n_t = time_grid.size();
  result.time_grid = time_grid;
  result.survival_probabilities.assign(n_t, Complex(0));
  // row by row: a prototype row to copy from would be one more row than the claim holds
  result.observable_expectations.resize(observables.size());
  for (std::vector<Complex>& row : result.observable_expectations) row.assign(n_t, Complex(0));
  std::vector<Real> sigma(k);  // σ_l = s_l[0], the Ritz weights of v_0
  for (int l = 0; l < k; ++l) sigma[l] = eig.eigenvectors[l][0];
  std::vector<Complex> phases, c;
  for (std::size_t i = 0; i < n_t; ++i) {
    check_interrupt();  // a pending Ctrl-C stops the run here
    // e^{−iE_l t},  S(t) = Σ_l σ_l² e^{−iE_l t},  c_j(t) = Σ_l s_l[j] σ_l e^{−iE_l t}
    const Real t_u = inverse_energy_to_unit(time_grid[i], H.energy_exponent());
    dynamics::ritz_phases(eig.eigenvalues, t_u, phases);
    Complex S(0);
    for (int l = 0; l < k; ++l)
      S += Complex(sigma[l] * sigma[l] * phases[l].real(), sigma[l] * sigma[l] * phases[l].imag());
    dynamics::phase_sums(eig, sigma, phases, c);
    // S(t) = e^{−i s_u t_u}·Σ_l σ_l² e^{−iE_l t_u}, E_l the frame's Ritz values
    if (shift_u != 0) S *= dynamics::offset_phase<Real>(shift_u, t_u);
    result.survival_probabilities[i] = S;
    // ⟨ψ(t)|O|ψ(t)⟩ = Σ_a Σ_b conj(c_a)·M_O[a·k + b]·c_b
    for (std::size_t o = 0; o < projected.size(); ++o) {
      const std::vector<Complex>& M = projected[o];
      Complex acc(0);
      for (int a = 0; a < k; ++a)
        for (int b = 0; b < k; ++b) acc += (std::conj(c[a]) * M[a * k + b]) * c[b];
      result.observable_expectations[o][i] = acc;
    }
  }
  if (accuracy) {
    accuracy->steps = k;
    accuracy->largest_time = 0;
    for (const Real t : time_grid) accuracy->largest_time = std::max(accuracy->largest_time, std::abs(t));
    if (!invariant) {  // ε and δ up to the largest |t|, all in the unit of H_u
      const auto bound = dynamics::krylov_time_error_bound(
          eig, beta_k, inverse_energy_to_unit(accuracy->largest_time, H.energy_exponent()));
      accuracy->state_error = bound.state;
      accuracy->amplitude_error = bound.amplitude;
    }
  }
  return result;
}

#define VANTREL_INSTANTIATE(R, E)                                                                          \
  template RealTimeResultT<R> time_evolve<R, E>(const MatrixFreeHamiltonianT<R, E>&,                       \
                                                const std::vector<std::complex<R>>&, const std::vector<R>&, \
                                                const std::vector<MatrixFreeHamiltonianT<R, E>>&, int,         \
                                                KrylovTimeAccuracy<R>*);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
