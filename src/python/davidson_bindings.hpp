// DavidsonResult<P> and davidson_lowest_<B><P>: the Davidson solver with a
// wrapper that issues a RuntimeWarning when the run stopped at its step limit
// unconverged (naming what to change: max_subspace by the rule
// max(20, 8·n_eig), and in single precision a tol float can reach), when a
// converged run's tol cannot tell its highest level from the next, and when
// n_eig ≤ 0 asks for nothing (a negative count as zero). Neither count is
// refused: a max_subspace below 2·(n_eig + 1), zero and negative included,
// acts as 2·(n_eig + 1) (solvers/davidson_pairs.hpp). The record moves into a
// Python instance that shows the eigenvalues and eigenvectors.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "python/define_solver.hpp"
#include "python/docs_results.hpp"
#include "python/docs_solvers.hpp"
#include "python/solver_feedback.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "solvers/davidson.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

template <class Real>
void bind_davidson_result(nb::module_& m, const std::string& name) {
  nb::class_<DavidsonResultT<Real>>(m, name.c_str(), doc::davidson_result)
      .def_rw("eigenvalues", &DavidsonResultT<Real>::eigenvalues, doc::davidson_eigenvalues)
      .def_rw("eigenvectors", &DavidsonResultT<Real>::eigenvectors, doc::davidson_eigenvectors);
}

// Below this tol single precision's residuals stop short of it.
inline constexpr double kDavidsonSingleTol = 1e-4;

// How far the diagonal's half-range about its centre s may exceed H's move
// scale σ_m before single precision's rounding of (H − s)·v, about
// 2^−24·max|D − s|, is set by energies no move connects (a spin in a field
// beside a ring): no subspace and no float tol then removes it.
inline constexpr double kSpreadBeyondMoves = 64;

// What to change after an unconverged run: a max_subspace below the rule
// max(20, 8·n_eig) (n_eig capped at the dimension), else a larger one; and a
// tol that single precision can reach. In single precision with a diagonal
// spread far beyond the moves, only double precision helps: a larger space
// converged no better there (a spin in a field h = 1e3 beside a ring: 60
// vectors did not converge where 20 did).
template <class Real, class ExecSpace>
std::string davidson_remedy(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int n_eig, int max_subspace, Real tol) {
  if constexpr (std::is_same_v<Real, float>) {
    const double half_range = detail::diagonal_range(H).half_width();
    if (half_range > kSpreadBeyondMoves * H.move_scale()) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "single precision rounds the products with H by about %.3g (2^-24 x %.4g, the half-range of "
                    "H's diagonal about its centre, which is more than %g times its move scale %.3g and which no "
                    "max_subspace or shift removes); davidson_lowest_%s_FP64 reaches tol",
                    std::ldexp(half_range, -24), half_range, kSpreadBeyondMoves, H.move_scale(),
                    detail::backend_tag<ExecSpace>().c_str());
      return text;
    }
  }
  const long long wanted = std::min<long long>(n_eig, static_cast<long long>(H.dimension()));
  const long long rule = std::max<long long>(20, 8 * wanted);
  std::string remedy = max_subspace < rule
                           ? "raise max_subspace to max(20, 8 x n_eig) = " + std::to_string(rule)
                           : "raise max_subspace above " + std::to_string(max_subspace);
  if (std::is_same_v<Real, float> && tol < static_cast<Real>(kDavidsonSingleTol))  // 1e-4 as float passes
    remedy += ", or pass tol=1e-4: single precision does not reach a smaller one";
  return remedy;
}

// The warning of a converged run whose tol cannot tell its highest level
// from the next one it saw: the guard's Ritz value θ_g lies apart from the
// highest returned level λ (beyond that pair's residual ρ, so not a partner
// of its level), yet the eigenvalue its residual ρ_g brackets may lie below λ:
//   θ_g − λ > max(ρ, 32ε·max(|λ|, τ))  and  θ_g − ρ_g < λ.
// A guard within 32ε·max(|λ|, τ) of λ is λ's own degenerate partner, split
// only by rounding (two charge-density-wave states of a fermion ring 1.3e-15
// apart in double): an exactly degenerate level is not a skipped one.
// The guard settles, and the run's last check passes, within tol·τ (README,
// Solvers); when tol·τ exceeds the spacing of the low levels, a level below
// λ can then be missing and λ be the next level in its place. Empty
// otherwise (and for a run without a guard).
template <class Real>
std::string close_levels_warning(const std::string& name, const DavidsonResultT<Real>& result, double tau,
                                 double tol) {
  if (result.eigenvalues.empty() || result.residuals.size() != result.eigenvalues.size()) return {};
  const double top = result.eigenvalues.back(), rho = result.residuals.back();
  const double guard = result.guard_value, guard_rho = result.guard_residual;
  const double partner = 32 * std::numeric_limits<Real>::epsilon() * std::max(std::abs(top), tau);
  if (!(guard - top > std::max(rho, partner) && guard - guard_rho < top)) return {};  // false for NaN (no guard)
  char text[640];
  std::snprintf(text, sizeof text,
                ": the levels returned may not be the lowest: the next level the run saw, at %.10g (residual "
                "%.3g), may lie as low as %.10g, below eigenvalue %zu (%.10g), and tol x sigma_m = %.3g (tol=%.3g, "
                "sigma_m = %.3g, the move scale of H) cannot tell these levels apart; pass tol below %.3g (their "
                "spacing / sigma_m), to the _FP64 function where single precision does not reach it",
                guard, guard_rho, guard - guard_rho, result.eigenvalues.size() - 1, top, result.residual_bound, tol,
                tau, (guard - top) / tau);
  return name + text;
}

template <class Real, class ExecSpace>
DavidsonResultT<Real> davidson_lowest_checked(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                              int n_eig, int max_subspace, Real tol) {
  // n_eig ≤ 0 wants nothing (empty lists, one step, converged, and a warning
  // naming the count); a max_subspace below 2·(n_eig + 1), zero and negative
  // included, acts as 2·(n_eig + 1) (solvers/davidson_pairs.hpp)
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  DavidsonResultT<Real> result = detail::davidson_lowest<Real, ExecSpace>(H, n_eig, max_subspace, tol);
  if (warn_if_count_not_positive(name, *H.basis(), "n_eig", n_eig)) return result;
  if (!result.converged && H.dimension() > 0)
    warn_not_converged(name, result.iterations, tol, "each returned eigenpair is",
                       davidson_remedy(H, n_eig, max_subspace, tol));
  if (result.converged) {
    const double tau = H.move_scale() > 0 ? H.move_scale() : 1.0;  // τ of solvers/recurrence_scale.hpp
    const std::string close = close_levels_warning(name, result, tau, double(tol));
    if (!close.empty()) warn(close);
  }
  return result;
}

template <class Real, class ExecSpace>
void bind_davidson_lowest(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &davidson_lowest_checked<Real, ExecSpace>, doc::davidson_lowest, "H"_a, "n_eig"_a = 1,
             "max_subspace"_a = 20, "tol"_a = 1e-08);
}

}  // namespace vantrel::bindings
