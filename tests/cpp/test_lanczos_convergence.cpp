// The ground-state convergence test: the bracket that lets a run skip tests
// holds the solver's lowest eigenvalue, and a run stops at exactly the step
// where the plain test |θ_j − θ_{j−1}| < tol first passes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "linalg/lowest_eigenvalue_bracket.hpp"
#include "linalg/tridiagonal.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel {
namespace {

namespace dl = detail::linalg;

template <class Real>
class LanczosConvergence : public ::testing::Test {};
using RealTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LanczosConvergence, RealTypes);

TYPED_TEST(LanczosConvergence, BracketHoldsTheSolversLowestEigenvalue) {
  using Real = TypeParam;
  std::mt19937 rng(3);
  std::normal_distribution<double> g;
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 1 + trial * 7;
    std::vector<Real> a(n), b(n);
    for (int i = 0; i < n; ++i) {
      a[i] = Real(trial % 3 == 0 ? 1.0 : g(rng));  // equal diagonals: clustered spectra
      b[i] = Real(std::fabs(g(rng)) * (trial % 4 == 0 ? 1e-9 : 1.0));
    }
    dl::EigenvalueInterval warm;
    for (int m = 1; m <= n; ++m) {
      warm = dl::lowest_eigenvalue_bracket(a, b, m, warm);
      ASSERT_TRUE(warm.valid);
      const double theta = dl::tridiag_lowest_eigenvalue(a, b, m);
      EXPECT_LE(warm.lo, theta) << "n " << n << " m " << m;
      EXPECT_GE(warm.hi, theta) << "n " << n << " m " << m;
    }
  }
  std::vector<Real> nan_entries{Real(1), std::numeric_limits<Real>::quiet_NaN()}, betas{Real(1), Real(0)};
  const auto unknown = dl::lowest_eigenvalue_bracket(nan_entries, betas, 2, {});
  EXPECT_FALSE(unknown.valid);
  EXPECT_TRUE(dl::could_be_closer_than(unknown, unknown, 1e-300));
}

// Runs with tol > 0 end where the plain test, replayed on the coefficients
// of an untested run, first passes; runs with tol ≤ 0 never end by the test.
// The test asks no more than the Ritz values' rounding, 16ε times T_j's
// Gershgorin bound. Every sector of the ring: its diagonal is centred on 0,
// so a single-precision run keeps H (no shifted frame) and returns the α's
// it ran with.
TYPED_TEST(LanczosConvergence, StopsWhereThePlainTestFirstPasses) {
  using Real = TypeParam;
  const MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> H(std::make_shared<SpinHalfBasis>(12, Sector()),
                                                       std::make_shared<SpinHalfSite>(),
                                                       models::Heisenberg1D(12, 1.0, 1.0, true), Device());
  LanczosConfigT<Real> cfg;
  cfg.residual_test = false;  // the energy test alone
  cfg.max_iter = 120;
  cfg.tol = Real(0);
  const auto all = solvers::lanczos<solvers::policy::OnePass, Kokkos::OpenMP>(H, cfg);
  ASSERT_EQ(all.iterations, 120);
  EXPECT_FALSE(all.converged);

  // tol is read relative to H's move scale: an exchange of bond (i, i+1) turns its two neighbouring bonds from
  // antiparallel (−1/4 each) to parallel (+1/4 each), so the diagonal changes by at most 1 along a move (the
  // exchange coefficient is 1/2): σ_m = 1
  const Real sigma = Real(1);
  for (double tol : {1e-1, 1e-3, 1e-6, 1e-9, 1e-12}) {
    int want = 0;  // first j ≥ 2 with |θ_j − θ_{j−1}| < max(tol·σ, 16ε·g_j)
    for (int j = 2; j <= 120 && want == 0; ++j) {
      const Real now = dl::tridiag_lowest_eigenvalue(all.alphas, all.betas, j);
      const Real before = dl::tridiag_lowest_eigenvalue(all.alphas, all.betas, j - 1);
      Real g = 0;  // g_j = max_i |α_i| + β_{i−1} + β_i over T_j
      for (int i = 0; i < j; ++i)
        g = std::max(g, std::abs(all.alphas[i]) + (i > 0 ? all.betas[i - 1] : Real(0)) +
                            (i + 1 < j ? all.betas[i] : Real(0)));
      const Real rounding = Real(16) * std::numeric_limits<Real>::epsilon() * g;
      if (std::abs(now - before) < std::max(Real(tol) * sigma, rounding)) want = j;
    }
    cfg.tol = Real(tol);
    for (bool full : {false, true}) {
      const auto run = full ? solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, cfg)
                            : solvers::lanczos<solvers::policy::OnePass, Kokkos::OpenMP>(H, cfg);
      if (want == 0) {
        EXPECT_EQ(run.iterations, 120) << "tol " << tol;
      } else {
        EXPECT_EQ(run.iterations, want) << "tol " << tol;
        EXPECT_TRUE(run.converged);
        EXPECT_EQ(run.betas.size(), run.alphas.size());
      }
    }
  }
}


// The residual rule asks nothing more where the energy test already stands for
// a converged pair: on Heisenberg rings at J = 1 it costs at most a tenth more
// steps at the default tolerance.
TEST(LanczosResidualRule, CostsLittleOnOrdinaryModels) {
  for (int L : {10, 12, 14, 16}) {
    Sector sz;
    sz.sz = {0.0};
    const MatrixFreeHamiltonianT<double, Kokkos::OpenMP> H(std::make_shared<SpinHalfBasis>(L, sz),
                                                           std::make_shared<SpinHalfSite>(),
                                                           models::Heisenberg1D(L, 1.0, 1.0, true), Device());
    LanczosConfigT<double> cfg;
    cfg.residual_test = false;
    const auto energy_only = solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, cfg);
    cfg.residual_test = true;
    const auto with_residual = solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, cfg);
    ASSERT_TRUE(energy_only.converged && with_residual.converged) << "L " << L;
    EXPECT_LE(with_residual.iterations, 1.1 * energy_only.iterations) << "L " << L;
  }
}

}  // namespace
}  // namespace vantrel
