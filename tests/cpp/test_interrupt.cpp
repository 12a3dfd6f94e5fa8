// The interrupt check: called once per solver step on the calling thread, and
// an exception it throws leaves the solver and reaches the caller.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "solvers/interrupt.hpp"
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

}  // namespace
}  // namespace vantrel
