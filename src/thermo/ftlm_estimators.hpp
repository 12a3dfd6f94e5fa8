// Thermodynamic estimators of the finite-temperature Lanczos method.
//
// Sample r (normalised random |r⟩, Ritz pairs (E_k, q_k), s_k = q_k0) gives
//   ⟨r|e^{−β(H−E_min)}|r⟩ ≈ Z_r = Σ_k s_k² e^{−β(E_k−E_min)},
// and with the shifted moments ε_k = E_k − E_min
//   E_r = Σ_k ε_k s_k² w_k,  E2_r = Σ_k ε_k² s_k² w_k,
//   O_r = ⟨φ_r|O|φ_r⟩,  φ_r = e^{−β(H−E_min)/2}|r⟩,  φ_j = Σ_k e^{−βε_k/2} s_k q_kj.
// Over R samples (Zbar = Σ Z_r / R):
//   ln Z = ln Zbar + ln D − β E_min,   F = E_min − (ln Zbar + ln D)/β,
//   U = E_min + Σ E_r / Σ Z_r,   C = β² (Σ E2_r/Σ Z_r − (Σ E_r/Σ Z_r)²),
//   ⟨O⟩ = Σ O_r / Σ Z_r,  err = sqrt(Σ_r |O_r − Z_r⟨O⟩|² / ((R−1) R Zbar²)),
//   N_eff = (Σ Z_r)² / Σ Z_r²  (Kish).
// Shifting the moments by E_min keeps C free of the cancellation between
// ⟨H²⟩ and U² when the energies carry a large constant. Entropy: on a grid
// reaching β ≤ 1e-4, S(β) = ln D − ∫_0^β C/β' dβ' by the trapezoid rule over
// the sorted grid points; otherwise S = β(U − F) point by point.
// Weights with βε below −80 (−160 for the half weight) are taken as 0.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "thermo/ftlm_records.hpp"

namespace vantrel::thermo {

// The sums of one sweep, kept for every grid point while samples are added in
// order; `ftlm_evaluate_sweep` and the streamed sweep both form their results here.
template <class Real>
class SweepEstimator {
 public:
  using Complex = std::complex<Real>;

  SweepEstimator(const std::vector<Real>& beta_grid, std::size_t n_observables, std::size_t n_samples, Real E_min);

  // Adds sample r at every grid point. matrices[o] is observable o's n·n
  // projected matrix; observables beyond matrices.size() contribute 0.
  void add_sample(std::size_t r, const std::vector<Real>& ritz_values, const std::vector<Real>& first_components,
                  const std::vector<std::vector<Real>>& ritz_vectors, const std::vector<const Complex*>& matrices);

  // Point results and entropies for Hilbert-space dimension D.
  FTLMSweepResultT<Real> finish(std::size_t D) const;

 private:
  std::vector<Real> grid_;
  std::size_t n_obs_, R_;
  Real E_min_;
  std::vector<Real> SZ_, SZ2_, SE_, SE2_;  // [b]
  std::vector<Complex> SO_;                // [o·nβ + b]
  std::vector<Real> Z_r_;                  // [b·R + r]
  std::vector<Complex> O_r_;               // [(o·nβ + b)·R + r]
};

// Throws std::invalid_argument when a grid entry is not a number (the
// entropy integration sorts the grid).
template <class Real>
void check_beta_grid(const std::vector<Real>& beta_grid);

// Thermodynamics on `beta_grid` from stored samples; dimension 0 takes D from
// the first sample with a non-zero dimension (else 1).
template <class Real>
FTLMSweepResultT<Real> evaluate_sweep(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                      const std::vector<Real>& beta_grid, std::size_t dimension);

}  // namespace vantrel::thermo

namespace vantrel::fp32 {
inline FTLMSweepResult ftlm_evaluate_sweep(const std::vector<FTLMKrylovSample>& samples,
                                           const std::vector<float>& beta_grid, std::size_t dimension) {
  return thermo::evaluate_sweep<float>(samples, beta_grid, dimension);
}
}  // namespace vantrel::fp32

namespace vantrel::fp64 {
inline FTLMSweepResult ftlm_evaluate_sweep(const std::vector<FTLMKrylovSample>& samples,
                                           const std::vector<double>& beta_grid, std::size_t dimension) {
  return thermo::evaluate_sweep<double>(samples, beta_grid, dimension);
}
}  // namespace vantrel::fp64
