// The interrupt check: called once per solver step on the calling thread, and
// an exception it throws leaves the solver and reaches the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "dynamics/time_evolution.hpp"
#include "linalg/tridiagonal.hpp"
#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "base/interrupt.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel {
namespace {

using H64 = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;

// Counts the checks; throws at check number `throw_at` (never when 0).
int calls = 0;
int throw_at = 0;
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};
void counting_check() {
  if (++calls == throw_at) throw Interrupted();
}

class InterruptCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = 0;
    throw_at = 0;
    detail::set_interrupt_check(&counting_check);
  }
  void TearDown() override { detail::set_interrupt_check(nullptr); }

  // Heisenberg ring, L = 10, Sz = 0 (252 states).
  static H64 ring() {
    Sector sector;
    sector.sz = {0.0};
    return H64(std::make_shared<SpinHalfBasis>(10, sector), std::make_shared<SpinHalfSite>(),
               models::Heisenberg1D(10, 1.0, 1.0, true), Device());
  }
  // Settings of a run that stops at the cap: tol 0 never passes the test.
  static fp64::LanczosConfig capped(int steps) {
    fp64::LanczosConfig cfg;
    cfg.max_iter = steps;
    cfg.tol = 0.0;
    return cfg;
  }
};

TEST_F(InterruptCheck, OncePerStepOfEachSolver) {
  const H64 H = ring();
  const auto full = solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, capped(30));
  EXPECT_EQ(calls, 30);
  EXPECT_EQ(full.iterations, 30);

  calls = 0;  // TwoPass also checks before each H·q of its second pass: m − 1 more
  solvers::lanczos<solvers::policy::TwoPass, Kokkos::OpenMP>(H, capped(30));
  EXPECT_EQ(calls, 30 + 29);

  calls = 0;
  const auto dav = fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 20, 0.0);
  EXPECT_EQ(calls, dav.iterations);
  EXPECT_EQ(dav.iterations, 100);
}

TEST_F(InterruptCheck, ThrowingCheckStopsTheRunThere) {
  const H64 H = ring();
  throw_at = 7;
  EXPECT_THROW((solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, capped(30))), Interrupted);
  EXPECT_EQ(calls, 7);
  calls = 0;
  EXPECT_THROW((solvers::lanczos<solvers::policy::TwoPass, Kokkos::OpenMP>(H, capped(30))), Interrupted);
  calls = 0;
  EXPECT_THROW(fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 20, 0.0), Interrupted);
  EXPECT_EQ(calls, 7);

  // Removed again, the check costs nothing and stops nothing.
  detail::set_interrupt_check(nullptr);
  calls = 0;
  EXPECT_NO_THROW(detail::check_interrupt());
  const auto run = solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, capped(30));
  EXPECT_EQ(run.iterations, 30);
  EXPECT_EQ(calls, 0);
}

TEST_F(InterruptCheck, TimeEvolutionChecksEveryStepAndEveryTime) {
  const H64 H = ring();
  std::vector<std::complex<double>> psi0(H.dimension());
  std::mt19937_64 engine(5);
  std::normal_distribution<double> normal;
  for (auto& z : psi0) z = {normal(engine), normal(engine)};
  const std::vector<double> times(1000, 0.5);
  fp64::time_evolve<Kokkos::OpenMP>(H, psi0, times, {}, 40);
  EXPECT_EQ(calls, 40 + 1000);  // one per Krylov step, one per time point
  calls = 0;
  throw_at = 40 + 7;  // the seventh time point
  EXPECT_THROW(fp64::time_evolve<Kokkos::OpenMP>(H, psi0, times, {}, 40), Interrupted);
}

// Times of the checks during a long symmetric tridiagonal eigensolve.
std::vector<std::chrono::steady_clock::time_point> check_times;
void timing_check() { check_times.push_back(std::chrono::steady_clock::now()); }

TEST_F(InterruptCheck, LongTridiagonalSolveChecksWellWithinASecond) {
  // Order 900 with eigenvectors: O(n³) work, seconds on one core; small orders never check.
  const int n = 900;
  std::vector<double> alphas(n), betas(n - 1);
  std::mt19937_64 engine(9);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (double& a : alphas) a = uniform(engine);
  for (double& b : betas) b = 0.5 + 0.5 * uniform(engine);
  detail::linalg::tridiag_eigensystem_full(std::vector<double>(alphas.begin(), alphas.begin() + 60), betas, 60);
  EXPECT_EQ(calls, 0);

  detail::set_interrupt_check(&timing_check);
  check_times.clear();
  const auto start = std::chrono::steady_clock::now();
  const auto eig = detail::linalg::tridiag_eigensystem_full(alphas, betas, n);
  const auto end = std::chrono::steady_clock::now();
  ASSERT_EQ(eig.eigenvalues.size(), std::size_t(n));
  ASSERT_GE(check_times.size(), 2u);
  check_times.insert(check_times.begin(), start);
  double longest_gap = 0;  // seconds between checks, from the start; the tail is the eigenvector copy-out
  for (std::size_t i = 1; i < check_times.size(); ++i)
    longest_gap = std::max(longest_gap, std::chrono::duration<double>(check_times[i] - check_times[i - 1]).count());
  EXPECT_LT(longest_gap, 0.25) << "over " << std::chrono::duration<double>(end - start).count() << " s";
  EXPECT_LT(std::chrono::duration<double>(end - check_times.back()).count(), 0.5);
}

}  // namespace
}  // namespace vantrel
