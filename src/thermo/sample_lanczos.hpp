// Random sample vectors and the plain per-sample Lanczos recurrence shared by
// every finite-temperature routine.
//
// A trace is estimated from random vectors: for complex Gaussian r,
//   Tr A ≈ D · ⟨r̂|A|r̂⟩ averaged over samples,  r̂ = r/‖r‖.
// From r̂ the recurrence builds the Krylov basis v_0 = r̂, v_1, … with
//   w = H v_j − α_j v_j − β_{j−1} v_{j−1},  α_j = Re⟨v_j|H v_j⟩,
//   β_j = ‖w‖,  v_{j+1} = w/β_j,
// so that ⟨r̂|f(H)|r̂⟩ ≈ Σ_k s_k² f(E_k) with (E_k, s) the eigenpairs of the
// tridiagonal T = tridiag(β, α, β) and s_k the first component of eigenvector k.
// There is no reorthogonalisation and no convergence test: the run ends at the
// step cap m or at a breakdown, β_j below 4ε on the scale of the coefficients
// met so far, or β_j = 0 (solvers/recurrence_scale.hpp; β_j is then not stored).
//
// Interfaces (namespace vantrel::thermo, Real = float or double, ExecSpace =
// Kokkos::Serial or Kokkos::OpenMP):
//
//   template <class Real> struct SampleGenerator;
//       one std::mt19937_64 `engine` seeded with `seed` and one
//       std::normal_distribution<Real> `normal` (mean 0, deviation 1); one per
//       call, a fresh one from the same seed to draw the same vectors again.
//
//   template <class Real>
//   void draw_random_start_vector(std::mt19937_64& engine, std::normal_distribution<Real>& normal, std::size_t D,
//                                 VectorViewT<Real>& v_curr, VectorViewT<Real>& v_prev);
//       v_curr ← r/‖r‖ (‖r‖ < 4ε: r as drawn), v_prev ← 0; component k takes
//       the imaginary part from the first draw and the real part from the second.
//
//   int sample_step_cap(int n_steps, std::size_t D);   // m = min(n_steps, D), D in 64 bits
//
//   Real host_norm(z);  load_start_vector(z, ν, v_curr, v_prev);
//       ‖z‖ of a host vector in component order (summed in the accumulator
//       of linalg/accumulator.hpp, rounded once); v_curr ← z/ν, v_prev ← 0.
//
//   template <class Real, class ExecSpace>
//   Real run_sample_lanczos(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int m,
//                           VectorViewT<Real>& v_prev, VectorViewT<Real>& v_curr, VectorViewT<Real>& w,
//                           std::vector<Real>& alphas, std::vector<Real>& betas,
//                           std::vector<VectorViewT<Real>>* basis = nullptr, const char* basis_label = "basis_v");
//       runs at most m ≥ 1 steps from the normalised v_curr (the fixed-length
//       run of solvers/lanczos_step.hpp, without reorthogonalisation); appends
//       n α's and n−1 β's; with a basis list, appends copies of v_0 … v_{n−1}
//       labelled basis_label. The three working vectors are rotated by handle,
//       so on return the caller's variables hold the last step's vectors in
//       some order. Each step starts with the interrupt check. Returns β_n,
//       the norm of the last step's residual (H v_{n−1} − α_{n−1} v_{n−1} −
//       β_{n−2} v_{n−2}, the coefficient the run did not store): Ritz value k
//       of the n steps is then within |β_n·z_k[n−1]| of an eigenvalue of H
//       (z_k the k-th eigenvector of T), up to rounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/interrupt.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/lanczos_step.hpp"
#include "solvers/step_bound.hpp"

namespace vantrel::thermo {

template <class Real>
using View = VectorViewT<Real>;

template <class Real>
struct SampleGenerator {
  std::mt19937_64 engine;
  std::normal_distribution<Real> normal{Real(0), Real(1)};
  explicit SampleGenerator(std::uint64_t seed) : engine(seed) {}
};

using vantrel::detail::four_eps;

inline int sample_step_cap(int n_steps, std::size_t D) { return vantrel::detail::bounded_by_dimension(n_steps, D); }

// ‖z‖ = sqrt(Σ_k (re_k² + im_k²)), accumulated on the calling thread in
// component order, so it depends on nothing but z; the squares, their sum and
// the root are taken in the accumulator (double for float) and rounded once.
template <class Real>
Real host_norm(const std::vector<std::complex<Real>>& z) {
  using Sum = kernels::Accumulator<Real>;
  Sum s = 0;
  for (std::size_t k = 0; k < z.size(); ++k) {
    vantrel::detail::check_interrupt_every_entries(k);
    const std::complex<Sum> w = kernels::widened(z[k]);
    s = s + (w.real() * w.real() + w.imag() * w.imag());  // + |z_k|²
  }
  return kernels::rounded<Real>(std::sqrt(s));
}

// v_curr = z/ν, v_prev = 0: the start of a recurrence from a host vector.
template <class Real>
void load_start_vector(const std::vector<std::complex<Real>>& z, Real nu, View<Real>& v_curr, View<Real>& v_prev) {
  using C = Kokkos::complex<Real>;
  kernels::copy_vector_to_view(z.data(), z.data() + z.size(), v_curr);
  kernels::scal(C(Real(1) / nu, Real(0)), v_curr);
  kernels::zero_fill(v_prev);
}

template <class Real>
void draw_random_start_vector(std::mt19937_64& engine, std::normal_distribution<Real>& normal, std::size_t D,
                              View<Real>& v_curr, View<Real>& v_prev) {
  // z_k = d2 + i·d1 with d1, d2 the k-th pair of deviates, in component order;
  // z's pages are first touched by the draws, which check for Ctrl-C (a
  // zero fill of z first would be a serial pass that does not)
  std::vector<std::complex<Real>> z;
  z.reserve(D);
  for (std::size_t k = 0; k < D; ++k) {
    vantrel::detail::check_interrupt_every_entries(k);  // the draws are serial: seconds at 10⁷ entries
    const Real im = normal(engine);
    const Real re = normal(engine);
    z.emplace_back(re, im);
  }
  Real nu = host_norm(z);
  if (nu < four_eps<Real>()) nu = Real(1);
  load_start_vector(z, nu, v_curr, v_prev);
}

template <class Real, class ExecSpace>
Real run_sample_lanczos(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int m, View<Real>& v_prev,
                        View<Real>& v_curr, View<Real>& w, std::vector<Real>& alphas, std::vector<Real>& betas,
                        std::vector<View<Real>>* basis = nullptr, const char* basis_label = "basis_v") {
  using vantrel::detail::KeptVectors;
  using vantrel::detail::LanczosVectors;
  vantrel::detail::run_lanczos_steps(H, m, LanczosVectors<View<Real>>{v_prev, v_curr, w}, alphas, betas,
                                     KeptVectors<View<Real>>{basis, basis_label});
  // The last step is not advanced: w still holds its residual, β_n = ‖w‖.
  return std::sqrt(kernels::dot(w, w).real());
}

}  // namespace vantrel::thermo
