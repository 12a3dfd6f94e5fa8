// Spectral function of a state |φ0⟩ by the Lanczos continued fraction:
//   A(ω) = −(1/π)·‖φ0‖²·Im G(ω + E0 + iη),  G(z) = ⟨v_0|(z − H)⁻¹|v_0⟩,  v_0 = φ0/‖φ0‖,
//   G(z) = 1/(z − α_0 − β_0²/(z − α_1 − β_1²/(z − α_2 − …))).
// continued_fraction_coeffs runs the plain Lanczos recurrence from φ0 and
// keeps α_j, β_j and ‖φ0‖; evaluate_spectral_function sums the fraction from
// the bottom up at one frequency, so one set of coefficients serves every ω.
// The broadening η must be ≥ 0 (std::invalid_argument otherwise, NaN included):
// below the real axis the fraction gives negative weights.
// Single precision runs the recurrence on H − s·1 (hamiltonian/offset_frame.hpp)
// and returns α_j = α_j(H − s) + s, added in double and rounded once to float.
// A float α near s then carries up to 2^−24·|s| of rounding: a shift cannot
// remove what the returned numbers cannot hold. FrameOffset tells a caller how
// that rounding compares with the frame's own scale.
#pragma once

#include <cmath>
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

// The offset s a single-precision run took off H, in H's unit (0 in double
// precision, where the run keeps H itself), beside the frame's own scale
//   σ_s = max(σ_m, max_i |D_i − s|),
// the energy of a move or of the diagonal about s, whichever is larger: the
// rounding the recurrence on H − s works to is ε·σ_s, that of a float α near s
// is 2^−24·|s|.
struct FrameOffset {
  double shift = 0;  // s
  double scale = 0;  // σ_s
};

// How far |s| may exceed σ_s before the rounding of the float α's near s,
// 2^−24·|s|, outweighs the frame's own: beyond 2^6 a spectral function from
// them is off by far more than float rounding of the moves' scale (a ring at
// h = 1e3, s/σ_s ≈ 700: A(ω) off by 1.6e-3 where h = 0 gives 7e-6).
inline constexpr double kOffsetBeyondScale = 64;

// Whether the float α's lose to their offset what the frame kept.
inline bool alphas_rounded_by_offset(const FrameOffset& offset) {
  return std::abs(offset.shift) > kOffsetBeyondScale * offset.scale;
}

// The largest rounding of a float near |s|: half the spacing of floats there.
inline double float_rounding_near(double s) {
  const float near = static_cast<float>(std::abs(s));
  return near == 0.0f ? 0.0 : std::ldexp(1.0, std::ilogb(near) - 24);
}

// Fills *offset when it is given.
template <class Real, class ExecSpace>
DynamicsResultT<Real> continued_fraction_coeffs(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                const std::vector<std::complex<Real>>& phi0, int n_iter,
                                                FrameOffset* offset = nullptr);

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
