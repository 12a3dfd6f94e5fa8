// Continued fraction, spectral function and correction vector: the C++-side
// checks that Python never reaches (its wrappers check lengths first) and the
// scalar edge cases of the fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include "dynamics/continued_fraction.hpp"
#include "dynamics/correction_vector.hpp"
#include "error_message.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"

namespace vantrel {
namespace {

// Builds a matrix-free Heisenberg chain on L spin-1/2 sites within the given sector; the default
// sector gives the full 2^L states.
template <class Real, class Exec = Kokkos::OpenMP>
MatrixFreeHamiltonianT<Real, Exec> chain(int L, Sector sector = Sector()) {
  return MatrixFreeHamiltonianT<Real, Exec>(std::make_shared<SpinHalfBasis>(L, sector), std::make_shared<SpinHalfSite>(),
                                            models::Heisenberg1D(L, 1.0, 1.0, false), Device());
}

TEST(ContinuedFraction, StartVectorOfAnotherLengthAndNegativeCapFailInTheDriver) {
  // Three sites with no sector constraint give 2³ = 8 states.
  const auto H = chain<double>(3);  // 8 states
  const std::vector<std::complex<double>> short_phi(5, 1.0);
  // The exact message text is checked, including both sizes.
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] { fp64::continued_fraction_coeffs(H, short_phi, 10); }),
            "initial_vector size (5) does not match Hamiltonian dimension (8)");
  const std::vector<std::complex<double>> phi(8, {0.5, -0.5});
  EXPECT_THROW(fp64::continued_fraction_coeffs(H, phi, -1), std::length_error);
  // Each entry has |0.5 − 0.5i|² = 0.5, so ‖φ‖² = 8·0.5 = 4 and the norm is 2; a cap of 100 is
  // reduced to at most 8 steps, with one β fewer than α.
  const auto r = fp64::continued_fraction_coeffs(H, phi, 100);  // capped at the dimension
  EXPECT_LE(r.alphas.size(), 8u);
  EXPECT_EQ(r.betas.size() + 1, r.alphas.size());
  EXPECT_DOUBLE_EQ(r.norm_phi0, 2.0);
}

TEST(SpectralFunction, ScalarEdges) {
  // With α0 = 0.5 and the fifth and sixth arguments summing to 0.4, the offset is −0.1; with norm
  // 2 and η = 0.2 this yields 4·0.2/(π·(0.01 + 0.04)).
  const double a[] = {0.5}, b[] = {0.0};
  // n = 1: ‖φ0‖²·η / (π·((ω + E0 − α_0)² + η²)), no β read
  EXPECT_NEAR(fp64::evaluate_spectral_function(a, nullptr, 1, 2.0, 0.3, 0.1, 0.2),
              4.0 * 0.2 / (std::numbers::pi * (0.1 * 0.1 + 0.04)), 1e-14);
  // An order of 0 returns 0 without reading either array, so both may be null.
  EXPECT_EQ(fp64::evaluate_spectral_function(nullptr, nullptr, 0, 2.0, 0.3, 0.1, 0.2), 0.0);
  // Here the offset is 0.5 + 0.0 − 0.5 = 0 and η = 0, so the fraction divides by zero and the
  // result is not finite.
  EXPECT_FALSE(std::isfinite(fp64::evaluate_spectral_function(a, b, 1, 1.0, 0.5, 0.0, 0.0)));  // η = 0 on the pole
  const float af[] = {0.5f};
  // Norm 1, offset 0 and η = 1 give 1·1/(π·1) = 1/π in single precision.
  EXPECT_FLOAT_EQ(fp32::evaluate_spectral_function(af, nullptr, 1, 1.0f, 0.5f, 0.0f, 1.0f),
                  float(1.0 / std::numbers::pi));
}

// Sz = 5 cannot occur on three spin-1/2 sites, whose maximum is 1.5, so the sector is empty; the
// empty result comes back before the length-4 input is checked.
TEST(CorrectionVector, OwnLengthCheckComesAfterTheEmptyHamiltonian) {
  Sector none;
  none.sz = {5.0};
  const auto empty = chain<float, Kokkos::Serial>(3, none);
  const std::vector<std::complex<float>> four(4);
  const auto r0 = fp32::correction_vector_spectral(empty, four, 0.f, 1.f, 0.1f, 10, 1e-5f);
  EXPECT_TRUE(r0.correction_vector.empty());
  EXPECT_FALSE(r0.converged);
  // With the full 8-state space, a length-7 input must hit the function's own size check.
  const auto H = chain<float, Kokkos::Serial>(3);
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] {
              fp32::correction_vector_spectral(H, std::vector<std::complex<float>>(7), 0.f, 1.f, 0.1f, 10, 1e-5f);
            }),
            "correction_vector_spectral: Op_psi0 size must match Hamiltonian dimension");
}

}  // namespace
}  // namespace vantrel
