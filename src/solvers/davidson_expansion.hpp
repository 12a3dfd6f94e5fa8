// How a Davidson step changes the search space:
//   restart:    V ← V·Q, HV ← HV·Q (H is not applied), Q an orthonormal m×r
//               basis of the coefficient vectors of the lowest Ritz pairs of
//               this step and of the carried pairs of the step before;
//   expansion:  T ⟂ V, orthonormal (davidson_block.hpp);  V ← V ∪ T.
//
// Thick restart: a restart to the b carried Ritz vectors alone throws away
// the rest of the space, and with several wanted pairs the run then crawls.
// Keeping up to 2b Ritz vectors and the b carried Ritz vectors of the step
// before (the directions the pairs came from) keeps what the search has
// learnt at the cost of a small dense orthonormalisation; the run still keeps
// at least the b carried pairs, and never more than M − b vectors, so that
// the step's corrections fit under the cap.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "solvers/davidson_block.hpp"
#include "solvers/davidson_pairs.hpp"
#include "solvers/davidson_space.hpp"

namespace vantrel::detail::davidson {

using Column = std::vector<std::complex<double>>;  // coefficients on the current V

// A step whose corrections could take V past the cap (|V| + b > M, b the
// carried pairs) restarts: its restart block is formed in the same pass over
// the space as its residuals, before it is known how many pairs settle.
template <class Real, class ExecSpace>
bool needs_restart(const SearchSpace<Real, ExecSpace>& space, const PairCounts& pairs) {
  return static_cast<std::int64_t>(space.size()) + pairs.carried > pairs.cap;
}

// What a restart keeps: the lowest `ritz` Ritz vectors of the step, then up to
// `previous` carried Ritz vectors of the step before, r = ritz + previous ≤ M − b.
struct RestartSizes {
  std::int64_t ritz, previous;
};
inline RestartSizes restart_sizes(const PairCounts& pairs, std::int64_t m) {
  const std::int64_t b = pairs.carried, room = std::max<std::int64_t>(pairs.cap - b, b);
  const std::int64_t ritz = std::min({2 * b, m, room});
  return {ritz, std::min(b, room - ritz)};
}

// y ← y − Σ_q Q_q⟨Q_q|y⟩ over the columns of Q, twice; returns ‖y‖.
inline double orthogonalise_column(const std::vector<Column>& Q, Column& y) {
  for (int pass = 0; pass < 2; ++pass)
    for (const Column& q : Q) {
      std::complex<double> g = 0;
      for (std::size_t i = 0; i < y.size(); ++i) g += std::conj(q[i]) * y[i];  // ⟨q|y⟩
      for (std::size_t i = 0; i < y.size(); ++i) y[i] -= g * q[i];
    }
  double nn = 0;
  for (const std::complex<double>& v : y) nn += std::norm(v);
  return std::sqrt(nn);
}

// Q: the Ritz coefficient vectors s_0 … s_{ritz−1}, then each previous carried
// pair's coefficients (zero on the vectors added since) made orthogonal to the
// columns before it and normalised; a previous direction already within the
// span (relative remainder ≤ 1e-10) is left out.
inline std::vector<Column> restart_basis(const Ritz& ritz, const std::vector<Column>& previous,
                                         const RestartSizes& sizes) {
  const std::size_t m = ritz.eigenvalues.size();
  std::vector<Column> Q;
  for (std::int64_t p = 0; p < sizes.ritz; ++p) {
    Column y = ritz.eigenvectors[p];
    const double n = orthogonalise_column(Q, y);
    for (auto& v : y) v /= n;
    Q.push_back(std::move(y));
  }
  for (std::size_t p = 0; p < previous.size() && std::int64_t(p) < sizes.previous; ++p) {
    Column y(m);
    std::copy(previous[p].begin(), previous[p].end(), y.begin());
    const double n = orthogonalise_column(Q, y);
    if (!(n > 1e-10)) continue;
    for (auto& v : y) v /= n;
    Q.push_back(std::move(y));
  }
  return Q;
}

// The carried Ritz coefficient vectors of this step, for the next one: on the
// current V, or on V·Q after a restart (Qᴴ·s_p, exact since s_p lies in span Q).
inline std::vector<Column> carried_columns(const Ritz& ritz, std::int64_t b, const std::vector<Column>* Q) {
  std::vector<Column> out;
  for (std::int64_t p = 0; p < b; ++p) {
    const Column& s = ritz.eigenvectors[p];
    out.push_back(Q ? adjoint_times(*Q, s, 1) : s);  // Qᴴ·s_p
  }
  return out;
}

// The restart block for Q: its rows as kernel scalars and room for
// X = V·Q, Y = HV·Q (formed by the residual pass).
template <class Real, class ExecSpace>
RestartBlock<Real> restart_block(SearchSpace<Real, ExecSpace>& space, const std::vector<Column>& Q) {
  RestartBlock<Real> block;
  for (const Column& q : Q) {
    std::vector<Scalar<Real>> row;
    for (const std::complex<double>& z : q) row.push_back(Scalar<Real>(Real(z.real()), Real(z.imag())));
    block.rows.push_back(std::move(row));
    block.X.push_back(space.pool.take("ritz_v"));
    block.Y.push_back(space.pool.take("ritz_hv"));
  }
  return block;
}

// V ← X = V·Q, HV ← Y = HV·Q (H is not applied).
template <class Real, class ExecSpace>
void restart(SearchSpace<Real, ExecSpace>& space, RestartBlock<Real>& block) {
  space.replace(std::move(block.X), std::move(block.Y));
}

// A restart block the step will not take (the run ends at it): X and Y return
// to the pool, where the finish takes its vectors instead of allocating more.
template <class Real, class ExecSpace>
void release(SearchSpace<Real, ExecSpace>& space, RestartBlock<Real>& block) {
  space.pool.give_all(block.X);
  space.pool.give_all(block.Y);
}

// Expansion: the corrections made orthonormal and ⟂ V (directions with no
// part outside V are dropped), then appended, each with its H·t. The new rows
// of G come from the carried rows HVt when those are still exact enough (see
// davidson_block.hpp), else from the long vectors at the next update.
template <class Real, class ExecSpace>
void expand(SearchSpace<Real, ExecSpace>& space, Corrections<Real>& corrections, ProjectedMatrix& G) {
  Space<Real>& T = corrections.t;
  Projections& known = corrections.projections;
  const std::size_t m_old = space.size();
  if (G.rows() != m_old) known.tracked = false;  // HVt − G·C needs every row of G
  orthonormalise_against(space.V, G.matrix(), space.pool, T, norm_floor<Real>(), known);
  for (View<Real>& t : T) space.append(std::move(t));
  T.clear();
  if (known.tracked && G.rows() == m_old) G.update_from(known.HVt, space.V, space.HV);
}

}  // namespace vantrel::detail::davidson
