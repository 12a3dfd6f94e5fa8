// How a Davidson step changes the search space:
//   restart:    V ← {x_p}, HV ← {H x_p} = {Σ_i s_p[i]·HV_i}, p < b (H is not applied);
//   expansion:  t_p ← t_p − Σ_b b⟨b|t_p⟩ (modified Gram–Schmidt, repeated once
//               when it removed most of t_p);  V ← V ∪ {t_p/‖t_p‖} if ‖t_p‖ > f.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "solvers/davidson_pairs.hpp"
#include "solvers/davidson_space.hpp"

namespace vantrel::detail::davidson {

// A step that would take V past the cap (|V| + |T| > M) restarts first.
template <class Real, class ExecSpace>
bool needs_restart(const SearchSpace<Real, ExecSpace>& space, const Corrections<Real>& corrections,
                   const PairCounts& pairs) {
  return static_cast<std::int64_t>(space.size() + corrections.t.size()) > pairs.cap;
}

// V ← {x_p = Σ_i s_p[i]·V_i}, HV ← {Σ_i s_p[i]·HV_i} for the b carried pairs.
template <class Real, class ExecSpace>
void restart(SearchSpace<Real, ExecSpace>& space, const Ritz<Real>& ritz, std::int32_t b) {
  Space<Real> X, Y;
  for (std::int32_t p = 0; p < b; ++p) {
    X.push_back(space.pool.take("ritz_v"));
    Y.push_back(space.pool.take("ritz_hv"));
  }
  const Coefficients<Real> s = ritz_rows(ritz, b);
  kernels::combine(s, inputs(space.V), outputs(X));
  kernels::combine(s, inputs(space.HV), outputs(Y));
  space.replace(std::move(X), std::move(Y));
}

// The update of the corrections after ts[first − 1] by the vector just
// appended to V (V_new = V.back(), V_prev = V[|V| − 2]), all in one pass:
//   t_q ← t_q − V_prev·γ_q,  γ_q ← ⟨V_new|t_q⟩,   q ≥ first.
template <class Real>
void advance_later_corrections(const Space<Real>& V, Space<Real>& ts, std::size_t first,
                               std::vector<Scalar<Real>>& gammas) {
  if (first >= ts.size()) return;
  std::vector<View<Real>*> later;
  std::vector<Scalar<Real>> minus, next;
  for (std::size_t q = first; q < ts.size(); ++q) {
    later.push_back(&ts[q]);
    minus.push_back(-gammas[q]);
  }
  kernels::axpy_multi_dot(minus, V[V.size() - 2], later, V.back(), next);
  std::copy(next.begin(), next.end(), gammas.begin() + static_cast<std::ptrdiff_t>(first));
}

// Expansion: each t_p ⟂ V by modified Gram–Schmidt, in the order of p, over V
// as it stands (corrections accepted before it included); t_p/‖t_p‖ joins V
// when ‖t_p‖ > f, else t_p returns to the pool.
// A preconditioned correction can be dominated by components along V (a
// denominator at the floor scales it by up to 1/f); one pass then leaves a
// large relative error in the orthogonal remainder, so the pass is repeated
// when it cancelled most of the vector.
// Every pass runs over the space as it stands when it starts, which for each
// t begins with the same m0 vectors: those parts of the first passes are done
// for all corrections together (gram_schmidt_start). So are their steps over
// each vector appended since: as soon as t_s becomes that vector, every later
// t_p takes its step in one pass (advance_later_corrections), and t_p, at its
// turn, has only the last update and its norm left. Each t_p sees the
// updates and dots of its own pass, in its order.
template <class Real, class ExecSpace>
void expand(SearchSpace<Real, ExecSpace>& space, Space<Real>& T) {
  const std::size_t m0 = space.size();
  std::vector<Real> before(T.size());
  for (std::size_t p = 0; p < T.size(); ++p) before[p] = norm(T[p]);
  std::vector<Scalar<Real>> gammas;
  if (m0 > 0) gram_schmidt_start(space.V, m0, T, gammas);
  for (std::size_t p = 0; p < T.size(); ++p) {
    View<Real>& t = T[p];
    Real n = m0 > 0 ? std::sqrt(kernels::axpy_dot(-gammas[p], space.V.back(), t, t).real())  // t −= b_last γ, ‖t‖
                    : gram_schmidt_norm(space.V, t);
    if (n < Real(kReorthogonaliseBelow) * before[p]) n = gram_schmidt_norm(space.V, t);
    if (!(n > norm_floor<Real>())) {
      space.pool.give(std::move(t));
      continue;
    }
    kernels::scal(Scalar<Real>(Real(1) / n, Real(0)), t);  // t ← t / ‖t‖
    space.append(std::move(t));
    if (m0 > 0) advance_later_corrections(space.V, T, p + 1, gammas);
  }
}

}  // namespace vantrel::detail::davidson
