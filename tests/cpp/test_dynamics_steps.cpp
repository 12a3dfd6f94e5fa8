// The host-side steps of the Krylov dynamics against independent references:
// phase sums against a Taylor series of e^{−iTt} on the tridiagonal itself,
// thermal weights against one of e^{−β(T−E*)}, and the sample-average
// estimate against the mean and standard error written out for small tables.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

#include "dynamics/ftlm_steps.hpp"
#include "dynamics/phase_sums.hpp"
#include "linalg/tridiagonal.hpp"

namespace {

namespace la = vantrel::detail::linalg;
namespace dyn = vantrel::detail::dynamics;
using LComplex = std::complex<long double>;

// A fixed tridiagonal T of order 6 with entries of order 1.
struct Tridiagonal {
  std::vector<double> alphas{0.3, -1.1, 0.7, 0.2, -0.4, 1.3};
  std::vector<double> betas{0.9, 0.5, 1.2, 0.8, 0.6};
  int n() const { return static_cast<int>(alphas.size()); }

  // T·y in long double
  template <class V>
  V times(const V& y) const {
    V out(y.size());
    for (int i = 0; i < n(); ++i) {
      out[i] = static_cast<long double>(alphas[i]) * y[i];
      if (i > 0) out[i] += static_cast<long double>(betas[i - 1]) * y[i - 1];
      if (i + 1 < n()) out[i] += static_cast<long double>(betas[i]) * y[i + 1];
    }
    return out;
  }
};

// e^{zT} y = Σ_n (zT)ⁿ y / n!, summed until the terms vanish in long double.
template <class V, class Scalar>
V exp_times(const Tridiagonal& T, Scalar z, const V& y) {
  V sum = y, term = y;
  for (int k = 1; k < 200; ++k) {
    term = T.times(term);
    for (auto& x : term) x *= z / static_cast<long double>(k);
    for (std::size_t i = 0; i < y.size(); ++i) sum[i] += term[i];
  }
  return sum;
}

template <class Real>
la::TridiagAllEigensystemT<Real> eigensystem(const Tridiagonal& T) {
  const std::vector<Real> a(T.alphas.begin(), T.alphas.end()), b(T.betas.begin(), T.betas.end());
  return la::tridiag_eigensystem_full(a, b, T.n());
}

template <class Real>
class DynamicsSteps : public ::testing::Test {
 protected:
  // a few ulps of the precision, times the size of the numbers involved
  static constexpr double tolerance = sizeof(Real) == 4 ? 2e-5 : 1e-12;
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DynamicsSteps, Precisions);

// c_j(t) = Σ_k s_k[j] w_k e^{−iE_k t} with w_k = ⟨s_k|y⟩ is (e^{−iTt} y)_j: the
// start vector (y = e_0, the weights of time evolution) and a general y.
TYPED_TEST(DynamicsSteps, PhaseSumsEvolveTheRitzWeightsInTime) {
  using Real = TypeParam;
  const Tridiagonal T;
  const auto eig = eigensystem<Real>(T);
  std::vector<std::vector<double>> starts{{1, 0, 0, 0, 0, 0}, {0.4, -1.0, 0.25, 0.8, -0.3, 0.6}};
  std::vector<std::complex<Real>> phases, c;
  for (const auto& y : starts) {
    std::vector<Real> w(T.n(), Real(0));  // w_k = Σ_j s_k[j] y_j
    for (int k = 0; k < T.n(); ++k)
      for (int j = 0; j < T.n(); ++j) w[k] += eig.eigenvectors[k][j] * Real(y[j]);
    for (const double t : {0.0, 0.3, -1.7, 4.0}) {
      const std::vector<LComplex> y_c(y.begin(), y.end());
      const auto expected = exp_times(T, LComplex(0, -t), y_c);
      dyn::ritz_phases(eig.eigenvalues, Real(t), phases);
      dyn::phase_sums(eig, w, phases, c);
      ASSERT_EQ(c.size(), y.size());
      for (int j = 0; j < T.n(); ++j) {
        EXPECT_NEAR(c[j].real(), double(expected[j].real()), this->tolerance) << "t = " << t << ", j = " << j;
        EXPECT_NEAR(c[j].imag(), double(expected[j].imag()), this->tolerance) << "t = " << t << ", j = " << j;
      }
    }
  }
}

// Z = ⟨e_0|e^{−β(T−E*)}|e_0⟩ and c = e^{−β(T−E*)/2} e_0, at both signs of β
// with E* the extreme eigenvalue on the side that keeps every exponent ≤ 0.
TYPED_TEST(DynamicsSteps, ThermalWeightsAreTheThermalStateInTheBasis) {
  using Real = TypeParam;
  const Tridiagonal T;
  const auto eig = eigensystem<Real>(T);
  for (const double beta : {0.0, 0.9, -0.6, 3.0}) {
    const Real shift = beta >= 0 ? eig.eigenvalues.front() : eig.eigenvalues.back();
    const auto thermal = dyn::ftlm::thermal_weights(eig, Real(beta), vantrel::thermo::ThermalLevel<Real>::at(shift, beta < 0));
    std::vector<long double> e0(T.n(), 0.0L);
    e0[0] = 1;
    const long double z = -static_cast<long double>(beta);
    // e^{−β(T−E*)/2} e_0 = e^{βE*/2} e^{−βT/2} e_0
    auto half = exp_times(T, z / 2, e0);
    for (auto& x : half) x *= std::exp(static_cast<long double>(beta) * shift / 2);
    long double Z = 0;  // ‖e^{−β(T−E*)/2} e_0‖² = ⟨e_0|e^{−β(T−E*)}|e_0⟩
    for (const auto x : half) Z += x * x;
    const double scale = std::max(1.0, double(Z));
    EXPECT_NEAR(thermal.Z, double(Z), this->tolerance * scale) << "beta = " << beta;
    for (int j = 0; j < T.n(); ++j)
      EXPECT_NEAR(thermal.c[j], double(half[j]), this->tolerance * scale) << "beta = " << beta << ", j = " << j;
  }
}

// Far above E*, e^{x_k} is below e^-80 and its terms drop out of Z and φ.
TYPED_TEST(DynamicsSteps, ThermalWeightsDropExponentsBelowTheCutoff) {
  using Real = TypeParam;
  la::TridiagAllEigensystemT<Real> eig;  // E = (0, 1), s_0 = (r, r), s_1 = (−r, r)
  const Real r = Real(std::sqrt(0.5));
  eig.eigenvalues = {Real(0), Real(1)};
  eig.eigenvectors = {{r, r}, {-r, r}};
  const auto thermal = dyn::ftlm::thermal_weights(eig, Real(170), vantrel::thermo::ThermalLevel<Real>::at(0, false));
  // x_1 = −170, x_1/2 = −85
  EXPECT_EQ(thermal.Z, r * r);
  EXPECT_EQ(thermal.h_s0[1], Real(0));
  EXPECT_EQ(thermal.c[0], r * r);
  EXPECT_EQ(thermal.c[1], r * r);
}

// C = Σ_r C_r / Σ_r Z_r and δC = sqrt(Σ_r |C_r − Z_r C|² / ((R−1)·R·Z̄²)):
// for equal weights the plain mean and the standard error of the mean.
TYPED_TEST(DynamicsSteps, EstimateIsTheRatioOfMeansWithItsStandardError) {
  using Real = TypeParam;
  using Complex = std::complex<Real>;
  vantrel::FTLMDynamicsResultT<Real> result;
  result.time_grid = {Real(0), Real(1)};
  // two samples, Z = 2 each: C_r/Z_r = (1, 0) and (3, 2) at t_0, equal at t_1
  const std::vector<Real> weights{Real(2), Real(2)};
  const std::vector<Complex> rows{Complex(2, 0), Complex(4, -2), Complex(6, 4), Complex(4, -2)};
  dyn::ftlm::correlation_estimate(weights, rows, result);
  ASSERT_EQ(result.correlations.size(), 2u);
  EXPECT_EQ(result.correlations[0], Complex(2, 1));
  EXPECT_EQ(result.correlations[1], Complex(2, -1));
  // the mean of (1, 0) and (3, 2) has standard error |Δ|/2 = √8/2
  EXPECT_NEAR(result.correlation_errors[0], std::sqrt(2.0), this->tolerance);
  EXPECT_EQ(result.correlation_errors[1], Real(0));

  // one sample has no scatter; a weight sum that is not positive leaves both at 0
  vantrel::FTLMDynamicsResultT<Real> single, empty;
  single.time_grid = empty.time_grid = {Real(0)};
  dyn::ftlm::correlation_estimate({Real(4)}, {Complex(2, 2)}, single);
  EXPECT_EQ(single.correlations[0], Complex(0.5, 0.5));
  EXPECT_EQ(single.correlation_errors[0], Real(0));
  dyn::ftlm::correlation_estimate({Real(0), Real(0)}, {Complex(1, 0), Complex(1, 0)}, empty);
  EXPECT_EQ(empty.correlations[0], Complex(0));
  EXPECT_EQ(empty.correlation_errors[0], Real(0));
}

}  // namespace
