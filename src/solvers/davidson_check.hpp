// The check of an answer before a Davidson run ends.
//
// Residuals within their bound prove that each wanted Ritz pair lies near
// some eigenpair of H, not that the k pairs belong to the k lowest levels.
// When two levels λ_0 < λ_1 lie closer than the bound, every combination
// x = α·u_0 + β·u_1 (|α|² + |β|² = 1) of their eigenvectors passes it:
//   θ = |α|²λ_0 + |β|²λ_1,
//   r = (H − θ)·x = (λ_1 − λ_0)·αβ·(ᾱ·u_1 − β̄·u_0),   ‖r‖ = |λ_1 − λ_0|·|α|·|β|,
// so a space holding one direction of the pair converges to it and to the
// next level in place of the partner. The partner's direction is the
// residual's own: before the run ends, the space is expanded once more by
// the corrections t_p of every wanted pair, settled ones too, and by one
// fresh random vector (for a partner that no residual points to), and the
// Rayleigh–Ritz step that follows confirms the answer when every wanted
// Ritz value has moved by at most the wanted bound tol·τ:
//   |θ_p(after) − θ_p(before)| ≤ tol·τ  for every p < k.
// Otherwise the run goes on from the larger space and checks again when its
// residuals next reach their bounds. A space that spans the whole basis (or
// a run that wants nothing) has nothing to add and is confirmed at once.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "solvers/davidson_pairs.hpp"
#include "solvers/davidson_space.hpp"
#include "solvers/davidson_start.hpp"

namespace vantrel::detail::davidson {

inline constexpr std::uint32_t kCheckSeed = 4321;  // random vectors of the checks, fixed for every call

template <class Real>
class AnswerCheck {
 public:
  // The answer of this step is confirmed: nothing could be added to the
  // space, or the check expansion was made and no wanted θ_p moved by more
  // than `bound` in the step that followed it.
  template <class ExecSpace>
  bool confirms(const SearchSpace<Real, ExecSpace>& space, const Ritz& ritz, std::int64_t k, Real bound) const {
    if (k <= 0 || space.size() >= space.H.dimension()) return true;
    if (!pending_) return false;
    for (std::int64_t p = 0; p < k; ++p)
      if (!(std::abs(ritz.eigenvalues[p] - theta_[p]) <= double(bound))) return false;
    return true;
  }

  // This step's answer is to be checked: its θ_p (p < k) are kept, and the
  // corrections the expansion takes are those of every wanted pair with a
  // residual (ρ_p > 0, finite) and a fresh random vector. The random vector
  // has no projections yet, so the expansion forms C = Vᴴ·T itself.
  template <class ExecSpace>
  void take_check_block(SearchSpace<Real, ExecSpace>& space, const Ritz& ritz, std::int64_t k, const View<Real>& diag,
                        Real floor, Corrections<Real>& corrections) {
    theta_.assign(ritz.eigenvalues.begin(), ritz.eigenvalues.begin() + k);
    pending_ = true;
    const std::size_t b = corrections.t.size();
    std::vector<std::size_t> taken;
    for (std::size_t p = 0; p < std::size_t(k); ++p) {
      const double tt = corrections.sums.gram[p * b + p].real();  // ‖t_p‖² (the guard test changes only t_k)
      if (corrections.sums.rho2[p] > 0 && std::isfinite(tt)) taken.push_back(p);
    }
    take_corrections(space.pool, corrections, taken);
    corrections.projections = {};
    View<Real> w = space.pool.take("t");
    fill_random(engine_, w);
    precondition(diag, Real(theta_.back()), floor, w, w);
    corrections.t.push_back(std::move(w));
  }

  // The step's residuals are not all within their bounds: no check is pending.
  void clear() { pending_ = false; }

 private:
  std::mt19937 engine_{kCheckSeed};
  std::vector<double> theta_;
  bool pending_ = false;
};

}  // namespace vantrel::detail::davidson
