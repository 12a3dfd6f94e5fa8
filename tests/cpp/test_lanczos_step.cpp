// The shared Lanczos step: two steps against dense arithmetic with the
// matrix of H, the Gram–Schmidt sweeps against kept vectors, and the replay
// with a first pass's coefficients, which the two-pass driver relies on to
// regenerate its vectors bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <optional>
#include <random>
#include <vector>

#include "hamiltonian_matrix.hpp"
#include "spin_test_models.hpp"
#include "solvers/lanczos_step.hpp"

namespace vantrel {
namespace {

using View = VectorViewT<double>;
using Host = std::vector<std::complex<double>>;
using detail::KeptVectors;
using detail::LanczosVectors;
using detail::lanczos_step;

constexpr int kSites = 5;  // the full 32-state space of an irregular open chain

Host host(const View& v) { return kernels::view_to_vector(v); }

// A normalised random start in v_curr, v_prev = 0; returns the start.
Host random_start(View& v_curr, View& v_prev, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal;
  Host z(v_curr.extent(0));
  double s = 0;
  for (auto& c : z) {
    c = {normal(rng), normal(rng)};
    s += std::norm(c);
  }
  for (auto& c : z) c /= std::sqrt(s);
  kernels::copy_vector_to_view(z.data(), z.data() + z.size(), v_curr);
  kernels::zero_fill(v_prev);
  return z;
}

// |⟨a|b⟩|
double overlap(const View& a, const View& b) {
  const auto z = kernels::dot(a, b);
  return std::abs(std::complex<double>(z.real(), z.imag()));
}

double distance(const Host& a, const Host& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::norm(a[i] - b[i]);
  return std::sqrt(s);
}

TEST(LanczosStep, TwoStepsMatchDenseArithmetic) {
  const auto H = test::spin_hamiltonian<double>(kSites, test::irregular_spin_chain(kSites));
  const test::Dense M = test::dense_of(H);
  const std::size_t D = H.dimension();
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  const LanczosVectors<View> v{v_prev, v_curr, w};
  Host q_prev(D), q = random_start(v_curr, v_prev, 3);

  std::optional<double> beta_previous;
  for (int j = 0; j < 2; ++j) {
    // dense: r = M q − α q − β_{j−1} q_{j−1},  α = Re q†Mq,  β = ‖r‖
    Host r(D);
    for (std::size_t i = 0; i < D; ++i)
      for (std::size_t k = 0; k < D; ++k) r[i] += M[i][k] * q[k];
    std::complex<double> qMq = 0;
    for (std::size_t i = 0; i < D; ++i) qMq += std::conj(q[i]) * r[i];
    const double alpha = qMq.real();
    for (std::size_t i = 0; i < D; ++i) r[i] -= alpha * q[i] + beta_previous.value_or(0.0) * q_prev[i];
    const double beta = distance(r, Host(D));

    const auto step = lanczos_step(H, v, beta_previous);
    EXPECT_NEAR(step.alpha, alpha, 1e-13) << "step " << j;
    EXPECT_NEAR(step.beta, beta, 1e-13) << "step " << j;
    EXPECT_LT(distance(host(w), r), 1e-13) << "step " << j;

    // advance: v_{j−1} ← v_j, v_j ← r/β
    detail::advance(v, step.beta);
    for (auto& c : r) c /= beta;
    EXPECT_EQ(host(v_prev), q) << "step " << j;  // the handle moved, no arithmetic
    EXPECT_LT(distance(host(v_curr), r), 1e-13) << "step " << j;
    q_prev = q;
    q = host(v_curr);  // the next dense step starts from the step's own v_{j+1}
    beta_previous = step.beta;
  }
}

TEST(LanczosStep, GramSchmidtSweepsLeaveTheResidualOrthogonalToTheKeptVectors) {
  const auto H = test::spin_hamiltonian<double>(kSites, test::irregular_spin_chain(kSites));
  const std::size_t D = H.dimension();
  for (int sweeps : {1, 2}) {
    View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
    const LanczosVectors<View> v{v_prev, v_curr, w};
    random_start(v_curr, v_prev, 7);
    std::vector<View> kept;
    const KeptVectors<View> keep{&kept, "kept"};
    const detail::ReorthogonaliseAgainst<View> reorthogonalise{kept, sweeps};
    keep.keep(v_curr);
    std::optional<double> beta_previous;
    for (int j = 0; j < 12; ++j) {
      const auto step = lanczos_step(H, v, beta_previous, reorthogonalise);
      // β is the norm of the reorthogonalised w, and w has no part along any kept q
      EXPECT_NEAR(step.beta, std::sqrt(kernels::dot(w, w).real()), 1e-15 * step.beta);
      for (const View& q : kept) EXPECT_LT(overlap(q, w), 1e-13 * step.beta) << "step " << j;
      detail::advance(v, step.beta, keep);
      beta_previous = step.beta;
    }
    ASSERT_EQ(kept.size(), 13u);
    for (std::size_t a = 0; a < kept.size(); ++a)  // the kept basis is orthonormal
      for (std::size_t b = 0; b < kept.size(); ++b)
        EXPECT_NEAR(overlap(kept[a], kept[b]), a == b ? 1.0 : 0.0, 1e-13) << a << "," << b;
  }
}

TEST(LanczosStep, ReplayWithTheFirstPassCoefficientsRepeatsItsVectors) {
  const auto H = test::spin_hamiltonian<double>(kSites, test::irregular_spin_chain(kSites));
  const std::size_t D = H.dimension();
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  const LanczosVectors<View> v{v_prev, v_curr, w};
  random_start(v_curr, v_prev, 11);
  std::vector<double> alphas, betas;
  std::vector<View> first;
  const auto end = detail::run_lanczos_steps(H, 8, v, alphas, betas, KeptVectors<View>{&first, "first"});
  EXPECT_EQ(end, detail::LanczosEnd::step_cap);
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(betas.size(), 7u);

  random_start(v_curr, v_prev, 11);
  for (std::size_t k = 0; k + 1 < first.size(); ++k) {
    EXPECT_EQ(host(v_curr), host(first[k])) << "vector " << k;
    std::optional<double> beta_previous;  // β_k of the first pass, from step 2 on
    if (k > 0) beta_previous.emplace(betas[k - 1]);
    lanczos_step(H, v, beta_previous, detail::NoReorthogonalisation{}, std::optional<double>(alphas[k]));
    detail::advance(v, betas[k]);
  }
  EXPECT_EQ(host(v_curr), host(first.back()));
}

}  // namespace
}  // namespace vantrel
