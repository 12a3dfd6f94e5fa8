// Spectral function of a state |φ0⟩ by the Lanczos continued fraction:
//   A(ω) = −(1/π)·‖φ0‖²·Im G(ω + E0 + iη),  G(z) = ⟨v_0|(z − H)⁻¹|v_0⟩,  v_0 = φ0/‖φ0‖,
//   G(z) = 1/(z − α_0 − β_0²/(z − α_1 − β_1²/(z − α_2 − …))).
// continued_fraction_coeffs runs the plain Lanczos recurrence from φ0 and
// keeps α_j, β_j and ‖φ0‖; evaluate_spectral_function sums the fraction from
// the bottom up at one frequency, so one set of coefficients serves every ω.
// The broadening η must be ≥ 0 (std::invalid_argument otherwise, NaN included):
// below the real axis the fraction gives negative weights.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

template <class Real>
struct DynamicsResultT {
  std::vector<Real> alphas;  // α_0 … α_{k−1}, the diagonal of T
  std::vector<Real> betas;   // β_0 … β_{k−2}, β_j couples steps j and j+1
  Real norm_phi0 = 0;        // ‖φ0‖ as passed in
};

namespace detail {
template <class Real, class ExecSpace>
DynamicsResultT<Real> continued_fraction_coeffs(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                const std::vector<std::complex<Real>>& phi0, int n_iter);

template <class Real>
Real evaluate_spectral_function(const Real* alphas, const Real* betas, std::size_t n, Real norm_phi0, Real omega,
                                Real E0, Real eta);
}  // namespace detail

// The per-precision entry points (templates over the back-end only, so that
// &fp64::continued_fraction_coeffs<Kokkos::OpenMP> names one function).
#define VANTREL_CONTINUED_FRACTION_ENTRY_POINTS(R)                                                            \
  using DynamicsResult = DynamicsResultT<R>;                                                                  \
  template <class ExecSpace>                                                                                  \
  DynamicsResult continued_fraction_coeffs(const MatrixFreeHamiltonianT<R, ExecSpace>& H,                     \
                                           const std::vector<std::complex<R>>& phi0, int n_iter) {            \
    return ::vantrel::detail::continued_fraction_coeffs<R, ExecSpace>(H, phi0, n_iter);                       \
  }                                                                                                           \
  inline R evaluate_spectral_function(const R* alphas, const R* betas, std::size_t n, R norm_phi0, R omega,  \
                                      R E0, R eta) {                                                          \
    return ::vantrel::detail::evaluate_spectral_function<R>(alphas, betas, n, norm_phi0, omega, E0, eta);     \
  }

namespace fp32 {
VANTREL_CONTINUED_FRACTION_ENTRY_POINTS(float)
}  // namespace fp32
namespace fp64 {
VANTREL_CONTINUED_FRACTION_ENTRY_POINTS(double)
}  // namespace fp64

}  // namespace vantrel
