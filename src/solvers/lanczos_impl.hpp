// Definition of the Lanczos driver; included only by the files that
// instantiate it (one per precision).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "linalg/lowest_eigenvalue_bracket.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/interrupt.hpp"
#include "solvers/lanczos.hpp"
#include "solvers/lanczos_step.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::solvers {

namespace detail_lanczos {

// Reserves room for the steps a run can take, min(max_iter, dim); a negative
// cap is passed on with its sign widened so that it fails as before, with
// std::length_error "vector::reserve".
template <class List>
void reserve_steps(List& list, std::int32_t max_iter, std::size_t dim) {
  if (max_iter < 0)
    list.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(max_iter)));
  else
    list.reserve(std::min<std::size_t>(static_cast<std::size_t>(max_iter), dim));
}

// Start vector: the given one, or entries (2b − 1) + i(2a − 1) with a, b
// uniform in [0, 1) drawn in the order a, b, entry by entry, from
// std::mt19937_64 seeded with `seed` (default 123456789).
template <class Real>
void fill_start_vector(const LanczosConfigT<Real>& cfg, VectorViewT<Real>& v) {
  using C = Kokkos::complex<Real>;
  if (!cfg.initial_vector.empty()) {
    kernels::copy_vector_to_view(cfg.initial_vector.data(), cfg.initial_vector.data() + cfg.initial_vector.size(), v);
    return;
  }
  constexpr int bits = std::numeric_limits<Real>::digits;
  std::mt19937_64 engine(cfg.seed.value_or(kDefaultLanczosSeed));
  C* p = v.data();
  for (std::size_t i = 0; i < v.extent(0); ++i) {
    const Real a = std::generate_canonical<Real, bits>(engine);
    const Real b = std::generate_canonical<Real, bits>(engine);
    p[i] = C(Real(2) * b - Real(1), Real(2) * a - Real(1));
  }
}

}  // namespace detail_lanczos

template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg) {
  using C = Kokkos::complex<Real>;
  using View = VectorViewT<Real>;
  namespace dl = vantrel::detail::linalg;
  constexpr bool kFull = std::is_same_v<Policy, policy::OnePass_full>;
  constexpr bool kTwoPass = std::is_same_v<Policy, policy::TwoPass>;
  constexpr bool kDKGS = std::is_same_v<Policy, policy::OnePass_DKGS>;
  constexpr bool kKeepsVectors = kFull || kDKGS;
  const Real four_eps = Real(4) * std::numeric_limits<Real>::epsilon();

  LanczosResultT<Real> result;
  const std::size_t dim = H.dimension();
  if (dim == 0) return result;
  const std::int32_t dim32 = static_cast<std::int32_t>(dim);

  // Wanted pairs: ground state only, or n_eig ∈ [1, dim] for DKGS.
  std::int32_t n_want = 1;
  if constexpr (kDKGS) {
    n_want = std::min(std::max<std::int32_t>(cfg.n_eig, 1), dim32);
  } else if (cfg.n_eig > 1) {
    throw std::invalid_argument(
        "Selected Lanczos policy only supports ground-state calculations (n_eig = 1). Use policy::OnePass_DKGS for "
        "an arbitrary number of low energy states.");
  }

  if (std::isnan(cfg.tol)) throw std::invalid_argument("tol must be a number, not NaN");

  View v_prev("v_prev", dim), v_curr("v_curr", dim), w("w", dim);
  std::vector<View> kept;  // q_1 … q_m
  if constexpr (kKeepsVectors) detail_lanczos::reserve_steps(kept, cfg.max_iter, dim);

  // q_1 = v / ‖v‖
  if (!cfg.initial_vector.empty() && cfg.initial_vector.size() != dim)
    throw std::invalid_argument("initial_vector size (" + std::to_string(cfg.initial_vector.size()) +
                                ") does not match Hamiltonian dimension (" + std::to_string(dim) + ")");
  detail_lanczos::fill_start_vector(cfg, v_curr);
  if (!cfg.initial_vector.empty() && std::sqrt(kernels::dot(v_curr, v_curr).real()) < four_eps)
    throw std::invalid_argument("initial_vector has zero norm");
  kernels::normalize(v_curr);
  kernels::zero_fill(v_prev);

  std::vector<Real> alphas, betas;
  detail_lanczos::reserve_steps(alphas, cfg.max_iter, dim);
  detail_lanczos::reserve_steps(betas, cfg.max_iter, dim);

  // Breakdown: β_j below the caller's breakdown_tol when one is given (> 0),
  // else below 4ε on the scale of the coefficients met so far (RecurrenceScale).
  vantrel::detail::RecurrenceScale<Real> scale;
  auto breaks_down = [&](Real alpha, Real beta) {
    const bool relative = scale.breaks_down(alpha, beta);
    return cfg.breakdown_tol > Real(0) ? beta < cfg.breakdown_tol : relative;
  };
  const std::int32_t step_bound = std::min(cfg.max_iter, dim32);
  const std::int32_t interval = std::max<std::int32_t>(cfg.check_interval, 1);
  std::int32_t j = 0;
  bool converged = false;
  std::optional<Real> reference;   // lowest Ritz value of the previous test
  std::vector<Real> references;    // DKGS: the n_want lowest of the previous test
  // Ground-state test |θ_m − θ_ref| < tol. θ is the solver's lowest Ritz value
  // (an O(m²) QR iteration at every test), but a Sturm-count bracket of it
  // costs O(m) per bisection step: a test whose brackets lie tol or more
  // apart cannot pass and only has to remember θ_m, as its bracket and order.
  // When a test could pass, θ_m and (if only bracketed) θ_ref are computed by
  // the solver from their leading blocks of the coefficient lists, which only
  // ever grow, so every decision is the one of the plain test. With tol ≤ 0
  // no test can pass and none is computed; a NaN tol is refused.
  dl::EigenvalueInterval reference_bracket, last_bracket;
  const bool tests_can_pass = cfg.tol > Real(0);

  // Convergence test at step m = j. Returns true when the run ends. The
  // tolerance is tol on the recurrence's scale, tol·ρ(σ) (= tol for couplings
  // of order one), so that the unit of energy does not decide when to stop.
  auto converged_by_test = [&](Real beta_j) {
    const int m = static_cast<int>(alphas.size());
    const Real tol = cfg.tol * scale.unit();
    if constexpr (kDKGS) {
      auto eig = dl::tridiag_eigensystem_full(alphas, betas, m);
      auto take_references = [&] { references.assign(eig.eigenvalues.begin(), eig.eigenvalues.begin() + n_want); };
      if (references.empty()) { take_references(); return false; }
      for (std::int32_t i = 0; i < n_want; ++i) {
        // pass: |θ_i − θ_i^prev| ≤ tol, or residual estimate |s_i[m−1]|·β_j ≤ tol
        const bool settled = std::abs(eig.eigenvalues[i] - references[i]) <= tol;
        if (!settled && !(std::abs(eig.eigenvectors[i][m - 1]) * beta_j <= tol)) {
          take_references();
          return false;
        }
      }
      return true;
    } else {
      if (!tests_can_pass) return false;
      const dl::EigenvalueInterval bracket = dl::lowest_eigenvalue_bracket(alphas, betas, m, last_bracket);
      last_bracket = bracket;
      if (!reference && reference_bracket.n == 0) {  // the first test only sets the reference
        reference_bracket = bracket;
        return false;
      }
      const dl::EigenvalueInterval ref =
          reference ? dl::EigenvalueInterval{double(*reference), double(*reference), reference_bracket.n, true}
                    : reference_bracket;
      if (!dl::could_be_closer_than(ref, bracket, double(tol))) {  // cannot pass: θ_m becomes the reference
        reference.reset();
        reference_bracket = bracket;
        return false;
      }
      const Real theta_ref = reference ? *reference : dl::tridiag_lowest_eigenvalue(alphas, betas, reference_bracket.n);
      const Real theta = dl::tridiag_lowest_eigenvalue(alphas, betas, m);
      if (std::abs(theta - theta_ref) < tol) return true;
      reference = theta;
      reference_bracket = bracket;
      return false;
    }
  };

  if (step_bound > 0) {
    for (j = 1;; ++j) {
      vantrel::detail::check_interrupt();  // a pending Ctrl-C stops the run here
      if constexpr (kKeepsVectors) {
        View q("basis_v", dim);
        Kokkos::deep_copy(q, v_curr);
        kept.push_back(q);
      }
      // w = H q_j − α_j q_j − β_{j−1} q_{j−1}, α_j = Re⟨q_j|H q_j⟩
      const Real alpha = vantrel::detail::lanczos_three_term(H, v_curr, v_prev, j > 1,
                                                             j > 1 ? betas.back() : Real(0), w);
      alphas.push_back(alpha);
      if constexpr (kDKGS) {
        for (int sweep = 0; sweep < 2; ++sweep)              // w −= q_b ⟨q_b|w⟩, twice over all kept q_b
          for (const View& b : kept) kernels::axpy(-kernels::dot(b, w), b, w);
      }
      const Real beta = std::sqrt(kernels::dot(w, w).real());  // β_j = ‖w‖
      if (breaks_down(alpha, beta)) { converged = true; break; }
      if (j == dim32) { converged = true; break; }
      if (j == step_bound) { converged = false; break; }
      betas.push_back(beta);
      // q_{j−1} ← q_j, q_j ← w / β_j (handles rotate; w is overwritten next step)
      std::swap(v_prev, v_curr);
      std::swap(v_curr, w);
      kernels::scal(C(Real(1) / beta, 0), v_curr);
      if (j >= cfg.check_start && j % interval == 0 && (!kDKGS || j >= n_want) && converged_by_test(beta)) {
        converged = true;
        break;
      }
    }
  }

  // Finish: Ritz values of the final m×m matrix.
  const int m = static_cast<int>(alphas.size());
  auto eig = dl::tridiag_eigensystem_full(alphas, betas, m);
  result.iterations = j;
  result.converged = converged;
  const std::size_t n_values = std::min<std::size_t>(kDKGS ? n_want : 1, eig.eigenvalues.size());
  result.eigenvalues.assign(eig.eigenvalues.begin(), eig.eigenvalues.begin() + n_values);
  result.E0 = result.eigenvalues.empty() ? Real(0) : result.eigenvalues[0];

  // Ritz vector Σ_k s[k]·q_{k+1} of eigenvector s, from the kept q's.
  auto ritz_from_kept = [&](const std::vector<Real>& s) {
    View ritz("ritz", dim);
    kernels::zero_fill(ritz);
    for (int k = 0; k < m; ++k) kernels::axpy(C(s[k], 0), kept[k], ritz);
    kernels::normalize(ritz);
    return kernels::view_to_vector(ritz);
  };

  if (cfg.compute_vectors) {
    if constexpr (kFull) {
      result.psi0 = ritz_from_kept(m > 0 ? eig.eigenvectors[0] : std::vector<Real>{});
      result.eigenvectors.push_back(result.psi0);
    } else if constexpr (kDKGS) {
      for (std::size_t i = 0; i < n_values; ++i) result.eigenvectors.push_back(ritz_from_kept(eig.eigenvectors[i]));
      if (!result.eigenvectors.empty()) result.psi0 = result.eigenvectors[0];
    } else if constexpr (kTwoPass) {
      // Second pass: regenerate q_1 … q_m from the stored α, β and add s[k]·q_{k+1}.
      View ritz("ritz", dim);
      kernels::zero_fill(ritz);
      detail_lanczos::fill_start_vector(cfg, v_curr);
      kernels::normalize(v_curr);
      kernels::zero_fill(v_prev);
      for (int k = 0; k < m; ++k) {
        kernels::axpy(C(eig.eigenvectors[0][k], 0), v_curr, ritz);
        if (k == m - 1) break;
        vantrel::detail::check_interrupt();
        H.apply(v_curr, w);
        kernels::axpy(C(-alphas[k], 0), v_curr, w);
        if (k >= 1) kernels::axpy(C(-betas[k - 1], 0), v_prev, w);
        std::swap(v_prev, v_curr);
        std::swap(v_curr, w);
        kernels::scal(C(Real(1) / betas[k], 0), v_curr);
      }
      kernels::normalize(ritz);
      result.psi0 = kernels::view_to_vector(ritz);
      result.eigenvectors.push_back(result.psi0);
    }
  }
  result.alphas = std::move(alphas);
  result.betas = std::move(betas);
  return result;
}

}  // namespace vantrel::solvers

// Instantiates the driver for one precision, both back-ends, all policies.
#define VANTREL_INSTANTIATE_LANCZOS(R)                                                                  \
  VANTREL_INSTANTIATE_LANCZOS_SPACE(R, Kokkos::Serial)                                                 \
  VANTREL_INSTANTIATE_LANCZOS_SPACE(R, Kokkos::OpenMP)
#define VANTREL_INSTANTIATE_LANCZOS_SPACE(R, E)                                                        \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass, E, R)                                               \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass_full, E, R)                                          \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::TwoPass, E, R)                                               \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass_DKGS, E, R)
#define VANTREL_INSTANTIATE_LANCZOS_ONE(P, E, R)                                                       \
  template LanczosResultT<R> lanczos<P, E, R>(const MatrixFreeHamiltonianT<R, E>&, const LanczosConfigT<R>&);
