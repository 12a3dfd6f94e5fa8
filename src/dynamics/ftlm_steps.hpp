// The steps of the finite-temperature correlation estimate (the driver in
// ftlm_dynamics.cpp runs them in this order; see there for the estimator):
//   thermal_level        pass 1: E*, the extreme level of every sample's Ritz values
//   krylov_eigenbasis    a Lanczos run with its basis kept, T = Σ_k E_k s_k s_kᵀ
//   thermal_weights      Z_r, h_k s_k[0] and the coordinates c of φ_r
//   thermal_image        χ = B φ_r,  φ_r = Σ_j c_j v_j
//   second_recurrence    the Krylov space of u_0 = χ/‖χ‖
//   correlation_row      C_r(t) for every time point
//   correlation_estimate C(t) = Σ_r C_r(t) / Σ_r Z_r and its standard error
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/krylov_common.hpp"
#include "dynamics/phase_sums.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/strip_kernels.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "base/interrupt.hpp"
#include "thermo/sample_lanczos.hpp"
#include "thermo/ritz_bounds.hpp"
#include "thermo/thermal_level.hpp"

namespace vantrel::detail::dynamics::ftlm {

template <class Real>
using View = VectorViewT<Real>;
template <class Real>
using Eigensystem = ::vantrel::detail::linalg::TridiagAllEigensystemT<Real>;

inline constexpr double kSmallestExponent = -80;  // e^x below e^-80 counts as 0

// H of every step is the frame the recurrences run in (H_u − s in single
// precision, hamiltonian/offset_frame.hpp): Ritz values, E* and the phases
// e^{−iE_k t} are all of that frame, in which weights and C_r(t) are the same.
//
// Pass 1: the level E* of thermo/thermal_level.hpp, the lowest for β ≥ 0 and
// the highest for β < 0, from the Ritz values E_k and first components s_k of
// the plain recurrence of each of the R sample vectors drawn from `seed`; every
// exponent −β·ε_k is then ≤ 0. Its energy is ±∞ when no sample gave a finite
// value on the side that counts.
template <class Real, class ExecSpace>
thermo::ThermalLevel<Real> thermal_level(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta, int m,
                                         std::size_t R, std::uint64_t seed) {
  const std::size_t D = H.dimension();
  thermo::SampleGenerator<Real> gen(seed);
  View<Real> v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  std::vector<Real> alphas, betas;
  std::vector<thermo::RitzEnds<Real>> ritz(R);  // (E_k, s_k, b_k) of sample r
  for (auto& sample : ritz) {
    check_interrupt();  // a pending Ctrl-C stops the run here
    thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
    alphas.clear();
    betas.clear();
    const Real beta_n = thermo::run_sample_lanczos(H, m, v_prev, v_curr, w, alphas, betas);
    sample = thermo::ritz_ends(alphas, betas, static_cast<int>(alphas.size()), beta_n);
  }
  auto for_each_sample = [&ritz](auto&& f) {
    for (const auto& sample : ritz) f(sample.eigenvalues, sample.first_components, sample.bounds);
  };
  return thermo::thermal_level<Real>(beta < Real(0), for_each_sample);
}

// One Krylov space with its basis v_0 … v_{n−1} and T = Σ_k E_k s_k s_kᵀ.
template <class Real>
struct KrylovEigenbasis {
  std::vector<View<Real>> basis;
  Eigensystem<Real> eig;
  int size() const { return static_cast<int>(basis.size()); }
};

// The Lanczos recurrence from v_curr (v_prev = 0) for at most m steps, every
// basis vector kept (labelled `label`), and the full eigensystem of its T.
template <class Real, class ExecSpace>
KrylovEigenbasis<Real> krylov_eigenbasis(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int m, View<Real>& v_prev,
                                         View<Real>& v_curr, View<Real>& w, const char* label) {
  KrylovEigenbasis<Real> space;
  std::vector<Real> alphas, betas;
  space.basis.reserve(m);
  thermo::run_sample_lanczos(H, m, v_prev, v_curr, w, alphas, betas, &space.basis, label);
  const int n = static_cast<int>(alphas.size());
  space.eig = ::vantrel::detail::linalg::tridiag_eigensystem_full(alphas, betas, n);
  return space;
}

// Thermal weights of one sample from its Ritz pairs (E_k, s_k):
//   Z_r = Σ_k s_k[0]² e^{x_k},  x_k = −β·ε_k,  terms with x_k < −80 dropped,
// ε_k the excitation above (or below) the level E* (0 within its rounding),
//   h_k s_k[0] with h_k = e^{x_k/2} (0 when x_k/2 < −80),
//   c_j = Σ_k h_k s_k[0] s_k[j], the coordinates of φ_r in the basis.
template <class Real>
struct ThermalWeights {
  Real Z = 0;
  std::vector<Real> h_s0;
  std::vector<Real> c;
};

template <class Real>
ThermalWeights<Real> thermal_weights(const Eigensystem<Real>& eig, Real beta, const thermo::ThermalLevel<Real>& level) {
  ThermalWeights<Real> thermal;
  const int n = static_cast<int>(eig.eigenvalues.size());
  thermal.h_s0.assign(n, Real(0));
  thermal.c.assign(n, Real(0));
  for (int k = 0; k < n; ++k) {
    const Real s0 = eig.eigenvectors[k][0];
    const Real x = level.excitation(eig.eigenvalues[k]) * (-beta);
    if (x >= Real(kSmallestExponent)) thermal.Z += s0 * s0 * std::exp(x);          // Z_r += s_k[0]² e^{x_k}
    const Real h = x / 2 >= Real(kSmallestExponent) ? std::exp(x / 2) : Real(0);  // h_k = e^{x_k/2}
    thermal.h_s0[k] = h * s0;
    for (int j = 0; j < n; ++j) thermal.c[j] += thermal.h_s0[k] * eig.eigenvectors[k][j];  // c_j += h_k s_k[0] s_k[j]
  }
  return thermal;
}

// χ = B φ_r with φ_r = Σ_j c_j v_j formed in one register-blocked pass.
template <class Real, class ExecSpace>
View<Real> thermal_image(const MatrixFreeHamiltonianT<Real, ExecSpace>& B, const std::vector<View<Real>>& basis,
                         const std::vector<Real>& c) {
  using C = Kokkos::complex<Real>;
  const std::size_t D = B.dimension();
  View<Real> phi("phi_vec", D);
  std::vector<std::vector<C>> coeffs(1);
  std::vector<const View<Real>*> terms;
  for (std::size_t j = 0; j < basis.size(); ++j) {
    coeffs[0].push_back(C(c[j], 0));
    terms.push_back(&basis[j]);
  }
  kernels::block_combine<false, Real>(coeffs, terms, std::vector<View<Real>*>{&phi});
  View<Real> chi("chi_0", D);
  B.apply(phi, chi);
  return chi;
}

// ‖x‖ = s·ν of a view (linalg/scaled_norm.hpp), the parallel dot giving the
// plain norm; s = 0 only for the zero vector.
template <class Real>
ScaledNorm<Real> view_norm(const View<Real>& x) {
  return scaled_norm<Real>(x.extent(0), [&x](std::size_t i) { return x(i); }, std::sqrt(kernels::dot(x, x).real()));
}

// The Krylov space of u_0 = χ/‖χ‖ = (χ/s)/‖χ/s‖ with ‖χ‖ = s·‖χ/s‖ from
// view_norm (s ≠ 0): at most m steps, every basis vector kept.
template <class Real, class ExecSpace>
KrylovEigenbasis<Real> second_recurrence(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int m,
                                         const View<Real>& chi, ScaledNorm<Real> n_chi) {
  using C = Kokkos::complex<Real>;
  const std::size_t D = H.dimension();
  View<Real> u_prev("u_prev", D), u_curr("u_curr", D), u_w("u_w", D);
  Kokkos::deep_copy(Kokkos::OpenMP(), u_curr, chi);
  if (n_chi.scale != Real(1)) kernels::scal(C(Real(1) / n_chi.scale, 0), u_curr);  // χ/s
  kernels::scal(C(Real(1) / n_chi.norm, 0), u_curr);                                // (χ/s)/‖χ/s‖
  kernels::zero_fill(u_prev);
  return krylov_eigenbasis(H, m, u_prev, u_curr, u_w, "chi_basis_v");
}

// One sample's row C_r(t_p), p = 0 … n_t−1, from the Ritz pairs (E_k, s_k) of
// φ_r's space with weights h_k s_k[0], those (E′_l, q_l) of u_0's space, and
// M[k·n_l + l] = ⟨v_k|A|u_l⟩:
//   a_j(t) = Σ_k s_k[j] h_k s_k[0] e^{−iE_k t}   (e^{−iHt} φ_r in the basis v),
//   b_j(t) = Σ_l q_l[j] q_l[0] e^{−iE′_l t}       (e^{−iHt} u_0 in the basis u),
//   C_r(t) = ‖χ‖ · Σ_k Σ_l conj(a_k) M[k][l] b_l.
template <class Real>
void correlation_row(const Eigensystem<Real>& eig, const std::vector<Real>& h_s0, const Eigensystem<Real>& eig_u,
                     const std::vector<std::complex<Real>>& M, Real n_chi, const std::vector<Real>& time_grid,
                     std::complex<Real>* row) {
  using Complex = std::complex<Real>;
  const int n_k = static_cast<int>(eig.eigenvalues.size()), n_l = static_cast<int>(eig_u.eigenvalues.size());
  std::vector<Real> q0(n_l);  // q_l[0], the Ritz weights of u_0
  for (int l = 0; l < n_l; ++l) q0[l] = eig_u.eigenvectors[l][0];
  std::vector<Complex> phases, a, b;
  for (std::size_t p = 0; p < time_grid.size(); ++p) {
    check_interrupt();  // once per time point: a long grid stops within one point
    const Real t = time_grid[p];
    ritz_phases(eig.eigenvalues, t, phases);
    phase_sums(eig, h_s0, phases, a);  // a_j(t)
    ritz_phases(eig_u.eigenvalues, t, phases);
    phase_sums(eig_u, q0, phases, b);  // b_j(t)
    // C_r(t) = ‖χ‖·Σ_k Σ_l conj(a_k) M[k][l] b_l
    Complex S(0);
    for (int k = 0; k < n_k; ++k)
      for (int l = 0; l < n_l; ++l) S += (std::conj(a[k]) * M[k * n_l + l]) * b[l];
    row[p] = Complex(n_chi * S.real(), n_chi * S.imag());
  }
}

// From the sample weights Z_r and rows C_r(t_p) (at [r·n_t + p]):
//   C(t) = Σ_r C_r(t) / Σ_r Z_r,
//   δC(t) = sqrt( Σ_r |C_r(t) − Z_r C(t)|² / ((R − 1)·R·Z̄²) ),  Z̄ = Σ_r Z_r / R,
// the standard error of a ratio of means (0 for a single sample). Both stay 0
// when Σ_r Z_r or Z̄ is not positive. Sums run over r in ascending order.
template <class Real>
void correlation_estimate(const std::vector<Real>& weights, const std::vector<std::complex<Real>>& rows,
                          FTLMDynamicsResultT<Real>& result) {
  using Complex = std::complex<Real>;
  const std::size_t R = weights.size(), n_t = result.time_grid.size();
  result.correlations.assign(n_t, Complex(0));
  result.correlation_errors.assign(n_t, Real(0));
  Real weight_sum = 0;  // Σ_r Z_r
  for (const Real Z : weights) weight_sum += Z;
  const Real Z_mean = weight_sum / static_cast<Real>(R);
  if (!(weight_sum > Real(0) && Z_mean > Real(0))) return;
  for (std::size_t p = 0; p < n_t; ++p) {
    Complex sum(0);  // Σ_r C_r
    for (std::size_t r = 0; r < R; ++r) sum += rows[r * n_t + p];
    const Complex corr(sum.real() / weight_sum, sum.imag() / weight_sum);  // Σ_r C_r / Σ_r Z_r
    result.correlations[p] = corr;
    if (R == 1) continue;
    Real acc = 0;  // Σ_r |C_r − Z_r·C|²
    for (std::size_t r = 0; r < R; ++r) {
      const Complex d = rows[r * n_t + p] - weights[r] * corr;
      acc += d.real() * d.real() + d.imag() * d.imag();
    }
    const Real den = static_cast<Real>(R - 1) * static_cast<Real>(R) * (Z_mean * Z_mean);
    if (den > Real(0)) result.correlation_errors[p] = std::sqrt(acc / den);
  }
}

}  // namespace vantrel::detail::dynamics::ftlm
