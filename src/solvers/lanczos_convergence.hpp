// Convergence tests of the Lanczos ground-state driver, applied after step m
// to the m×m tridiagonal T_m (α_1 … α_m, β_1 … β_{m−1}) with tolerance
// tol·τ, tol relative to H's scale (τ of solvers/recurrence_scale.hpp; = tol
// when that scale is 1), so that the unit of energy does not decide when to
// stop. The first test only records references.
//
//   LowestRitzValueTest   |θ_m − θ_ref| < tol, θ the lowest Ritz value and
//                         θ_ref that of the previous test; with a
//                         RitzResidualRule also r_m ≤ ρ (see there).
//   LowestPairsTest       for each of the n lowest Ritz pairs (θ_i, s_i):
//                         |θ_i − θ_i^ref| ≤ tol or |s_i[m−1]|·β_m ≤ tol (the
//                         residual estimate); a failing test renews the
//                         references.
//   TestSchedule          tests at steps m ≥ check_start that are multiples of
//                         check_interval (≥ 1), and with n wanted pairs only
//                         from m ≥ n on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "linalg/lowest_eigenvalue_bracket.hpp"
#include "linalg/tridiagonal.hpp"

namespace vantrel::solvers::detail_lanczos {

namespace dl = vantrel::detail::linalg;

struct TestSchedule {
  std::int32_t check_start = 1;
  std::int32_t interval = 1;
  std::int32_t n_want = 1;  // 1 for the ground-state test

  bool due(std::int32_t m) const { return m >= check_start && m % interval == 0 && m >= n_want; }
};

// The Ritz residual of the lowest pair (θ, z) of T_m,
//   r_m = ‖H y − θ y‖ = |β_m·z[m−1]|,  y = Q_m z,
// bounded by
//   ρ = max(√tol·max(d_min − θ, 0), tol·τ, 8ε·σ_T),
// d_min the lowest diagonal element of H, τ the tolerance scale and σ_T the
// largest |Ritz value| of T_m. The energy test alone stops on a plateau: at
// strong coupling the Krylov space resolves the low-energy band (width t²/U)
// only slowly on the scale τ = U, and θ rests for several steps on a value
// far above the ground state while r stays at the band's width. The energy
// error of a pair is about r²/gap, and the gap is unknown, so r is compared
// with an energy scale of the low end of the spectrum itself: d_min − θ,
// what the off-diagonal part lowers the ground state below the lowest
// diagonal state (t²/U there, of the order of E0 on ordinary models, where
// the energy test binds first). It is unchanged by a shift of H and scales
// with H. Where it vanishes (the state of d_min is itself the ground state)
// r ≤ tol·τ is asked. 8ε·σ_T is the rounding of the recurrence itself (the
// estimate means nothing below it): it decides in single precision.
template <class Real>
struct RitzResidualRule {
  Real sqrt_tol = 0;         // √tol
  Real lowest_diagonal = 0;  // d_min, in the unit of the run
  Real floor = 0;            // tol·τ

  // ρ for the lowest Ritz value θ and the largest |Ritz value| σ_T
  Real limit(Real theta, Real sigma_t) const {
    const Real rounding = Real(8) * std::numeric_limits<Real>::epsilon() * sigma_t;
    return std::max({sqrt_tol * std::max(lowest_diagonal - theta, Real(0)), floor, rounding});
  }

  // r_m ≤ ρ for the lowest pair of T_m; betas holds β_1 … β_m
  bool met(const std::vector<Real>& alphas, const std::vector<Real>& betas, int m, Real beta_m) const {
    const dl::TridiagEigenvectorRowT<Real> last_row = dl::tridiag_eigenvector_row(alphas, betas, m, m - 1);
    const Real theta = last_row.eigenvalues.front();
    const Real sigma_t = std::max(std::abs(theta), std::abs(last_row.eigenvalues.back()));
    const Real residual = std::abs(beta_m * last_row.components.front());  // r_m = |β_m·z[m−1]|
    return residual <= limit(theta, sigma_t);
  }
};

// d_min = min_i Re D[i], H's lowest diagonal element, one pass over the diagonal.
template <class Hamiltonian>
double lowest_diagonal(const Hamiltonian& H) {
  const auto* d = H.diagonal().data();
  double lowest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < H.dimension(); ++i) lowest = std::min(lowest, double(d[i].real()));
  return lowest;
}

// What two Ritz values of one recurrence may differ by through rounding alone:
//   kRitzRoundingInEps·ε·g,  g = max_i (|α_i| + β_{i−1} + β_i) ≥ ‖T_m‖,
// g the Gershgorin bound of T_m (betas holds β_1 … β_m; β_0 = β_m = 0 here).
// After convergence the lowest Ritz value moves from step to step by a few
// units in the last place of ‖T_m‖ (2–20 in float), so an energy test asked
// for less than that passes only when two values happen to be bitwise equal.
inline constexpr int kRitzRoundingInEps = 16;

template <class Real>
Real ritz_rounding(const std::vector<Real>& alphas, const std::vector<Real>& betas, int m) {
  Real gershgorin = 0;
  for (int i = 0; i < m; ++i) {  // |α_i| + β_{i−1} + β_i
    const Real left = i > 0 ? betas[i - 1] : Real(0);
    const Real right = i + 1 < m ? betas[i] : Real(0);
    gershgorin = std::max(gershgorin, std::abs(alphas[i]) + left + right);
  }
  return Real(kRitzRoundingInEps) * std::numeric_limits<Real>::epsilon() * gershgorin;
}

// θ is the solver's lowest Ritz value (an O(m²) QR iteration at every test),
// but a Sturm-count bracket of it costs O(m) per bisection step: a test whose
// brackets lie tol or more apart cannot pass and only has to remember θ_m, as
// its bracket and order. When a test could pass, θ_m and (if only bracketed)
// θ_ref are computed by the solver from their leading blocks of the
// coefficient lists, which only ever grow, so every decision is the one of the
// plain test. With tol ≤ 0 no test can pass and none is computed.
template <class Real>
class LowestRitzValueTest {
 public:
  explicit LowestRitzValueTest(Real tol, std::optional<RitzResidualRule<Real>> residual = std::nullopt)
      : can_pass_(tol > Real(0)), residual_(residual) {}

  // True when T_m passes with tolerance `tol` (already on the recurrence's
  // scale), floored at the Ritz values' own rounding (ritz_rounding).
  bool passes(const std::vector<Real>& alphas, const std::vector<Real>& betas, Real beta_m, Real tol) {
    if (!can_pass_) return false;
    const int m = static_cast<int>(alphas.size());
    tol = std::max(tol, ritz_rounding(alphas, betas, m));
    const dl::EigenvalueInterval bracket = dl::lowest_eigenvalue_bracket(alphas, betas, m, last_bracket_);
    last_bracket_ = bracket;
    if (!reference_ && reference_bracket_.n == 0) {  // the first test only sets the reference
      reference_bracket_ = bracket;
      return false;
    }
    const dl::EigenvalueInterval ref =
        reference_ ? dl::EigenvalueInterval{double(*reference_), double(*reference_), reference_bracket_.n, true}
                   : reference_bracket_;
    if (!dl::could_be_closer_than(ref, bracket, double(tol))) {  // cannot pass: θ_m becomes the reference
      reference_.reset();
      reference_bracket_ = bracket;
      return false;
    }
    const Real theta_ref =
        reference_ ? *reference_ : dl::tridiag_lowest_eigenvalue(alphas, betas, reference_bracket_.n);
    const Real theta = dl::tridiag_lowest_eigenvalue(alphas, betas, m);
    if (std::abs(theta - theta_ref) < tol && (!residual_ || residual_->met(alphas, betas, m, beta_m))) return true;
    reference_ = theta;
    reference_bracket_ = bracket;
    return false;
  }

 private:
  bool can_pass_;
  std::optional<RitzResidualRule<Real>> residual_;
  std::optional<Real> reference_;  // θ_ref when computed, else known by reference_bracket_ only
  dl::EigenvalueInterval reference_bracket_, last_bracket_;
};

template <class Real>
class LowestPairsTest {
 public:
  explicit LowestPairsTest(std::int32_t n_want) : n_want_(n_want) {}

  bool passes(const std::vector<Real>& alphas, const std::vector<Real>& betas, Real beta_m, Real tol) {
    const int m = static_cast<int>(alphas.size());
    auto eig = dl::tridiag_eigensystem_full(alphas, betas, m);
    auto take_references = [&] { references_.assign(eig.eigenvalues.begin(), eig.eigenvalues.begin() + n_want_); };
    if (references_.empty()) {
      take_references();
      return false;
    }
    for (std::int32_t i = 0; i < n_want_; ++i) {
      // pass: |θ_i − θ_i^ref| ≤ tol, or residual estimate |s_i[m−1]|·β_m ≤ tol
      const bool settled = std::abs(eig.eigenvalues[i] - references_[i]) <= tol;
      if (!settled && !(std::abs(eig.eigenvectors[i][m - 1]) * beta_m <= tol)) {
        take_references();
        return false;
      }
    }
    return true;
  }

 private:
  std::int32_t n_want_;
  std::vector<Real> references_;  // the n_want lowest Ritz values of the previous test
};

}  // namespace vantrel::solvers::detail_lanczos
