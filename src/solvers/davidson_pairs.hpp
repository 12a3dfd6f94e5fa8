// Ritz pairs of one Davidson step and what is done with them:
//   G s_p = θ_p s_p,  x_p = Σ_i s_p[i]·V_i,  H x_p = Σ_i s_p[i]·HV_i,
//   r_p = H x_p − θ_p x_p,  t_p[i] = r_p[i] / (D[i] − θ_p)  when ‖r_p‖ exceeds its bound.
// Pairs p < k are wanted; pair k, the lowest unwanted one, is carried as a
// guard when the start block holds a random vector: it is kept at restarts
// and expanded like a wanted pair, so that the random content of the space is
// followed to the lowest states it holds. A unit start vector can be an exact
// eigenvector of a higher level, converged at once; the run therefore ends
// only when the guard has settled too or its correction adds no direction to
// the space, and any lower state the guard uncovers becomes a wanted pair.
// For a diagonal H the guard's correction is its own Ritz vector and adds no
// direction.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "solvers/davidson.hpp"
#include "solvers/davidson_block.hpp"
#include "solvers/davidson_residual_pass.hpp"
#include "solvers/davidson_space.hpp"
#include "solvers/hermitian_jacobi.hpp"
#include "solvers/rayleigh_quotient.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail::davidson {

// The Ritz pairs of the projected matrix, in double in both precisions.
using Ritz = HermitianEigensystemT<double>;

// "Twice is enough": a second Gram–Schmidt pass is run when the first left
// less than this fraction of the norm, i.e. when cancellation has made the
// result unreliable as an orthogonal direction.
inline constexpr double kReorthogonaliseBelow = 0.7;

// How many pairs a run wants and carries, and the cap M on |V|. Every count
// of states is 64-bit: a basis of 2^31 states or more wants min(n_eig, dim)
// pairs like any other.
struct PairCounts {
  std::int64_t wanted;   // k = min(n_eig, dim); k ≤ 0 wants nothing
  std::int64_t carried;  // b = k + 1 with the guard, else max(k, 0)
  std::int64_t cap;      // M
};

// k = min(n_eig, dim), compared in 64 bits (dim is never narrowed).
inline std::int64_t wanted_count(int n_eig, std::size_t dim) {
  return static_cast<std::uint64_t>(std::max(n_eig, 0)) < dim ? std::int64_t(n_eig)
                                                               : static_cast<std::int64_t>(dim);
}

// k, b and M from the size of the start block: there is a guard when the
// block holds more than the k unit vectors. M = max(max_subspace, 2k), and
// with the guard max(max_subspace, 2b) + 1, one more slot for the guard: a
// restart keeps b Ritz vectors and a step adds at most b corrections, so a
// max_subspace below 2b acts as 2b itself.
inline PairCounts pair_counts(std::int64_t k, std::size_t start_vectors, int max_subspace) {
  const bool guarded = start_vectors > static_cast<std::size_t>(std::max<std::int64_t>(k, 0));
  const std::int64_t b = guarded ? k + 1 : std::max<std::int64_t>(k, 0);
  const std::int64_t M = guarded ? std::max<std::int64_t>(max_subspace, 2 * b) + 1
                                 : std::max<std::int64_t>(max_subspace, 2 * k);
  return {k, b, M};
}

// Residual bound of the guard pair: √tol (tol itself when that is larger, or
// when tol ≤ 0). The guard has to show that the random content of the space
// has been followed to an eigenvector, not to pin it down to tol: with ρ ≤ √tol
// its Ritz value is already within about tol of an eigenvalue.
template <class Real>
Real guard_tolerance(Real tol) {
  return tol > Real(0) ? std::max(tol, std::sqrt(tol)) : tol;
}

// Bounds of a run relative to H's scale, τ of recurrence_scale.hpp (on H_u =
// 2^−k·H its own τ_u = 2^−k·τ: the bounds H itself has, in H_u's unit):
//   wanted pairs ‖r_p‖ ≤ tol·τ,  guard ‖r_k‖ ≤ guard_tolerance(tol)·τ,
//   preconditioner denominators |d| ≥ f·τ.
// τ is proportional to H, so H and c·H take the same steps (the unit of
// energy decides nothing), and τ = 1 reads tol as given.
template <class Real>
struct StepBounds {
  Real wanted, guard, floor;
};
template <class Real>
StepBounds<Real> step_bounds(Real tol, Real tau) {
  return {tol * tau, guard_tolerance(tol) * tau, norm_floor<Real>() * tau};
}

// Diagonal preconditioner:
//   t[i] = r[i] / d,   d = D[i] − θ  (complex: (Re D[i] − θ) + i·Im D[i]),
// with d replaced by ±f (the sign of Re d, + for 0) when |d| < f, so that a
// diagonal entry at or near θ cannot produce an unbounded correction. The
// element rule `preconditioned` is in davidson_residual_pass.hpp.
template <class Real>
void precondition(const View<Real>& diag, Real theta, Real f, const View<Real>& t, const View<Real>& r) {
  Kokkos::OpenMP space;
  Kokkos::parallel_for(
      "davidson_precond", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(space, 0, diag.extent(0)),
      [diag, theta, f, t, r](Index i) { t(i) = preconditioned(r(i), diag(i), theta, f); });
}

// Rows p < count of the Ritz coefficients s_p[i] as kernel scalars.
template <class Real>
Coefficients<Real> ritz_rows(const Ritz& ritz, std::int64_t count) {
  Coefficients<Real> rows(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  for (std::size_t p = 0; p < rows.size(); ++p)
    for (const std::complex<double>& s : ritz.eigenvectors[p]) rows[p].push_back(Scalar<Real>(Real(s.real()), Real(s.imag())));
  return rows;
}

// Rows p < count of the residual coefficients: terms (HV_0, V_0, HV_1, V_1, …)
// with s_p[i] and −θ_p·s_p[i] (the product in double), so that
//   r_p = Σ_i s_p[i]·HV_i + (−θ_p·s_p[i])·V_i = H x_p − θ_p x_p.
template <class Real>
Coefficients<Real> residual_rows(const Ritz& ritz, std::int64_t count) {
  Coefficients<Real> rows(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  for (std::size_t p = 0; p < rows.size(); ++p) {
    const double theta = ritz.eigenvalues[p];
    for (const std::complex<double>& s : ritz.eigenvectors[p]) {
      rows[p].push_back(Scalar<Real>(Real(s.real()), Real(s.imag())));
      rows[p].push_back(Scalar<Real>(Real(-theta * s.real()), Real(-theta * s.imag())));
    }
  }
  return rows;
}

// The terms of residual_rows: HV_0, V_0, HV_1, V_1, …
template <class Real, class ExecSpace>
std::vector<const View<Real>*> residual_terms(const SearchSpace<Real, ExecSpace>& space) {
  std::vector<const View<Real>*> terms;
  for (std::size_t i = 0; i < space.size(); ++i) {
    terms.push_back(&space.HV[i]);
    terms.push_back(&space.V[i]);
  }
  return terms;
}

// The guard (pair k) has settled when ρ_k is within its bound and H's
// eigenvalue within ρ_k of θ_k (one lies in [θ_k − ρ_k, θ_k + ρ_k]) cannot
// lie below the highest wanted level by more than the wanted bound,
//   θ_k − ρ_k ≥ θ_{k−1} − tol·τ,
// or when ρ_k is within the wanted bound itself. With a loose tol the guard
// bound √tol·τ can exceed the spacing of the levels; the guard, which
// follows the random content of the space, is then refined until it shows
// whether that content holds a level below the wanted ones.
template <class Real>
bool guard_settled(const Ritz& ritz, std::int64_t k, Real rho, const StepBounds<Real>& bounds) {
  if (!(rho <= bounds.guard)) return false;
  if (rho <= bounds.wanted || k == 0) return true;
  const std::size_t g = std::size_t(k);
  return ritz.eigenvalues[g] - double(rho) >= ritz.eigenvalues[g - 1] - double(bounds.wanted);
}

// The corrections of one step and the state of its pairs. The residual pass
// forms t_p for every carried pair; the expansion then takes those of the
// pairs above their bound (take_unsettled) or, to check an answer, those of
// every wanted pair (davidson_check.hpp).
template <class Real>
struct Corrections {
  Space<Real> t;                 // t_p of every carried p, then of the pairs taken, ascending p
  Projections projections;       // C = Vᴴ·t, HVt = HVᴴ·t on the current space, tᴴt, of the pairs taken
  ResidualSums sums;             // ρ_p², C, HVt and tᴴt of the pass, over every carried p
  std::vector<bool> settled;     // ρ_p ≤ its bound, p < b
  bool sums_current = true;      // `sums` still describe `t` (the guard test changes t_k)
  bool wanted_converged = true;  // ‖r_p‖ ≤ bound for every p < k
  bool guard_settled = true;     // ‖r_k‖ ≤ guard bound, or no guard carried
};

// r_p = Σ_i s_p[i]·HV_i + (−θ_p·s_p[i])·V_i for every carried p, ρ_p = ‖r_p‖,
// the corrections t_p = precondition(r_p) and their projections on V and HV,
// and the restart block when one is due, all in one pass over the space
// (davidson_residual_pass.hpp). A pair with ρ_p within its bound is settled.
template <class Real, class ExecSpace>
Corrections<Real> residuals_and_corrections(SearchSpace<Real, ExecSpace>& space, const Ritz& ritz,
                                            const View<Real>& diag, const PairCounts& pairs,
                                            const StepBounds<Real>& bounds, RestartBlock<Real>& restart) {
  const std::int64_t k = pairs.wanted, b = pairs.carried;
  Corrections<Real> out;
  for (std::int64_t p = 0; p < b; ++p) out.t.push_back(space.pool.take("r"));
  out.sums = residual_pass(space.V, space.HV, residual_rows<Real>(ritz, b), ritz.eigenvalues, diag, bounds.floor,
                           out.t, restart);
  for (std::int64_t p = 0; p < b; ++p) {
    const Real rho = Real(std::sqrt(std::max(out.sums.rho2[p], 0.0)));  // ρ_p = ‖r_p‖
    const bool settled = p < k ? !(rho > bounds.wanted) : guard_settled(ritz, k, rho, bounds);
    out.settled.push_back(settled);
    if (p == k) out.guard_settled = settled;
    if (!settled && p < k) out.wanted_converged = false;
  }
  return out;
}

// The corrections t_p of the pairs `taken` (ascending) are kept, the others
// return to the pool; C, HVt and tᴴt are the columns of the pass's sums for
// them, while those describe the t_p.
template <class Real>
void take_corrections(VectorPool<Real>& pool, Corrections<Real>& corrections, const std::vector<std::size_t>& taken) {
  const std::size_t b = corrections.t.size(), m = b == 0 ? 0 : corrections.sums.C.size() / b, n = taken.size();
  Space<Real> t;
  for (std::size_t q = 0, p = 0; p < b; ++p) {
    if (q < n && taken[q] == p) {
      t.push_back(std::move(corrections.t[p]));
      ++q;
    } else {
      pool.give(std::move(corrections.t[p]));
    }
  }
  corrections.t = std::move(t);
  Projections& known = corrections.projections;
  known = {};
  if (!corrections.sums_current) return;  // taken again by the expansion
  const ResidualSums& sums = corrections.sums;
  known.tracked = true;
  known.C.resize(m * n);
  known.HVt.resize(m * n);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t q = 0; q < n; ++q) {
      known.C[i * n + q] = sums.C[i * b + taken[q]];
      known.HVt[i * n + q] = sums.HVt[i * b + taken[q]];
    }
  known.gram.resize(n * n);
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = 0; q < n; ++q) known.gram[p * n + q] = sums.gram[taken[p] * b + taken[q]];
}

// The corrections of the pairs above their bound, for the next expansion.
template <class Real>
void take_unsettled(VectorPool<Real>& pool, Corrections<Real>& corrections) {
  std::vector<std::size_t> taken;
  for (std::size_t p = 0; p < corrections.settled.size(); ++p)
    if (!corrections.settled[p]) taken.push_back(p);
  take_corrections(pool, corrections, taken);
}

// With the wanted pairs converged and the guard not, the guard's correction
// t_k is orthogonalised against the whole space,
// t_k ← t_k − Σ_b b⟨b|t_k⟩ (once more when that cancelled most of it), and
// the guard is exhausted when ‖t_k‖ ≤ f, i.e. it has no direction outside V.
// The space after a restart lies within V, so the expansion that follows only
// repeats this work on a vector already ⟂ V.
template <class Real>
bool guard_exhausted(const Space<Real>& V, View<Real>& t_guard) {
  const Real before = norm(t_guard);
  Real n = gram_schmidt_norm(V, t_guard);
  if (n < Real(kReorthogonaliseBelow) * before) n = gram_schmidt_norm(V, t_guard);
  return !(n > norm_floor<Real>());
}

// Every wanted pair is converged, and the guard (pair k) has settled or is
// exhausted (tested only when it matters).
template <class Real>
bool residuals_within_bounds(const Space<Real>& V, Corrections<Real>& corrections, std::int64_t k) {
  if (!corrections.wanted_converged) return false;
  if (corrections.guard_settled) return true;
  corrections.sums_current = false;  // the test changes t_k: its projections are taken again
  return guard_exhausted(V, corrections.t[std::size_t(k)]);
}

// The result of the step that ends the run, for p < k: the Ritz vector
// x_p = Σ_i s_p[i]·V_i (not renormalised) and, as its eigenvalue, the
// Rayleigh quotient of that vector (solvers/rayleigh_quotient.hpp),
//   λ_p = ⟨x_p|H x_p⟩/⟨x_p|x_p⟩ = θ_p + Re⟨x_p|r_p⟩/⟨x_p|x_p⟩,  r_p = H x_p − θ_p x_p,
// so the value and the vector agree to rounding whatever orthogonality V has
// lost. In double precision H x_p = Σ_i s_p[i]·HV_i (H is not applied); in
// single precision r_p is formed in double by one pass over H per pair, so
// λ_p is the energy of the float vector to double rounding (a float H x_p
// would round it by ε·‖H x_p‖, below E_0 too), and s of the frame H − s·1
// (hamiltonian/offset_frame.hpp) is added back. The run counts as converged when every
// wanted pair was at its last test and the true residual of each returned
// pair, ‖H x_p − λ_p x_p‖/‖x_p‖, is within the bound too. c + 1 steps. The
// guard's θ_k (+ s) and its residual ρ_k from the last pass (when one is
// carried: the pass's rho2 holds b > k entries) are passed on as well.
template <class Real, class ExecSpace>
DavidsonResultT<Real> finish(SearchSpace<Real, ExecSpace>& space, const Ritz& ritz, std::int64_t k, std::int32_t c,
                             bool wanted_converged, Real wanted_bound, const std::vector<double>& rho2) {
  DavidsonResultT<Real> result;
  result.iterations = c + 1;
  Space<Real> E, R;
  for (std::int64_t p = 0; p < k; ++p) E.push_back(space.pool.take("ev"));
  kernels::block_combine<false, Real>(ritz_rows<Real>(ritz, k), inputs(space.V), outputs(E));  // x_p
  if constexpr (!std::is_same_v<Real, float>) {
    for (std::int64_t p = 0; p < k; ++p) R.push_back(space.pool.take("r"));
    kernels::block_combine<false, Real>(residual_rows<Real>(ritz, k), residual_terms(space), outputs(R));  // r_p
  }
  // λ_p and the true residual of x_p
  const auto pair_of = [&](std::int64_t p) {
    if constexpr (std::is_same_v<Real, float>) {
      const auto* x = reinterpret_cast<const std::complex<float>*>(E[p].data());
      const RayleighQuotient q = rayleigh_quotient_in_double(space.H, x, ritz.eigenvalues[p]);
      return RayleighQuotient{q.value + space.H.diagonal_shift(), q.residual};
    } else {
      return rayleigh_quotient(E[p], R[p], ritz.eigenvalues[p]);
    }
  };
  bool converged = wanted_converged;
  for (std::int64_t p = 0; p < k; ++p) {
    const RayleighQuotient pair = pair_of(p);  // λ_p, true residual
    result.eigenvalues.push_back(pair.value);
    result.residuals.push_back(pair.residual);
    if (!(pair.residual <= double(wanted_bound))) converged = false;
  }
  result.residual_bound = double(wanted_bound);
  if (k >= 0 && std::size_t(k) < rho2.size()) {
    result.guard_value = ritz.eigenvalues[std::size_t(k)] + space.H.diagonal_shift();
    result.guard_residual = std::sqrt(std::max(rho2[std::size_t(k)], 0.0));
  }
  result.converged = converged;
  for (const View<Real>& e : E) result.eigenvectors.push_back(kernels::view_to_vector(e));
  space.pool.give_all(R);
  return result;
}

}  // namespace vantrel::detail::davidson
