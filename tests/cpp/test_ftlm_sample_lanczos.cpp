// Random sample vectors and the per-sample Lanczos recurrence: the seeded
// draw (order of the deviates, normalisation, repeatability), the recurrence
// against a dense diagonalisation, the stored basis and the stop rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "spin_test_models.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel {
namespace {

using View = VectorViewT<double>;
using thermo::draw_random_start_vector;
using thermo::run_sample_lanczos;
using thermo::SampleGenerator;

std::vector<std::complex<double>> host(const View& v) { return kernels::view_to_vector(v); }

TEST(FtlmStartVector, ImaginaryPartDrawnFirstAndNormalised) {
  const std::size_t D = 37;
  SampleGenerator<double> gen(2024);
  View v_curr("v_curr", D), v_prev("v_prev", D);
  Kokkos::deep_copy(v_prev, Kokkos::complex<double>(3, 1));
  draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);

  // Reference drawn with an engine and a distribution of our own.
  std::mt19937_64 engine(2024);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::complex<double>> z(D);
  double s = 0;
  for (auto& c : z) {
    const double im = normal(engine), re = normal(engine);
    c = {re, im};
    s += std::norm(c);
  }
  const auto v = host(v_curr);
  for (std::size_t k = 0; k < D; ++k) EXPECT_NEAR(std::abs(v[k] - z[k] / std::sqrt(s)), 0.0, 1e-15) << k;
  for (auto c : host(v_prev)) EXPECT_EQ(c, std::complex<double>(0));

  // The next sample continues the same stream: it differs from the first,
  // and a fresh generator with the same seed gives the first again.
  draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
  EXPECT_NE(host(v_curr), v);
  SampleGenerator<double> again(2024);
  draw_random_start_vector(again.engine, again.normal, D, v_curr, v_prev);
  EXPECT_EQ(host(v_curr), v);
}

TEST(FtlmStartVector, SinglePrecisionDrawsFloatDeviates) {
  SampleGenerator<float> gen(5);
  VectorViewT<float> v_curr("v_curr", 3), v_prev("v_prev", 3);
  draw_random_start_vector(gen.engine, gen.normal, 3, v_curr, v_prev);
  std::mt19937_64 engine(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const float im = normal(engine), re = normal(engine);
  // ‖z‖² summed in double, its root rounded once to float (linalg/accumulator.hpp)
  double s = double(re) * re + double(im) * im;
  for (int k = 1; k < 3; ++k) {
    const double a = normal(engine), b = normal(engine);
    s = s + (b * b + a * a);
  }
  const float norm = float(std::sqrt(s));
  const auto v = kernels::view_to_vector(v_curr);
  EXPECT_EQ(v[0].real(), re * (1.0f / norm));
  EXPECT_EQ(v[0].imag(), im * (1.0f / norm));
}

struct SampleRun {
  std::vector<double> alphas, betas;
  std::vector<View> basis;
};

template <class Exec>
SampleRun sample_run(const MatrixFreeHamiltonianT<double, Exec>& H, int n_steps, std::uint64_t seed,
               const char* label = "basis_v") {
  const std::size_t D = H.dimension();
  SampleGenerator<double> gen(seed);
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
  SampleRun r;
  run_sample_lanczos(H, thermo::sample_step_cap(n_steps, D), v_prev, v_curr, w, r.alphas, r.betas, &r.basis, label);
  return r;
}

TEST(FtlmSampleLanczos, FullRunReproducesDenseSpectrumAndTridiagonalForm) {
  const int L = 4;  // D = 16, no degeneracies
  const OpSum ops = test::irregular_spin_chain(L);
  const auto H = test::spin_hamiltonian<double>(L, ops);
  const auto exact = test::hermitian_eigenvalues(test::spin_reference_on(ops, L, *H.basis()));
  const SampleRun r = sample_run(H, 100, 7);
  ASSERT_EQ(r.alphas.size(), 16u);  // cap m = min(100, D)
  ASSERT_EQ(r.betas.size(), 15u);
  ASSERT_EQ(r.basis.size(), 16u);
  const auto eig = fp64::linalg::tridiag_eigensystem_full(r.alphas, r.betas, 16);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(eig.eigenvalues[k], exact[k], 1e-9) << k;

  // ⟨v_i|v_j⟩ ≈ δ_ij and ⟨v_i|H v_j⟩ = T_ij on the stored basis.
  View hv("hv", 16);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(r.basis[j].label(), "basis_v");
    H.apply(r.basis[j], hv);
    for (int i = 0; i < 16; ++i) {
      const double t = i == j ? r.alphas[i] : std::abs(i - j) == 1 ? r.betas[std::min(i, j)] : 0.0;
      const auto hij = kernels::dot(r.basis[i], hv), gij = kernels::dot(r.basis[i], r.basis[j]);
      EXPECT_NEAR(std::abs(std::complex<double>(hij.real(), hij.imag()) - t), 0.0, 1e-8) << i << "," << j;
      EXPECT_NEAR(std::abs(std::complex<double>(gij.real(), gij.imag()) - double(i == j)), 0.0, 1e-8);
    }
  }
}

TEST(FtlmSampleLanczos, OneStepGivesTheStartVectorsEnergy) {
  const int L = 4;
  const OpSum ops = test::irregular_spin_chain(L, 3);
  const auto H = test::spin_hamiltonian<double>(L, ops);
  const SampleRun r = sample_run(H, 1, 99, "chi_basis_v");
  ASSERT_EQ(r.alphas.size(), 1u);
  EXPECT_TRUE(r.betas.empty());
  ASSERT_EQ(r.basis.size(), 1u);
  EXPECT_EQ(r.basis[0].label(), "chi_basis_v");
  // α_0 = ⟨r̂|H|r̂⟩ with the dense matrix
  const test::Dense h = test::spin_reference_on(ops, L, *H.basis());
  const auto v = host(r.basis[0]);
  std::complex<double> e = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) e += std::conj(v[i]) * h[i][j] * v[j];
  EXPECT_NEAR(r.alphas[0], e.real(), 1e-12);
}

TEST(FtlmSampleLanczos, InvariantStartStopsAtOneStep) {
  // H = c·1 (c = 0 included) and a one-state space: w = 0 after the first step.
  for (double c : {0.0, -2.5}) {
    const auto H = test::spin_hamiltonian<double>(3, test::constant_operator(c));
    const SampleRun r = sample_run(H, 50, 1);
    ASSERT_EQ(r.alphas.size(), 1u) << c;
    EXPECT_NEAR(r.alphas[0], c, 1e-14);
    EXPECT_TRUE(r.betas.empty());
  }
  Sector all_up;
  all_up.sz = {1.5};
  const auto one = test::spin_hamiltonian<double>(3, test::irregular_spin_chain(3), all_up);
  ASSERT_EQ(one.dimension(), 1u);
  const SampleRun r = sample_run(one, 50, 1);
  ASSERT_EQ(r.alphas.size(), 1u);
  EXPECT_NEAR(r.alphas[0], one.diagonal_host()[0].real(), 1e-14);
}

TEST(FtlmSampleLanczos, SerialAndOpenMPAgree) {
  const int L = 6;
  const OpSum ops = test::irregular_spin_chain(L);
  const SampleRun a = sample_run(test::spin_hamiltonian<double, Kokkos::Serial>(L, ops), 30, 4);
  const SampleRun b = sample_run(test::spin_hamiltonian<double, Kokkos::OpenMP>(L, ops), 30, 4);
  EXPECT_EQ(a.alphas, b.alphas);
  EXPECT_EQ(a.betas, b.betas);
}

}  // namespace
}  // namespace vantrel
