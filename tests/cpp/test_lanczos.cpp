// Lanczos driver: ground-state energies of Heisenberg rings against exact
// values, the vector policies against each other and against dense
// diagonalisation, and the degenerate inputs and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "dense_reference.hpp"
#include "hamiltonian_matrix.hpp"
#include "spin_reference.hpp"
#include "spin_test_models.hpp"
#include "linalg/vector_kernels.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel {
namespace {

using solvers::lanczos;
namespace policy = solvers::policy;

// Fixes total Sz at 0, so a ring of L sites has C(L, L/2) states: 6 for L = 4, 70 for L = 8 and
// 252 for L = 10, the sizes the edge tests below rely on.
Sector sz0() {
  Sector s;
  s.sz = {0.0};
  return s;
}

// Builds the periodic Heisenberg ring on the Sz = 0 basis; Exec picks the back end, so the same
// model can be run serially and with OpenMP and the results compared.
template <class Real, class Exec = Kokkos::OpenMP>
MatrixFreeHamiltonianT<Real, Exec> ring(int L) {
  return MatrixFreeHamiltonianT<Real, Exec>(std::make_shared<SpinHalfBasis>(L, sz0()), std::make_shared<SpinHalfSite>(),
                                            models::Heisenberg1D(L, 1.0, 1.0, true), Device());
}

// Sums the squared moduli in double even when Real is float, so a single-precision vector is
// measured without float rounding in the sum.
template <class Real>
double norm(const std::vector<std::complex<Real>>& v) {
  double s = 0;
  for (auto x : v) s += std::norm(std::complex<double>(x));
  return std::sqrt(s);
}

// A ring length and its reference ground-state energy, checked to 1e-10 in double and to a
// relative 1e-4 in single precision.
struct RingCase {
  int L;
  double E0;
};
const std::vector<RingCase> kRings = {{8, -3.651093408937}, {12, -5.387390917445}, {16, -7.142296360617}};

TEST(LanczosGroundState, HeisenbergRingsDoublePrecision) {
  for (const RingCase& c : kRings) {
    SCOPED_TRACE(c.L);
    const auto H = ring<double>(c.L);
    fp64::LanczosConfig cfg;
    cfg.max_iter = 300;
    cfg.tol = 1e-13;
    // OnePass_full keeps its Lanczos vectors, so it can return psi0; with n_eig left at its
    // default, psi0 is also the only entry of eigenvectors.
    const auto r = lanczos<policy::OnePass_full>(H, cfg);
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.E0, c.E0, 1e-10);
    EXPECT_NEAR(norm(r.psi0), 1.0, 1e-12);
    // The residual bound is far looser than the energy bound, because the energy error shrinks
    // quadratically in the vector error.
    EXPECT_LT(test::residual_norm(H, r.psi0, r.E0), 1e-5);
    ASSERT_EQ(r.eigenvectors.size(), 1u);
    EXPECT_EQ(r.eigenvectors[0], r.psi0);
    EXPECT_EQ(r.betas.size(), r.alphas.size());  // ended by the convergence test
  }
}

TEST(LanczosGroundState, HeisenbergRingsSinglePrecision) {
  for (const RingCase& c : kRings) {
    SCOPED_TRACE(c.L);
    fp32::LanczosConfig cfg;
    cfg.max_iter = 200;
    cfg.tol = 1e-6f;
    const auto r = lanczos<policy::OnePass_full>(ring<float>(c.L), cfg);
    // The bound is relative: 1e-4 · |E0| is about 7.1e-4 for L = 16.
    EXPECT_NEAR(r.E0, c.E0, 1e-4 * std::abs(c.E0));
    EXPECT_NEAR(norm(r.psi0), 1.0, 1e-5);
  }
}

TEST(LanczosGroundState, TwoPassReproducesOnePassFull) {
  const auto H = ring<double>(12);
  fp64::LanczosConfig cfg;
  cfg.seed = 42;
  // All three policies share seed 42, so they start from the same vector; TwoPass replays the
  // first pass and must match OnePass_full exactly in energy, α's and step count.
  const auto full = lanczos<policy::OnePass_full>(H, cfg);
  const auto two = lanczos<policy::TwoPass>(H, cfg);
  const auto one = lanczos<policy::OnePass>(H, cfg);
  EXPECT_EQ(two.E0, full.E0);
  EXPECT_EQ(one.E0, full.E0);
  EXPECT_EQ(two.alphas, full.alphas);
  EXPECT_EQ(two.iterations, full.iterations);
  // OnePass keeps no vectors, so it returns neither psi0 nor eigenvectors.
  EXPECT_TRUE(one.psi0.empty() && one.eigenvectors.empty());
  ASSERT_EQ(two.psi0.size(), full.psi0.size());
  // The two ground vectors are compared element by element to 1e-9 rather than for equality.
  for (std::size_t i = 0; i < two.psi0.size(); ++i) ASSERT_LT(std::abs(two.psi0[i] - full.psi0[i]), 1e-9);
}

TEST(LanczosGroundState, BackEndsAgreeForEqualSeeds) {
  const auto Hs = ring<double, Kokkos::Serial>(10);
  const auto Ho = ring<double, Kokkos::OpenMP>(10);
  fp64::LanczosConfig cfg;
  // With the same default seed, the Serial and OpenMP back ends must give bitwise equal α's and
  // ground vectors.
  const auto rs = lanczos<policy::TwoPass>(Hs, cfg);
  const auto ro = lanczos<policy::TwoPass>(Ho, cfg);
  EXPECT_EQ(rs.alphas, ro.alphas);
  EXPECT_EQ(rs.psi0, ro.psi0);
  cfg.seed = 123456789;  // the default seed, given explicitly
  // OnePass started from the explicitly given default seed must reproduce the TwoPass α's, so the
  // seed alone fixes the start across policies.
  EXPECT_EQ(lanczos<policy::OnePass>(Ho, cfg).alphas, ro.alphas);
}

TEST(LanczosDKGS, LowestEigenvaluesMatchDenseDiagonalisation) {
  const int L = 10;
  auto basis = std::make_shared<SpinHalfBasis>(L, sz0());
  const OpSum ops = test::irregular_spin_chain(L);
  fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> H(basis, std::make_shared<SpinHalfSite>(), ops, Device());
  // Reference: all eigenvalues of the dense matrix built from the same OpSum on the same basis;
  // only the lowest four are compared.
  const auto exact = test::hermitian_eigenvalues(test::spin_reference_on(ops, L, *basis));

  fp64::LanczosConfig cfg;
  cfg.n_eig = 4;
  cfg.max_iter = 250;
  cfg.tol = 1e-10;
  const auto r = lanczos<policy::OnePass_DKGS>(H, cfg);
  EXPECT_TRUE(r.converged);
  ASSERT_EQ(r.eigenvalues.size(), 4u);
  ASSERT_EQ(r.eigenvectors.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r.eigenvalues[i], exact[i], 1e-9) << i;
    EXPECT_NEAR(norm(r.eigenvectors[i]), 1.0, 1e-12);
    EXPECT_LT(test::residual_norm(H, r.eigenvectors[i], r.eigenvalues[i]), 1e-4);
  }
  EXPECT_EQ(r.psi0, r.eigenvectors[0]);
}

// Asking for 5 states on a 3-state space clamps the count: the run ends after exactly 3 steps and
// returns every level.
TEST(LanczosDKGS, WantedCountIsClampedToTheDimension) {
  auto basis = std::make_shared<SpinHalfBasis>(3, [] { Sector s; s.sz = {0.5}; return s; }());  // 3 states
  fp64::MatrixFreeHamiltonian<Kokkos::Serial> H(basis, std::make_shared<SpinHalfSite>(),
                                                models::Heisenberg1D(3, 1.0, 1.0, false), Device());
  fp64::LanczosConfig cfg;
  cfg.n_eig = 5;
  const auto r = lanczos<policy::OnePass_DKGS>(H, cfg);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 3);
  EXPECT_EQ(r.eigenvalues.size(), 3u);
  EXPECT_EQ(r.eigenvectors.size(), 3u);
  // Open 3-site chain, Sz = 1/2: levels −1, 0, 1/2.
  EXPECT_NEAR(r.eigenvalues[0], -1.0, 1e-12);
  EXPECT_NEAR(r.eigenvalues[1], 0.0, 1e-12);
  EXPECT_NEAR(r.eigenvalues[2], 0.5, 1e-12);
}

// H = Σ_k h_k Sz_k on 4 spins: diagonal, so a basis state is an eigenvector.
fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> diagonal_model() {
  OpSum ops;
  for (int k = 0; k < 4; ++k) ops.add_term({double(k + 1), {{"Sz", k}}});
  // The empty Sector keeps all 16 states of 4 spins, and the fields are h_k = 1, 2, 3, 4.
  return {std::make_shared<SpinHalfBasis>(4, Sector()), std::make_shared<SpinHalfSite>(), ops, Device()};
}

// A start on a basis state leaves a zero residual after the first step, so the run ends by
// breakdown after 1 step with no β recorded.
TEST(LanczosEdges, BreakdownOnAnEigenvector) {
  const auto H = diagonal_model();
  fp64::LanczosConfig cfg;
  cfg.initial_vector.assign(16, 0.0);
  cfg.initial_vector[5] = {0.0, 2.0};  // word 0101: Sz = +½, −½, +½, −½ → (1 − 2 + 3 − 4)/2 = −1
  const auto r = lanczos<policy::OnePass_full>(H, cfg);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(r.E0, -1.0);
  EXPECT_TRUE(r.betas.empty());
  // The start was 2i at index 5; psi0 has modulus 1 there, so the start was normalised, with only
  // its phase left open.
  EXPECT_NEAR(std::abs(r.psi0[5]), 1.0, 1e-15);
}

TEST(LanczosEdges, DegenerateInputsGiveZeroResults) {
  // Dimension 0: nothing is examined.
  fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> empty(std::make_shared<SpinHalfBasis>(3, sz0()),
                                                    std::make_shared<SpinHalfSite>(), OpSum(), Device());
  fp64::LanczosConfig bad;
  bad.n_eig = 5;
  bad.max_iter = -1;
  bad.initial_vector.assign(7, 1.0);
  const auto r0 = lanczos<policy::OnePass_full>(empty, bad);
  EXPECT_EQ(r0.E0, 0.0);
  EXPECT_EQ(r0.iterations, 0);
  EXPECT_FALSE(r0.converged);
  EXPECT_TRUE(r0.psi0.empty() && r0.alphas.empty() && r0.eigenvalues.empty());

  // max_iter = 0: no step; full and two-pass give a zero vector, DKGS none.
  const auto H = ring<double>(8);
  fp64::LanczosConfig cfg;
  cfg.max_iter = 0;
  // With a cap of 0, full and two-pass return a zero vector of the full dimension, unconverged,
  // with E0 = 0.
  for (const auto& r : {lanczos<policy::OnePass_full>(H, cfg), lanczos<policy::TwoPass>(H, cfg)}) {
    EXPECT_EQ(r.iterations, 0);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.E0, 0.0);
    ASSERT_EQ(r.psi0.size(), H.dimension());
    for (auto x : r.psi0) EXPECT_EQ(x, std::complex<double>(0));
  }
  EXPECT_TRUE(lanczos<policy::OnePass_DKGS>(H, cfg).psi0.empty());

  // A cap far beyond the dimension runs to the full dimension at most.
  cfg.max_iter = 1000000000;
  cfg.tol = 0;
  // With tol = 0 the energy test never passes, so the run ends by breakdown or by exhausting the
  // 70-state space.
  const auto r = lanczos<policy::OnePass_DKGS>(H, cfg);
  EXPECT_TRUE(r.converged);
  EXPECT_LE(r.iterations, 70);
}

// Returns the what() text of any std::exception thrown by f, or "no error" if nothing is thrown.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(LanczosEdges, ErrorsAndTheirOrder) {
  const auto H = ring<double>(4);  // 6 states
  fp64::LanczosConfig cfg;
  cfg.n_eig = 2;
  // OnePass rejects n_eig = 2 before any work.
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass>(H, cfg); }),
            "Selected Lanczos policy only supports ground-state calculations (n_eig = 1). Use policy::OnePass_DKGS "
            "for an arbitrary number of low energy states.");
  cfg.n_eig = -3;  // acts as 1
  EXPECT_EQ(lanczos<policy::OnePass>(H, cfg).eigenvalues.size(), 1u);

  // A start vector whose length differs from the dimension is reported with both sizes.
  cfg.initial_vector.assign(7, 1.0);
  EXPECT_EQ(error_of([&] { lanczos<policy::TwoPass>(H, cfg); }),
            "initial_vector size (7) does not match Hamiltonian dimension (6)");
  cfg.initial_vector.assign(6, 0.0);
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass>(H, cfg); }), "initial_vector has zero norm");

  // A negative cap: after the start-vector checks for OnePass, before them for the policies that keep vectors.
  cfg.max_iter = -1;
  cfg.initial_vector.assign(7, 1.0);
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass>(H, cfg); }),
            "initial_vector size (7) does not match Hamiltonian dimension (6)");
  // The policies that keep vectors reserve storage from the negative cap before checking the start
  // vector, so they fail with the std::length_error text of vector::reserve.
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass_full>(H, cfg); }), "vector::reserve");
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass_DKGS>(H, cfg); }), "vector::reserve");
  cfg.initial_vector.clear();
  // Without a start vector, OnePass also reaches a std::length_error from the negative cap.
  EXPECT_THROW(lanczos<policy::OnePass>(H, cfg), std::length_error);

  fp32::LanczosConfig tiny;
  tiny.initial_vector.assign(6, 0.0f);
  tiny.initial_vector[0] = 1e-7f;  // below 2^-21 in single precision
  // A start this small counts as zero in single precision.
  EXPECT_EQ(error_of([&] { lanczos<policy::OnePass>(ring<float>(4), tiny); }), "initial_vector has zero norm");
}

TEST(LanczosEdges, StepBoundAndTestSchedule) {
  const auto H = ring<double>(10);  // 252 states
  fp64::LanczosConfig cfg;
  cfg.max_iter = 5;
  auto r = lanczos<policy::OnePass>(H, cfg);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 5);
  // A run stopped by the cap records one β fewer than its α's, unlike a run ended by the
  // convergence test.
  EXPECT_EQ(r.betas.size(), 4u);

  cfg.max_iter = 300;
  cfg.tol = 0;  // the strict test never passes
  // A check_start beyond the cap means no convergence test is run at all.
  cfg.check_start = 1000;
  r = lanczos<policy::OnePass>(H, cfg);
  EXPECT_TRUE(r.converged);  // by breakdown or the full dimension
  EXPECT_EQ(r.betas.size() + 1, r.alphas.size());
}

}  // namespace
}  // namespace vantrel
