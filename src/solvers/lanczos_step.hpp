// One step of the Hermitian Lanczos recurrence, the single implementation
// behind the ground-state driver and its two-pass replay, the FTLM sample
// recurrence and Krylov time evolution. Step j, from the orthonormal v_j and
// its predecessor v_{j−1}:
//   w   = H v_j
//   α_j = Re⟨v_j|w⟩                          (or α_j of an earlier pass: replay)
//   w  ← w − α_j v_j − β_{j−1} v_{j−1}         (no β term at j = 0)
//   w  ← w − q⟨q|w⟩ for every kept q, in order, `sweeps` times
//                                            (optional modified Gram–Schmidt)
//   β_j = ‖w‖
// The caller then judges breakdown (RecurrenceScale) and advances:
//   v_{j−1} ← v_j,  v_j ← w/β_j              (handles rotate, no copies)
// Each update of w is fused with the inner product that follows it (the next
// ⟨q|w⟩, last ⟨w|w⟩): linalg/fused_kernels.hpp gives bitwise the plain axpy
// and dot in one pass, so every caller sees the bits of the plain sequence.
//
// run_lanczos_steps is the fixed-length loop over the step (no convergence
// test) that the FTLM samples and time evolution share.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "linalg/fused_kernels.hpp"
#include "linalg/vector_kernels.hpp"
#include "base/interrupt.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail {

template <class View>
using real_of = typename kernels::scalar_of<View>::value_type;

// The three working vectors of a recurrence. The step rotates the caller's
// handles, so after any step the caller's variables hold v_{j−1}, v_j and the
// free vector in some order.
template <class View>
struct LanczosVectors {
  View& prev;  // v_{j−1} (unused at j = 0)
  View& curr;  // v_j, normalised
  View& w;     // the residual; v_{j+1} after advance
};

template <class Real>
struct LanczosCoefficients {
  Real alpha;  // α_j
  Real beta;   // β_j = ‖w‖ after the reduction
};

// Copies of v_0, v_1, … kept for the caller in `list`, labelled `label`;
// without a list nothing is kept.
template <class View>
struct KeptVectors {
  std::vector<View>* list = nullptr;
  const char* label = "basis_v";

  // appends a copy of v
  void keep(const View& v) const {
    if (!list) return;
    list->push_back(View(label, v.extent(0)));
    Kokkos::deep_copy(Kokkos::OpenMP(), list->back(), v);
  }
};

// The plain three-term recurrence.
struct NoReorthogonalisation {
  template <class View>
  const View& first_target(const View& w) const {
    return w;
  }
  // `overlap` is already ⟨w|w⟩
  template <class View>
  kernels::scalar_of<View> apply(kernels::scalar_of<View> overlap, View& /*w*/) const {
    return overlap;
  }
};

// Modified Gram–Schmidt against the kept vectors q_0 … q_{n−1} (which include
// v_j), repeated `sweeps` times.
template <class View>
struct ReorthogonaliseAgainst {
  const std::vector<View>& kept;
  int sweeps = 1;

  // the vector whose overlap with the reduced w is needed first
  const View& first_target(const View& w) const { return kept.empty() || sweeps <= 0 ? w : kept[0]; }

  // w ← w − q_i⟨q_i|w⟩ for i = 0 … n−1, `sweeps` times, each update fused with
  // the next overlap; `overlap` = ⟨q_0|w⟩ on entry, ⟨w|w⟩ on return.
  kernels::scalar_of<View> apply(kernels::scalar_of<View> overlap, View& w) const {
    if (kept.empty()) return overlap;
    for (int sweep = 0; sweep < sweeps; ++sweep)
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool last_of_sweep = i + 1 == kept.size();
        const View& next = !last_of_sweep ? kept[i + 1] : sweep + 1 < sweeps ? kept[0] : w;
        overlap = kernels::axpy_dot(-overlap, kept[i], w, next);  // w −= q_i⟨q_i|w⟩, then ⟨next|w⟩
      }
    return overlap;
  }
};

// β_{j−1} for step j of a run whose β's are appended to `betas`.
template <class Real>
std::optional<Real> previous_beta(const std::vector<Real>& betas, bool has_previous) {
  return has_previous ? std::optional<Real>(betas.back()) : std::nullopt;
}

// Step j: leaves the residual in v.w and returns α_j and β_j = ‖w‖. A replay
// passes the α_j of its first pass (`replayed_alpha`) and normalises with that
// pass's β_j: the one computed here is then not needed.
template <class Hamiltonian, class View, class Reorthogonalisation = NoReorthogonalisation>
LanczosCoefficients<real_of<View>> lanczos_step(const Hamiltonian& H, const LanczosVectors<View>& v,
                                                std::optional<real_of<View>> beta_previous,
                                                const Reorthogonalisation& reorthogonalise = {},
                                                std::optional<real_of<View>> replayed_alpha = std::nullopt) {
  using Real = real_of<View>;
  using C = kernels::scalar_of<View>;
  H.apply(v.curr, v.w);                                                                // w = H v_j
  const Real alpha = replayed_alpha ? *replayed_alpha : kernels::dot(v.curr, v.w).real();  // α_j = Re⟨v_j|w⟩
  // w −= α_j v_j, w −= β_{j−1} v_{j−1}, then the first overlap of what follows
  const View& target = reorthogonalise.first_target(v.w);
  const C overlap = beta_previous ? kernels::axpy_axpy_dot(C(-alpha, 0), v.curr, C(-*beta_previous, 0), v.prev, v.w,
                                                           target)
                                  : kernels::axpy_dot(C(-alpha, 0), v.curr, v.w, target);
  const C norm2 = reorthogonalise.apply(overlap, v.w);  // ⟨w|w⟩ after the optional sweeps
  return {alpha, std::sqrt(norm2.real())};              // β_j = ‖w‖
}

// v_{j−1} ← v_j, v_j ← w/β_j: the handles rotate and w is overwritten by the
// next step's apply. With a list, v_{j+1} is also kept, copied in the same pass.
template <class View>
void advance(const LanczosVectors<View>& v, real_of<View> beta, const KeptVectors<View>& kept = {}) {
  using C = kernels::scalar_of<View>;
  std::swap(v.prev, v.curr);
  std::swap(v.curr, v.w);
  const C inverse(real_of<View>(1) / beta, 0);
  if (!kept.list) {
    kernels::scal(inverse, v.curr);
    return;
  }
  kept.list->push_back(View(kept.label, v.curr.extent(0)));
  kernels::scal_copy(inverse, v.curr, kept.list->back());
}

// How a fixed-length run ended.
enum class LanczosEnd { breakdown, step_cap };

// Runs at most m ≥ 1 steps from the normalised v.curr, with no convergence
// test: ends at a breakdown (β_j negligible on H's scale, not stored;
// solvers/recurrence_scale.hpp) or after step m. Appends n α's and n−1 β's; `kept` receives
// v_0 … v_{n−1}. Each step starts with the interrupt check.
template <class Hamiltonian, class View, class Reorthogonalisation = NoReorthogonalisation>
LanczosEnd run_lanczos_steps(const Hamiltonian& H, int m, const LanczosVectors<View>& v,
                             std::vector<real_of<View>>& alphas, std::vector<real_of<View>>& betas,
                             const KeptVectors<View>& kept = {}, const Reorthogonalisation& reorthogonalise = {}) {
  const RecurrenceScale<real_of<View>> scale(H);
  for (int j = 0;; ++j) {
    check_interrupt();         // a pending Ctrl-C stops the run here
    if (j == 0) kept.keep(v.curr);  // v_0 (later v_j are kept as they are formed)
    const auto step = lanczos_step(H, v, previous_beta(betas, j > 0), reorthogonalise);
    alphas.push_back(step.alpha);
    if (scale.breaks_down(step.alpha, step.beta)) return LanczosEnd::breakdown;  // invariant subspace
    if (j + 1 == m) return LanczosEnd::step_cap;
    betas.push_back(step.beta);
    advance(v, step.beta, kept);
  }
}

}  // namespace vantrel::detail
