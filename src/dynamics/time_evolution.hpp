// Real-time evolution in one Krylov space:
//   ψ0 → v_0 = ψ0/‖ψ0‖, Lanczos with one modified Gram–Schmidt sweep per step,
//   T = S·diag(E)·Sᵀ,  e^{−iHt} v_0 ≈ Σ_j c_j(t) v_j,  c_j(t) = Σ_l s_l[j] s_l[0] e^{−iE_l t},
//   S(t) = ⟨ψ0|e^{−iHt}|ψ0⟩/‖ψ0‖² = c_0(t),
//   ⟨ψ(t)|O|ψ(t)⟩ = Σ_ab conj(c_a) ⟨v_a|O|v_b⟩ c_b.
// One basis of at most n_steps vectors serves every time point, so accuracy
// needs n_steps well above |t|·(spectral width of H). The exact error of the
// truncated exponential is
//   ψ(t) − ψ_k(t) = −i·β_k ∫_0^t e^{−iH(t−u)} v_k c_{k−1}(u) du,
// bounded by ε(|t|) = β_k ∫_0^|t| |c_{k−1}(u)| du for the state and by δ ≤ ε² for
// S(t) (dynamics/krylov_time_error.hpp); |c_{k−1}(u)| grows like (‖H‖u)^k/k!
// until the space resolves u. The memory of the run (the basis, T's
// eigenvectors and the projected observables) is claimed before the first step
// (dynamics/krylov_memory.hpp).
#pragma once

#include <complex>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

template <class Real>
struct RealTimeResultT {
  std::vector<Real> time_grid;                                           // the times passed in
  std::vector<std::complex<Real>> survival_probabilities;                // S(t), the complex amplitude
  std::vector<std::vector<std::complex<Real>>> observable_expectations;  // [observable][time]
};

namespace detail {

// How well one run's Krylov space resolves its time grid: bounds over every
// |t| up to the largest, 0 when the space is invariant (breakdown, k = D).
template <class Real>
struct KrylovTimeAccuracy {
  double state_error = 0;      // ε ≥ ‖ψ(t) − ψ_k(t)‖: what the observables inherit
  double amplitude_error = 0;  // δ ≥ |S(t) − S_k(t)|, δ ≤ ε²
  Real largest_time = 0;       // max |t| over the grid
  int steps = 0;               // k, the Krylov vectors used
};

// Fills *accuracy when it is given. A time that is NaN or infinite is refused
// (std::invalid_argument), as is memory the process cannot hold (MemoryRefused),
// both before the first step.
template <class Real, class ExecSpace>
RealTimeResultT<Real> time_evolve(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                  const std::vector<std::complex<Real>>& psi0, const std::vector<Real>& time_grid,
                                  const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables,
                                  int n_steps, KrylovTimeAccuracy<Real>* accuracy = nullptr);
}  // namespace detail

// The per-precision entry point, a template over the back-end only.
#define VANTREL_TIME_EVOLUTION_ENTRY_POINTS(R)                                                                \
  using RealTimeResult = RealTimeResultT<R>;                                                                  \
  template <class ExecSpace>                                                                                  \
  RealTimeResult time_evolve(const MatrixFreeHamiltonianT<R, ExecSpace>& H,                                   \
                             const std::vector<std::complex<R>>& psi0, const std::vector<R>& time_grid,       \
                             const std::vector<MatrixFreeHamiltonianT<R, ExecSpace>>& observables,            \
                             int n_steps) {                                                                   \
    return ::vantrel::detail::time_evolve<R, ExecSpace>(H, psi0, time_grid, observables, n_steps);            \
  }

namespace fp32 {
VANTREL_TIME_EVOLUTION_ENTRY_POINTS(float)
}  // namespace fp32
namespace fp64 {
VANTREL_TIME_EVOLUTION_ENTRY_POINTS(double)
}  // namespace fp64

}  // namespace vantrel
