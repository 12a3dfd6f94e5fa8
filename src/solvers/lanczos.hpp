// Lanczos eigensolver for a matrix-free Hamiltonian.
//
// The Hermitian three-term recurrence builds orthonormal q_1, q_2, … with
//   w = H q_j − α_j q_j − β_{j−1} q_{j−1},  α_j = Re⟨q_j|H q_j⟩,
//   β_j = ‖w‖,  q_{j+1} = w / β_j,
// so that Q^H H Q = T is real symmetric tridiagonal (diagonal α, off-diagonal
// β). The run breaks down (an invariant subspace) when β_j is below
// breakdown_tol, or by default below 4ε on the scale of the coefficients met
// so far (solvers/recurrence_scale.hpp), so that H and c·H take the same
// steps. The eigenvalues of T (Ritz values) approximate the lowest eigenvalues
// of H; Ritz vectors are Σ_k s[k]·q_{k+1} for an eigenvector s of T. One step
// of the recurrence is solvers/lanczos_step.hpp.
// Policies choose what is kept and how vectors are formed:
//   OnePass       coefficients only (three vectors of memory);
//   OnePass_full  keeps every q_j, ground-state Ritz vector at the finish;
//   TwoPass       keeps nothing, replays the recurrence to form the vector;
//   OnePass_DKGS  keeps every q_j, re-orthogonalises w twice against all of
//                 them (modified Gram–Schmidt) and returns n_eig pairs.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/memory_request.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

template <class Real>
struct LanczosConfigT {
  std::int32_t n_eig = 1;                           // wanted eigenpairs
  std::int32_t max_iter = 200;                      // cap on Lanczos steps
  std::int32_t check_start = 1;                     // first step that tests convergence
  std::int32_t check_interval = 1;                  // test at multiples of this step
  Real tol = Real(1e-12);                           // convergence tolerance (NaN is refused)
  Real breakdown_tol = 0;                           // ≤ 0 selects 4ε on the scale of the coefficients
  std::optional<std::uint64_t> seed;                // unset selects 123456789
  std::vector<std::complex<Real>> initial_vector;   // empty selects a random start
  bool compute_vectors = true;                      // form Ritz vectors at the finish
  // The ground-state policies: a passed energy test also needs the lowest
  // Ritz pair's residual |β_m·z[m−1]| within max(√tol·(d_min − θ), tol·τ, 8ε·σ_T)
  // (solvers/lanczos_convergence.hpp), so that a plateau of θ does not stop
  // the run. A caller who wants the energy test alone turns it off.
  bool residual_test = true;
};

// Single precision, the ground-state policies: how far the returned vector
// ψ0 can be trusted. Its energy E = ⟨ψ0|H ψ0⟩/⟨ψ0|ψ0⟩ lies above the ground
// state by about r²/Δ, r = ‖H ψ0 − E ψ0‖/‖ψ0‖ (both taken in double), Δ the gap
// from the lowest Ritz value θ0 to the next one it tells apart; `settled`
// when that is within what the run allows, the larger of the float rounding
// of the energies (8ε·σ, σ the largest |Ritz value|) and its tolerance.
struct GroundVectorCheck {
  double ritz_value = 0;   // θ0 of the run that gave ψ0
  double energy = 0;       // E
  double residual = 0;     // r
  double gap = 0;          // Δ (0: no level told apart)
  double error_bound = 0;  // r²/Δ (r without a Δ)
  double allowed = 0;      // max(8ε·σ, tol·τ)
  int refinements = 0;     // runs restarted from ψ0 before it settled
  bool settled() const { return error_bound <= allowed; }
  // A run restarted from a good vector takes few steps, and its second Ritz
  // value can lie far above the true next level: the smaller Δ of an earlier
  // run bounds the error instead.
  void bound_with_gap(double earlier_gap) {
    if (earlier_gap > 0 && (gap == 0 || earlier_gap < gap)) {
      gap = earlier_gap;
      error_bound = residual * residual / gap;
    }
  }
};

// Energies are the Ritz values in double precision; in single precision,
// when vectors are formed, the Rayleigh quotients of the returned vectors
// (taken in double, E0's also kept unrounded in psi0_energy).
template <class Real>
struct LanczosResultT {
  Real E0 = 0;
  std::optional<double> psi0_energy;
  std::optional<GroundVectorCheck> psi0_check;
  std::vector<Real> eigenvalues;
  std::vector<std::complex<Real>> psi0;
  std::vector<std::vector<std::complex<Real>>> eigenvectors;
  std::int32_t iterations = 0;                // every run's steps (lanczos_refined may run again)
  std::vector<std::int32_t> run_iterations;   // the steps of each run, the first first (lanczos_refined)
  bool converged = false;
  std::vector<Real> alphas;
  std::vector<Real> betas;
};

namespace fp32 {
using LanczosConfig = LanczosConfigT<float>;
using LanczosResult = LanczosResultT<float>;
}  // namespace fp32
namespace fp64 {
using LanczosConfig = LanczosConfigT<double>;
using LanczosResult = LanczosResultT<double>;
}  // namespace fp64

namespace solvers {
namespace policy {
struct OnePass {};
struct OnePass_full {};
struct TwoPass {};
struct OnePass_DKGS {};
}  // namespace policy

inline constexpr std::uint64_t kDefaultLanczosSeed = 123456789;

// The refusal of the stored basis's next vector (the policies that keep every
// q_j), apart from a refusal of what the finish holds: only the first has a
// road that holds fewer vectors, a policy that keeps none.
class StoredBasisRefused : public vantrel::detail::MemoryRefused {
 public:
  using MemoryRefused::MemoryRefused;
};

// Instantiated for both precisions, both back-ends and all four policies.
template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg);

// One run and, in single precision, the restarts from an unsettled vector
// (solvers/lanczos_refinement.hpp); instantiated like lanczos.
template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos_refined(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg);

}  // namespace solvers
}  // namespace vantrel
