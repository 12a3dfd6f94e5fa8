// Convergence tests of the Lanczos ground-state driver, applied after step m
// to the m×m tridiagonal T_m (α_1 … α_m, β_1 … β_{m−1}) with tolerance
// tol·τ, tol relative to H's scale (τ of solvers/recurrence_scale.hpp; = tol
// when that scale is 1), so that the unit of energy does not decide when to
// stop. The first test only records references.
//
//   LowestRitzValueTest   |θ_m − θ_ref| < tol, θ the lowest Ritz value and
//                         θ_ref that of the previous test.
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
#include <cstdint>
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
  explicit LowestRitzValueTest(Real tol) : can_pass_(tol > Real(0)) {}

  // True when T_m passes with tolerance `tol` (already on the recurrence's scale).
  bool passes(const std::vector<Real>& alphas, const std::vector<Real>& betas, Real /*beta_m*/, Real tol) {
    if (!can_pass_) return false;
    const int m = static_cast<int>(alphas.size());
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
    if (std::abs(theta - theta_ref) < tol) return true;
    reference_ = theta;
    reference_bracket_ = bracket;
    return false;
  }

 private:
  bool can_pass_;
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
