// Finite-temperature time correlation by the finite-temperature Lanczos method:
//   C(t) = Tr[e^{−βH} A(t) B] / Tr[e^{−βH}],  A(t) = e^{iHt} A e^{−iHt},
// estimated from R random vectors |r⟩ as Σ_r C_r(t) / Σ_r Z_r with
//   Z_r = ⟨r|e^{−β(H−E*)}|r⟩,
//   C_r(t) = ⟨φ_r|e^{iHt} A e^{−iHt} B|φ_r⟩,  φ_r = e^{−β(H−E*)/2}|r⟩,
// E* the lowest level of all samples' Ritz values (pass 1) for β ≥ 0 and the
// highest for β < 0, Ritz values within their rounding of it counting as the
// level itself (thermo/thermal_level.hpp), and a standard error from the
// scatter between samples; where that level may merge distinct levels on the
// samples' own evidence (thermo/level_merge_evidence.hpp) and |β|·spread >
// 0.05, `level_merge` records it. A and B
// must act on H's space (same dimension, same basis states), and β and every
// time must be finite numbers; all are refused with std::invalid_argument
// otherwise, each refusal opened by `call`, the name of the function called.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "thermo/ftlm_records.hpp"

namespace vantrel {

template <class Real>
struct FTLMDynamicsResultT {
  Real beta = 0;                                 // the inverse temperature passed in
  std::vector<Real> time_grid;                   // the times passed in
  std::vector<std::complex<Real>> correlations;  // C(t) per time point
  std::vector<Real> correlation_errors;          // standard error of each C(t)
  LevelMergeT<Real> level_merge;                 // a split merged where it matters (thermo/ftlm_records.hpp)
};

namespace detail {
template <class Real, class ExecSpace>
FTLMDynamicsResultT<Real> ftlm_dynamics(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& B,
                                        const std::vector<Real>& time_grid, int n_random, int n_steps,
                                        std::uint64_t seed, const char* call = "ftlm_dynamics");
}  // namespace detail

// The per-precision entry point, a template over the back-end only.
#define VANTREL_FTLM_DYNAMICS_ENTRY_POINTS(R)                                                                 \
  using FTLMDynamicsResult = FTLMDynamicsResultT<R>;                                                          \
  template <class ExecSpace>                                                                                  \
  FTLMDynamicsResult ftlm_dynamics(const MatrixFreeHamiltonianT<R, ExecSpace>& H, R beta,                     \
                                   const MatrixFreeHamiltonianT<R, ExecSpace>& A,                             \
                                   const MatrixFreeHamiltonianT<R, ExecSpace>& B,                             \
                                   const std::vector<R>& time_grid, int n_random, int n_steps,                \
                                   std::uint64_t seed) {                                                      \
    return ::vantrel::detail::ftlm_dynamics<R, ExecSpace>(H, beta, A, B, time_grid, n_random, n_steps, seed); \
  }

namespace fp32 {
VANTREL_FTLM_DYNAMICS_ENTRY_POINTS(float)
}  // namespace fp32
namespace fp64 {
VANTREL_FTLM_DYNAMICS_ENTRY_POINTS(double)
}  // namespace fp64

}  // namespace vantrel
