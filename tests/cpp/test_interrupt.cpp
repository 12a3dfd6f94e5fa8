// The interrupt check: called once per solver step on the calling thread, and
// an exception it throws leaves the solver and reaches the caller; builds of
// bases and Hamiltonians, long products H·x and the generator checks call it
// every few thousand items, from parallel work on the calling thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "dynamics/time_evolution.hpp"
#include "linalg/tridiagonal.hpp"
#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"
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

// ---- Builds and long products: the same check, every few thousand items ----

Sector with_sz0() {
  Sector s;
  s.sz = {0.0};
  return s;
}
Sector with_updown(int up, int down) {
  Sector s;
  s.nup = {up};
  s.ndn = {down};
  return s;
}

// Heisenberg ring, L = 22, Sz = 0: C(22, 11) = 705432 states in a table
// lookup, 66 terms; one product is 705432 rows × 64 padded records.
H64 large_ring() {
  return H64(std::make_shared<SpinHalfBasis>(22, with_sz0()), std::make_shared<SpinHalfSite>(),
             models::Heisenberg1D(22, 1.0, 1.0, true), Device());
}

// Thread and time of every check.
struct CheckEvent {
  std::thread::id thread;
  std::chrono::steady_clock::time_point time;
};
std::vector<CheckEvent> events;
void recording_check() {
  events.push_back({std::this_thread::get_id(), std::chrono::steady_clock::now()});
  if (++calls == throw_at) throw Interrupted();
}

// Longest time between the start, the checks and the end, in seconds.
double longest_gap(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  auto last = start;
  double longest = 0;
  for (const CheckEvent& e : events) {
    longest = std::max(longest, std::chrono::duration<double>(e.time - last).count());
    last = e.time;
  }
  return std::max(longest, std::chrono::duration<double>(end - last).count());
}

TEST_F(InterruptCheck, BasisListsCheckOncePer65536Words) {
  struct Case {
    const char* name;
    std::function<void()> build;
    int words;  // the list's length, from binomial and trinomial counts
  };
  const std::vector<Case> cases = {
      {"spin-1/2 Sz = 0, C(22, 11)", [] { SpinHalfBasis(22, with_sz0()); }, 705432},
      {"fermions, every word of 20 sites", [] { FermionBasis(20, Sector()); }, 1 << 20},
      {"Hubbard 6 + 6 on 12 sites, C(12, 6)²", [] { HubbardBasis(12, with_updown(6, 6)); }, 853776},
      {"t-J 5 + 5 on 14 sites, C(14, 5)·C(9, 5)", [] { TJBasis(14, with_updown(5, 5)); }, 252252},
      {"spin-1 Sz = 0 on 14 sites, central trinomial", [] { SpinSBasis(14, 1.0, with_sz0()); }, 616227},
  };
  for (const Case& c : cases) {
    calls = 0;
    throw_at = 0;
    c.build();
    EXPECT_EQ(calls, c.words / 65536) << c.name;
    calls = 0;
    throw_at = 2;  // the build stops at its second check
    EXPECT_THROW(c.build(), Interrupted) << c.name;
    EXPECT_EQ(calls, 2) << c.name;
  }
}

TEST_F(InterruptCheck, HamiltonianBuildChecksOnTheCallingThreadOftenAndStopsThere) {
  detail::set_interrupt_check(&recording_check);
  events.clear();
  const auto start = std::chrono::steady_clock::now();
  const H64 H = large_ring();
  const auto end = std::chrono::steady_clock::now();
  ASSERT_EQ(H.dimension(), 705432u);
  // the diagonal pass (once at its start, then once per 2^14 rows × terms of
  // the rows the calling thread takes) and the lookup table (once per 2^16 words)
  EXPECT_GE(events.size(), 1u + 705432 / 65536 - 2);
  for (const CheckEvent& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_LT(longest_gap(start, end), 0.25) << "over " << std::chrono::duration<double>(end - start).count() << " s";

  // A check that throws ends the construction within a few milliseconds.
  for (const int stop_at : {1, 2, 8}) {
    calls = 0;
    throw_at = stop_at;
    events.clear();
    EXPECT_THROW(large_ring(), Interrupted);
    ASSERT_EQ(events.size(), std::size_t(stop_at));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - events.back().time).count(), 0.1);
  }
}

// A spin-S Hamiltonian with terms cannot be compiled; before it says so, every
// term is applied to every basis word in case the site's own message comes
// first. That pass (12 spins 1, 531441 states, 24 terms) answers the check too.
TEST_F(InterruptCheck, SpinSiteErrorPassChecksOnTheCallingThreadAndStopsThere) {
  const auto build = [] {
    OpSum ops;
    for (int k = 0; k < 12; ++k) {
      ops.add_term({1.0, {{"Sz", k}, {"Sz", (k + 1) % 12}}});
      ops.add_term({0.5, {{"Sp", k}, {"Sm", (k + 1) % 12}}});
    }
    H64(std::make_shared<SpinSBasis>(12, 1.0, Sector()), std::make_shared<SpinSSite>(1.0), ops, Device());
  };
  detail::set_interrupt_check(&recording_check);
  events.clear();
  const auto start = std::chrono::steady_clock::now();
  try {
    build();
    FAIL() << "built";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VM Compilation not implemented for this Site type.");
  }
  const auto end = std::chrono::steady_clock::now();
  // once at the pass's start, then every 2^14 rows × terms of the rows the calling thread takes
  EXPECT_GE(events.size(), 2u);
  EXPECT_LT(longest_gap(start, end), 0.25) << "over " << std::chrono::duration<double>(end - start).count() << " s";
  for (const CheckEvent& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  for (const int stop_at : {1, 3}) {
    calls = 0;
    throw_at = stop_at;
    events.clear();
    EXPECT_THROW(build(), Interrupted);
    EXPECT_EQ(events.size(), std::size_t(stop_at));
  }
}

TEST_F(InterruptCheck, LongProductsAndTheGeneratorChecksStopAndLeaveNothingDecided) {
  detail::set_interrupt_check(nullptr);
  const H64 H = large_ring();
  VectorViewT<double> x("x", H.dimension()), y("y", H.dimension()), y_again("y_again", H.dimension());
  for (std::size_t i = 0; i < H.dimension(); ++i) x(i) = Kokkos::complex<double>(std::cos(0.1 * i), std::sin(0.3 * i));
  H.apply(x, y);

  detail::set_interrupt_check(&recording_check);
  events.clear();
  H.apply(x, y_again);  // one poll at the start, then one per chunk of rows this thread takes
  EXPECT_GE(events.size(), 1u);
  for (const CheckEvent& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  for (std::size_t i = 0; i < H.dimension(); ++i) ASSERT_EQ(y(i), y_again(i));  // polling changes no bit of H·x

  calls = 0;
  throw_at = 1;
  EXPECT_THROW(H.apply(x, y_again), Interrupted);
  // Stopped inside the Hermiticity test, the first solve decides nothing:
  // the next call runs the checks afresh and admits H.
  for (const int stop_at : {1, 2}) {  // the first and second product H·x of the test
    calls = 0;
    throw_at = stop_at;
    EXPECT_THROW(H.require_generator("lanczos"), Interrupted);
  }
  detail::set_interrupt_check(nullptr);
  EXPECT_NO_THROW(H.require_generator("lanczos"));
  EXPECT_FALSE(H.sector_leak().has_value());
}


// The passes in double of a single-precision H (the energy of a returned
// vector, the shifted norms, the products of the Hermiticity test) answer the
// check on the calling thread every block of rows, and a throwing check
// stops each of them there.
TEST_F(InterruptCheck, PassesInDoubleCheckOftenAndStopThere) {
  detail::set_interrupt_check(nullptr);
  using H32 = fp32::MatrixFreeHamiltonian<Kokkos::OpenMP>;
  const H32 H(std::make_shared<SpinHalfBasis>(22, with_sz0()), std::make_shared<SpinHalfSite>(),
              models::Heisenberg1D(22, 1.0, 1.0, true), Device());
  std::vector<std::complex<float>> x(H.dimension());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = {float(std::cos(0.1 * i)), float(std::sin(0.3 * i))};
  std::vector<Kokkos::complex<double>> y(H.dimension());
  const auto* kx = reinterpret_cast<const Kokkos::complex<float>*>(x.data());
  const std::vector<std::pair<const char*, std::function<void()>>> passes = {
      {"energy", [&] { H.energy_in_double(x.data()); }},
      {"shifted norms", [&] { H.shifted_norms_in_double(x.data(), 0.5); }},
      {"product", [&] { H.apply_in_double(kx, y.data()); }},
  };
  for (const auto& [name, pass] : passes) {
    detail::set_interrupt_check(&recording_check);
    calls = 0;
    throw_at = 0;
    events.clear();
    const auto start = std::chrono::steady_clock::now();
    pass();
    const auto end = std::chrono::steady_clock::now();
    EXPECT_GE(events.size(), 2u) << name;
    for (const CheckEvent& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id()) << name;
    EXPECT_LT(longest_gap(start, end), 0.25) << name;
    calls = 0;
    throw_at = 2;
    EXPECT_THROW(pass(), Interrupted) << name;
    detail::set_interrupt_check(nullptr);
  }
}

}  // namespace
}  // namespace vantrel
