// Finite-temperature Lanczos routines, the parts Python cannot see: record
// defaults, the contents of stored samples, the estimator conventions on
// hand-made samples, the workflow switch and the refused observables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "spin_test_models.hpp"
#include "base/interrupt.hpp"
#include "solvers/lanczos.hpp"
#include "thermo/ftlm.hpp"
#include "thermo/ritz_bounds.hpp"

namespace vantrel {
namespace {

using Ham = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;
using Full = solvers::policy::OnePass_full;
constexpr auto ftlm_sample = fp64::ftlm_sample<Kokkos::OpenMP, Full>;
constexpr auto ftlm_sweep_streamed = fp64::ftlm_sweep_streamed<Kokkos::OpenMP, Full>;
constexpr auto ftlm_sweep = fp64::ftlm_sweep<Kokkos::OpenMP, Full>;
constexpr auto ftlm = fp64::ftlm<Kokkos::OpenMP, Full>;
using fp64::ftlm_evaluate_sweep;

OpSum one_term(double c, const char* op, int site) {
  OpSum ops;
  ops.add_term({c, {{op, site}}});
  return ops;
}

void expect_same(const fp64::FTLMSweepResult& a, const fp64::FTLMSweepResult& b) {
  EXPECT_EQ(a.dimension, b.dimension);
  EXPECT_EQ(a.beta_grid, b.beta_grid);
  EXPECT_EQ(a.partition_functions, b.partition_functions);
  EXPECT_EQ(a.free_energies, b.free_energies);
  EXPECT_EQ(a.internal_energies, b.internal_energies);
  EXPECT_EQ(a.specific_heats, b.specific_heats);
  EXPECT_EQ(a.entropies, b.entropies);
  EXPECT_EQ(a.effective_samples, b.effective_samples);
  EXPECT_EQ(a.observable_expectations, b.observable_expectations);
  EXPECT_EQ(a.observable_errors, b.observable_errors);
}

TEST(FtlmRecords, ValueInitialisedDefaults) {
  EXPECT_TRUE(fp32::ProjectedOperator{}.flag);
  EXPECT_EQ(fp64::FTLMKrylovSample{}.weight, 1.0);
  EXPECT_EQ(static_cast<int>(FTLMWorkflow::StoredSamples), 1);
  const fp64::FTLMSweepResult empty{};
  EXPECT_EQ(empty.dimension, 0u);
  EXPECT_TRUE(empty.beta_grid.empty() && empty.observable_errors.empty());
}

TEST(FtlmSample, SamplesCarryRitzDataAndProjectedObservables) {
  const int L = 4;
  const OpSum ops = test::irregular_spin_chain(L);
  const Ham H = test::spin_hamiltonian<double>(L, ops);
  const Ham Sz = test::spin_hamiltonian<double>(L, one_term(1.0, "Sz", 1));
  const auto samples = ftlm_sample(H, {H, Sz}, 3, 10, 8);
  ASSERT_EQ(samples.size(), 3u);
  for (const auto& s : samples) {
    const std::size_t n = s.ritz_values.size();
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(s.dimension, 16u);
    EXPECT_EQ(s.weight, 1.0);
    EXPECT_TRUE(std::is_sorted(s.ritz_values.begin(), s.ritz_values.end()));
    double s2 = 0;
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(s.first_components[k], s.ritz_vectors[k][0]);
      s2 += s.first_components[k] * s.first_components[k];
    }
    EXPECT_NEAR(s2, 1.0, 1e-12);
    ASSERT_EQ(s.projected_operators.size(), 2u);
    for (const auto& p : s.projected_operators) {
      EXPECT_TRUE(p.label.empty() && p.flag);
      ASSERT_EQ(p.matrix.size(), n * n);
    }
    // H in its own Krylov basis is T: tridiagonal, and q_k^T T q_k = E_k.
    const auto& M = s.projected_operators[0].matrix;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (i > j + 1 || j > i + 1) {
          EXPECT_NEAR(std::abs(M[i * n + j]), 0.0, 1e-9);
        }
    for (std::size_t k = 0; k < n; ++k) {
      std::complex<double> e = 0;
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) e += s.ritz_vectors[k][i] * M[i * n + j] * s.ritz_vectors[k][j];
      EXPECT_NEAR(e.real(), s.ritz_values[k], 1e-9);
    }
  }
  // The same seed gives the same samples; no observables, no projections.
  const auto again = ftlm_sample(H, {}, 3, 10, 8);
  EXPECT_EQ(again[2].ritz_values, samples[2].ritz_values);
  EXPECT_TRUE(again[2].projected_operators.empty());
  EXPECT_NE(ftlm_sample(H, {}, 1, 10, 9)[0].ritz_values, samples[0].ritz_values);
}

TEST(FtlmSample, OneStateSpace) {
  Sector all_up;
  all_up.sz = {2.0};
  const Ham H = test::spin_hamiltonian<double>(4, test::irregular_spin_chain(4), all_up);
  const Ham O = test::spin_hamiltonian<double>(4, one_term(0.7, "Sz", 2), all_up);
  const auto samples = ftlm_sample(H, {O}, 2, 5, 1);
  ASSERT_EQ(samples.size(), 2u);
  for (const auto& s : samples) {
    ASSERT_EQ(s.ritz_values.size(), 1u);
    EXPECT_NEAR(s.ritz_values[0], H.diagonal_host()[0].real(), 1e-14);
    EXPECT_EQ(std::abs(s.first_components[0]), 1.0);
    EXPECT_NEAR(s.projected_operators[0].matrix[0].real(), 0.35, 1e-14);
  }
}

// A sample of one or two Ritz values E with s_k² = p_k and the orthonormal
// Ritz vectors q_0 = (s_0, s_1), q_1 = (s_1, −s_0).
fp64::FTLMKrylovSample hand_sample(std::vector<double> E, std::vector<double> p, std::size_t D,
                                   std::vector<std::vector<std::complex<double>>> matrices = {}) {
  fp64::FTLMKrylovSample s;
  s.dimension = D;
  s.ritz_values = E;
  for (double pk : p) s.first_components.push_back(std::sqrt(pk));
  if (E.size() == 1) s.ritz_vectors = {{1.0}};
  else s.ritz_vectors = {{s.first_components[0], s.first_components[1]}, {s.first_components[1], -s.first_components[0]}};
  for (auto& m : matrices) s.projected_operators.push_back({"", m, true});
  return s;
}

TEST(FtlmEvaluate, ClosedFormsOnHandMadeSamples) {
  // Two samples of D = 10: E = {-1, 1} with weights p and 1-p.
  const std::vector<fp64::FTLMKrylovSample> samples = {hand_sample({-1, 1}, {0.25, 0.75}, 10),
                                                        hand_sample({-1, 1}, {0.5, 0.5}, 10)};
  const std::vector<double> grid = {0.5, 2.0};
  const auto res = ftlm_evaluate_sweep(samples, grid, 0);
  EXPECT_EQ(res.dimension, 10u);
  for (std::size_t b = 0; b < grid.size(); ++b) {
    const double beta = grid[b], x = std::exp(-2 * beta);
    const double z1 = 0.25 + 0.75 * x, z2 = 0.5 + 0.5 * x;  // shifted by E_min = -1
    const double Z = 10 * (z1 + z2) / 2 * std::exp(beta);
    const double pe = (0.75 + 0.5) * x / (z1 + z2);  // weight of E = 1
    const double U = -1 + 2 * pe, C = beta * beta * 4 * pe * (1 - pe);
    EXPECT_NEAR(res.partition_functions[b], Z, 1e-12 * Z);
    EXPECT_NEAR(res.internal_energies[b], U, 1e-13);
    EXPECT_NEAR(res.specific_heats[b], C, 1e-13);
    EXPECT_NEAR(res.free_energies[b], -std::log(Z) / beta, 1e-13);
    EXPECT_NEAR(res.effective_samples[b], (z1 + z2) * (z1 + z2) / (z1 * z1 + z2 * z2), 1e-13);
    EXPECT_NEAR(res.entropies[b], beta * (U + std::log(Z) / beta), 1e-12);
  }
  // Ritz values of H − s with s carried: U and F move by s, in double; C and S do not move at all.
  std::vector<fp64::FTLMKrylovSample> framed = samples;
  for (auto& s : framed) s.energy_shift = 1e6;
  const auto moved = ftlm_evaluate_sweep(framed, grid, 0);
  for (std::size_t b = 0; b < grid.size(); ++b) {
    EXPECT_EQ(moved.specific_heats[b], res.specific_heats[b]);
    EXPECT_EQ(moved.entropies[b], res.entropies[b]);
    EXPECT_NEAR(moved.internal_energies[b], res.internal_energies[b] + 1e6, 1e-9);
    EXPECT_NEAR(moved.free_energies[b], res.free_energies[b] + 1e6, 1e-9);
  }
  // Dimension: given, else the first non-zero sample dimension, else 1.
  EXPECT_EQ(ftlm_evaluate_sweep(samples, grid, 4).dimension, 4u);
  EXPECT_EQ(ftlm_evaluate_sweep({hand_sample({0.5}, {1}, 0)}, {1.0}, 0).dimension, 1u);
  // No sample with a Ritz value, or nothing to evaluate: the empty record.
  EXPECT_EQ(ftlm_evaluate_sweep({fp64::FTLMKrylovSample{}}, grid, 0).dimension, 0u);
  EXPECT_TRUE(ftlm_evaluate_sweep({}, grid, 3).partition_functions.empty());
  EXPECT_TRUE(ftlm_evaluate_sweep(samples, {}, 3).beta_grid.empty());
  // Samples solved in different energy units cannot be combined.
  std::vector<fp64::FTLMKrylovSample> mixed = samples;
  mixed[1].energy_exponent = 20;
  EXPECT_THROW(ftlm_evaluate_sweep(mixed, grid, 0), std::invalid_argument);
  // ... nor samples whose Ritz values are of H − s for different s.
  std::vector<fp64::FTLMKrylovSample> shifted = samples;
  shifted[1].energy_shift = 0.5;
  EXPECT_THROW(ftlm_evaluate_sweep(shifted, grid, 0), std::invalid_argument);
}

TEST(FtlmEvaluate, OverflowNegativeBetaAndObservablesMissingFromSomeSamples) {
  const auto deep = ftlm_evaluate_sweep({hand_sample({-1000, 0}, {0.5, 0.5}, 2)}, {1.0}, 0);
  EXPECT_EQ(deep.partition_functions[0], std::numeric_limits<double>::infinity());
  EXPECT_NEAR(deep.free_energies[0], -1000 - std::log(1.0), 1e-9);  // ln(0.5·2) = 0
  EXPECT_NEAR(deep.internal_energies[0], -1000, 1e-9);

  // Levels 0 and 1 of weight 1 each: Z(β) = 1 + e^{−β}, U = e^{−β}/Z, S = ln Z + βU.
  const auto negative = ftlm_evaluate_sweep({hand_sample({0, 1}, {0.5, 0.5}, 2)}, {-1.0, 1.0}, 0);
  for (std::size_t b = 0; b < 2; ++b) {
    const double beta = negative.beta_grid[b], Z = 1 + std::exp(-beta), U = std::exp(-beta) / Z;
    EXPECT_NEAR(negative.partition_functions[b], Z, 1e-13);
    EXPECT_NEAR(negative.free_energies[b], beta > 0 ? -std::log(Z) / beta : 0.0, 1e-13);  // F is 0 for β ≤ 0
    EXPECT_NEAR(negative.internal_energies[b], U, 1e-13);
    EXPECT_NEAR(negative.entropies[b], std::log(Z) + beta * U, 1e-13);  // the same closed form at either sign
  }
  // Far below zero the weights are taken relative to the highest level: no overflow.
  const auto hot = ftlm_evaluate_sweep({hand_sample({0, 1}, {0.5, 0.5}, 2)}, {-1000.0}, 0);
  EXPECT_NEAR(hot.internal_energies[0], 1.0, 1e-13);
  EXPECT_EQ(hot.free_energies[0], 0.0);
  EXPECT_EQ(hot.specific_heats[0], 0.0);
  EXPECT_EQ(hot.partition_functions[0], std::numeric_limits<double>::infinity());

  // Observable 1 exists only in the first sample; the second still counts in Z.
  const std::vector<std::complex<double>> one = {1, 0, 0, 1}, two = {2, 0, 0, 2};
  const auto mixed = ftlm_evaluate_sweep(
      {hand_sample({0, 0}, {0.5, 0.5}, 4, {one, two}), hand_sample({0, 0}, {0.5, 0.5}, 4, {one})}, {1.0}, 0);
  ASSERT_EQ(mixed.observable_expectations.size(), 2u);
  EXPECT_NEAR(mixed.observable_expectations[0][0].real(), 1.0, 1e-14);
  EXPECT_NEAR(mixed.observable_expectations[1][0].real(), 1.0, 1e-14);  // (2 + 0) / 2
  EXPECT_NEAR(mixed.observable_errors[1][0], 1.0, 1e-14);  // sqrt((1 + 1) / (1·2·1))
}

// One sample that is the exact spectral decomposition: levels E_k of
// degeneracy g_k in a space of D = Σ g_k states, s_k² = g_k/D, so that the
// estimators are the exact thermal sums Z = Σ g_k e^{−βE_k}.
fp64::FTLMKrylovSample exact_spectrum_sample(const std::vector<double>& E, const std::vector<double>& g) {
  double D = 0;
  for (double gk : g) D += gk;
  std::vector<double> p;
  for (double gk : g) p.push_back(gk / D);
  fp64::FTLMKrylovSample s = hand_sample({E[0]}, {p[0]}, static_cast<std::size_t>(D));
  s.ritz_values = E;
  s.first_components.clear();
  for (double pk : p) s.first_components.push_back(std::sqrt(pk));
  s.ritz_vectors.assign(E.size(), std::vector<double>(E.size(), 0.0));  // read only with observables
  return s;
}

TEST(FtlmEvaluate, EntropyIsLnZPlusBetaUAtEveryPointWhateverTheRestOfTheGrid) {
  // levels −2 (3 states), 0 (4 states) and 1 (1 state): D = 8
  const std::vector<double> E = {-2, 0, 1}, g = {3, 4, 1};
  const std::vector<fp64::FTLMKrylovSample> samples = {exact_spectrum_sample(E, g)};
  auto exact_S = [&](double beta) {
    double Z = 0, EZ = 0;
    for (std::size_t k = 0; k < E.size(); ++k) {
      Z += g[k] * std::exp(-beta * E[k]);
      EZ += g[k] * E[k] * std::exp(-beta * E[k]);
    }
    return std::log(Z) + beta * EZ / Z;
  };
  const auto coarse = ftlm_evaluate_sweep(samples, {0.3, 1.0, 3.0}, 0);
  const auto reaching_zero = ftlm_evaluate_sweep(samples, {0.0, 0.3, 1.0, 3.0}, 0);
  const auto alone = ftlm_evaluate_sweep(samples, {3.0}, 0);
  EXPECT_EQ(alone.entropies[0], coarse.entropies[2]);
  EXPECT_EQ(alone.entropies[0], reaching_zero.entropies[3]);
  for (std::size_t b = 0; b < 3; ++b) EXPECT_NEAR(coarse.entropies[b], exact_S(coarse.beta_grid[b]), 1e-13);
  EXPECT_NEAR(reaching_zero.entropies[0], std::log(8.0), 1e-14);  // β = 0: ln D
  // β → ±∞: the logarithm of the degeneracy of the lowest (3) and highest (1) level
  const auto limits = ftlm_evaluate_sweep(samples, {1e-9, 40.0, 1e3, 1e200, -1e3, -1e200}, 0);
  EXPECT_NEAR(limits.entropies[0], std::log(8.0), 1e-8);
  EXPECT_NEAR(limits.entropies[1], exact_S(40.0), 1e-13);
  for (std::size_t b : {2, 3}) EXPECT_NEAR(limits.entropies[b], std::log(3.0), 1e-14);
  for (std::size_t b : {4, 5}) EXPECT_NEAR(limits.entropies[b], 0.0, 1e-14);
  // F stays 0 for β ≤ 0
  EXPECT_EQ(reaching_zero.free_energies[0], 0.0);
  EXPECT_EQ(limits.free_energies[4], 0.0);
}

// Ritz values of one level that differ by rounding (here by ±ulp(1)) count as
// that level: as β grows past 1/ulp the estimates keep both samples' overlap,
// U = F + S/β = E* and C = 0, instead of one sample's rounding. Values further
// apart than 4·m·ε·max|E| stay two levels, at either end of the spectrum.
TEST(FtlmEvaluate, RitzValuesWithinTheirRoundingAreOneLevel) {
  const double ulp = std::numeric_limits<double>::epsilon();  // δ = 4·2·ε·2 here
  const std::vector<fp64::FTLMKrylovSample> samples = {hand_sample({-1 - ulp, 2 - ulp}, {0.25, 0.75}, 10),
                                                        hand_sample({-1 + ulp, 2 + ulp}, {0.5, 0.5}, 10)};
  const std::vector<double> grid = {1e4, 1e16, 1e20, 1e300, -1e4, -1e16, -1e300};
  const auto res = ftlm_evaluate_sweep(samples, grid, 0);
  // the lowest level: overlap (0.25 + 0.5)/2, E* = −1 + (0.25·(−ulp) + 0.5·ulp)/0.75; the highest: (0.75 + 0.5)/2
  const double E_low = -1 + ulp / 3, S_low = std::log(10 * 0.375), S_high = std::log(10 * 0.625);
  for (std::size_t b = 0; b < grid.size(); ++b) {
    const double beta = grid[b], level = beta > 0 ? E_low : 2.0;
    EXPECT_NEAR(res.internal_energies[b], level, 4 * ulp) << "beta = " << beta;
    EXPECT_EQ(res.specific_heats[b], 0.0) << "beta = " << beta;
    EXPECT_NEAR(res.entropies[b], beta > 0 ? S_low : S_high, 1e-14) << "beta = " << beta;
    EXPECT_NEAR(res.free_energies[b], beta > 0 ? E_low - S_low / beta : 0.0, 4 * ulp) << "beta = " << beta;
    EXPECT_NEAR(res.effective_samples[b], beta > 0 ? 0.75 * 0.75 / (0.25 * 0.25 + 0.5 * 0.5) : 1.25 * 1.25 /
                (0.75 * 0.75 + 0.5 * 0.5), 1e-14) << "beta = " << beta;
  }
  // 1e-9 apart: two levels, and at β = 1e12 the upper one has no weight left
  const auto apart = ftlm_evaluate_sweep({hand_sample({-1 - 1e-9, 2}, {0.25, 0.75}, 10),
                                          hand_sample({-1, 2}, {0.5, 0.5}, 10)}, {1e12}, 0);
  EXPECT_NEAR(apart.internal_energies[0], -1 - 1e-9, 4 * ulp);
  EXPECT_NEAR(apart.entropies[0], std::log(10 * 0.125), 1e-12);
}

// The error bounds of the level rule: E_k and s_k bitwise those of the full
// eigensystem, b_k = |β_n·z_k[n−1]| from its last row, for orders 0, 1 and 7.
TEST(FtlmRitzBounds, EndRowsOfTheFullEigensystem) {
  const std::vector<double> alphas = {0.3, -1.2, 0.7, 2.0, -0.4, 0.1, 1.1}, betas = {0.5, 0.9, 0.2, 1.3, 0.6, 0.8};
  EXPECT_TRUE(thermo::ritz_ends(alphas, betas, 0, 0.5).eigenvalues.empty());
  const auto one = thermo::ritz_ends(alphas, betas, 1, -0.5);
  EXPECT_EQ(one.eigenvalues, std::vector<double>{0.3});
  EXPECT_EQ(one.bounds, std::vector<double>{0.5});
  const auto ends = thermo::ritz_ends(alphas, betas, 7, -0.25);
  const auto full = detail::linalg::tridiag_eigensystem_full(alphas, betas, 7);
  ASSERT_EQ(ends.eigenvalues.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(ends.eigenvalues[k], full.eigenvalues[k]);
    EXPECT_EQ(ends.first_components[k], full.eigenvectors[k][0]);
    EXPECT_NEAR(ends.bounds[k], 0.25 * std::abs(full.eigenvectors[k][6]), 1e-15);
  }
}

TEST(FtlmSweep, WorkflowSwitchAndSingleBeta) {
  const int L = 4;
  const Ham H = test::spin_hamiltonian<double>(L, test::irregular_spin_chain(L));
  const std::vector<double> grid = {0.2, 1.0};
  const std::vector<Ham> obs = {H};
  expect_same(ftlm_sweep(H, grid, obs, 4, 8, 2, FTLMWorkflow::Streamed), ftlm_sweep_streamed(H, grid, obs, 4, 8, 2));
  const auto stored = ftlm_evaluate_sweep(ftlm_sample(H, obs, 4, 8, 2), grid, 16);
  for (int w : {1, 7, -1}) expect_same(ftlm_sweep(H, grid, obs, 4, 8, 2, static_cast<FTLMWorkflow>(w)), stored);
  // the same vectors, projections and estimators on both roads: equal bit for bit
  expect_same(ftlm_sweep_streamed(H, grid, obs, 4, 8, 2), stored);

  const auto one = ftlm(H, 0.4, obs, 4, 8, 2);
  const auto point = ftlm_sweep_streamed(H, {0.4}, obs, 4, 8, 2);
  EXPECT_EQ(one.partition_function, point.partition_functions[0]);
  EXPECT_EQ(one.specific_heat, point.specific_heats[0]);
  EXPECT_EQ(one.observable_expectations, std::vector<std::complex<double>>{point.observable_expectations[0][0]});
  EXPECT_EQ(one.observable_errors, std::vector<double>{point.observable_errors[0][0]});
}

TEST(FtlmSweep, LowestRitzValueThatIsNotFiniteGivesZeros) {
  // A Hamiltonian cannot have one (its coefficients are refused), stored samples can.
  OpSum nan_ops;
  nan_ops.add_term({std::numeric_limits<double>::quiet_NaN(), {{"Sz", 0}}});
  EXPECT_THROW(test::spin_hamiltonian<double>(3, nan_ops), std::invalid_argument);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ftlm_evaluate_sweep({hand_sample({nan, 1}, {0.5, 0.5}, 8)}, {1.0}, 0).dimension, 0u);
}

TEST(FtlmObservables, OtherDimensionIsRefusedBeforeSampling) {
  const Ham H = test::spin_hamiltonian<double>(4, test::irregular_spin_chain(4));
  for (int sites : {5, 3}) {
    const std::vector<Ham> obs = {H, test::spin_hamiltonian<double>(sites, test::irregular_spin_chain(sites))};
    const std::string message = "observable 1 has dimension " + std::to_string(1 << sites) +
                                ", but the Hamiltonian has dimension 16";
    auto expect_refused = [&](auto call) {
      try {
        call();
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), message);
      }
    };
    expect_refused([&] { ftlm_sample(H, obs, 2, 4, 1); });
    expect_refused([&] { ftlm_sweep_streamed(H, {1.0}, obs, 2, 4, 1); });
    expect_refused([&] { ftlm(H, 1.0, obs, 2, 4, 1); });
    expect_refused([&] { ftlm_sweep(H, {1.0}, obs, 2, 4, 1, FTLMWorkflow::StoredSamples); });
  }
}

int interrupt_checks = 0;
struct Stop {};
void count_checks() { ++interrupt_checks; }
void stop_at_fifth_check() {
  if (++interrupt_checks == 5) throw Stop();
}

TEST(FtlmInterrupt, OneCheckPerStepAndAThrowingCheckStopsTheSweep) {
  const Ham H = test::spin_hamiltonian<double>(4, test::irregular_spin_chain(4));
  interrupt_checks = 0;
  detail::set_interrupt_check(&count_checks);
  ftlm_sweep_streamed(H, {1.0}, {H}, 2, 6, 1);
  // per sample: 6 recurrence steps, one block of observable columns; one per grid point
  EXPECT_EQ(interrupt_checks, 2 * (6 + 1) + 1);
  interrupt_checks = 0;
  detail::set_interrupt_check(&stop_at_fifth_check);
  EXPECT_THROW(ftlm_sample(H, {H}, 2, 6, 1), Stop);
  detail::set_interrupt_check(nullptr);
  EXPECT_EQ(interrupt_checks, 5);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Samples beyond any address space are refused under the call's name before
// the first step (the refusal's text: tests/cpp/test_memory_request.cpp).
TEST(FtlmMemoryBudget, ImpossibleRequestsFailBeforeAnyWork) {
  // 2^31 samples of 1024 steps: 2^31 · 1024² Ritz-vector entries, beyond any address space
  const Ham H = test::spin_hamiltonian<double>(10, test::irregular_spin_chain(10));
  detail::set_interrupt_check(&count_checks);
  interrupt_checks = 0;
  EXPECT_THROW(ftlm_sample(H, {H}, std::numeric_limits<int>::max(), 1024, 1), std::bad_alloc);
  EXPECT_THROW(ftlm(H, 1.0, {}, std::numeric_limits<int>::max(), 1024, 1), std::bad_alloc);
  try {
    ftlm_sample(H, {H}, std::numeric_limits<int>::max(), 1024, 1);
  } catch (const std::bad_alloc& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ftlm_sample: not enough memory for 2147483647 samples of at most 1024 "
                                          "Lanczos steps in a space of 1024 states with 1 observable: ",
                                          0),
              0u)
        << e.what();
  }
  detail::set_interrupt_check(nullptr);
  EXPECT_EQ(interrupt_checks, 0);  // refused before the first step
}

}  // namespace
}  // namespace vantrel
