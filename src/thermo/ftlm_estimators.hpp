// Thermodynamic estimators of the finite-temperature Lanczos method.
//
// Sample r (normalised random |r⟩, Ritz pairs (E_k, q_k), s_k = q_k0) gives
//   ⟨r|e^{−β(H−E*)}|r⟩ ≈ Z_r = Σ_k s_k² w_k,  w_k = e^{−β·ε_k},
// with E* the lowest level of all samples for β ≥ 0 and the highest for β < 0,
// and ε_k = E_k − E*, except that Ritz values within their rounding of that
// level count as the level itself, ε_k = 0 (thermo/thermal_level.hpp): every
// exponent −β·ε_k is ≤ 0, no weight overflows, and as β → ±∞ the weights keep
// the level's whole overlap instead of one sample's rounding. With these
// shifted moments
//   E_r = Σ_k ε_k s_k² w_k,  E2_r = Σ_k ε_k² s_k² w_k,
//   O_r = ⟨φ_r|O|φ_r⟩,  φ_r = e^{−β(H−E*)/2}|r⟩,  φ_j = Σ_k e^{−βε_k/2} s_k q_kj.
// Over R samples (Zbar = Σ Z_r / R, L = ln Zbar + ln D):
//   ln Z = L − β E*,   F = −ln Z/β = E* − L/β  (β ≠ 0; 0 at β = 0),
//   U = E* + Σ E_r / Σ Z_r,   C = β² (Σ E2_r/Σ Z_r − (Σ E_r/Σ Z_r)²),
//   ⟨O⟩ = Σ O_r / Σ Z_r,  err = sqrt(Σ_r |O_r − Z_r⟨O⟩|² / ((R−1) R Zbar²)),
//   N_eff = (Σ Z_r)² / Σ Z_r²  (Kish).
// Shifting the moments keeps C free of the cancellation between ⟨H²⟩ and U²
// when the energies carry a large constant. In single precision the Ritz
// values are those of the frame H_u − s the recurrence ran in (a sample's
// energy_shift s, hamiltonian/offset_frame.hpp): E*, every ε_k and every
// weight stay in that frame, where they are the same as for H_u, and s is
// added to E* in double only where ln Z, U and F are formed. So C and S carry
// no rounding of s, and U, F only that of their own size. The entropy is the closed form
//   S = ln Z + βU = ln Z̃ + β(U − E*) = L + β Σ E_r/Σ Z_r,  Z̃ = D·Zbar,
// at every β of either sign, point by point: it depends on no other grid
// point, and formed from the shifted sums it has no cancellation between
// ln Z and βU at large β, where it tends to the logarithm of the estimated
// ground-state degeneracy (and to ln D as β → 0); a negative estimate is
// reported as 0, and so is S where Z̃ underflows.
// Weights with βε below −80 (−160 for the half weight) are taken as 0.
// The sums and the results are formed in double for either precision and
// each result is rounded once to Real: single precision reports Z = e^{ln Z}
// wherever float holds it (up to 3.4e38), not only where the float sums would.
// The grid is evaluated point by point over all samples, so besides the result
// only one point's per-sample values (R partition values, R per observable)
// are held.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "thermo/ftlm_records.hpp"
#include "base/memory_request.hpp"

namespace vantrel::thermo {

// Throws std::invalid_argument when a grid entry is not a number or is
// infinite: neither has finite Boltzmann weights to estimate from.
template <class Real>
void check_beta_grid(const std::vector<Real>& beta_grid);

// Adds to `items` what evaluate_sweep holds for a grid of n_beta points,
// R samples and n_obs observables.
template <class Real>
void add_evaluation_memory(std::vector<detail::MemoryItem>& items, std::size_t n_beta, std::size_t R,
                           std::size_t n_obs);

// Thermodynamics on `beta_grid` from stored samples; dimension 0 takes D from
// the first sample with a non-zero dimension (else 1). `call` names a refusal
// of its memory and of samples that mix energy units or frames.
template <class Real>
FTLMSweepResultT<Real> evaluate_sweep(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                      const std::vector<Real>& beta_grid, std::size_t dimension,
                                      const char* call = "ftlm_evaluate_sweep");

}  // namespace vantrel::thermo
