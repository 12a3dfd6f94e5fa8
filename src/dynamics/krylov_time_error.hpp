// A bound on the error of the Krylov time evolution. With the Lanczos relation
//   H V = V T + β_k v_k e_{k−1}ᵀ
// the Krylov state ψ_k(t) = V e^{−iTt} e_0 solves i dψ_k/dt = H ψ_k − β_k v_k c_{k−1}(t),
// c_{k−1}(t) = Σ_l s_l[k−1] s_l[0] e^{−iE_l t} its weight on the last basis vector, so
//   ψ(t) − ψ_k(t) = −i β_k ∫_0^t e^{−iH(t−u)} v_k c_{k−1}(u) du,
//   ‖ψ(t) − ψ_k(t)‖ ≤ ε(|t|),   ε(τ) = β_k ∫_0^τ |c_{k−1}(u)| du
// (T is real, so |c_{k−1}(−u)| = |c_{k−1}(u)| and negative times need nothing
// else). The survival amplitude is far better: ψ_k(−s) ⊥ v_k gives
// ⟨v_0|e^{−iHs}|v_k⟩ = ⟨ψ(−s) − ψ_k(−s)|v_k⟩*, of modulus ≤ min(ε(s), 1) (an
// overlap of unit vectors), hence
//   |S(t) − S_k(t)| ≤ δ(|t|),  δ(τ) = β_k ∫_0^τ min(ε(τ − u), 1) |c_{k−1}(u)| du ≤ ε(τ)².
// δ is the convolution itself, not its bound ε²: with g = β_k|c_{k−1}| it is
// ∫∫ g(u) g(v) over the triangle u + v ≤ τ where ε² takes the square u, v ≤ τ.
// Since g grows like u^{k−1} until the space resolves u, the triangle holds
// about 4^−k of the square: S(t) is exact to order 2k in t and is resolved
// with about half the steps the state needs, where ε² can still be 2.
// δ grows with τ (g ≥ 0), so δ(max|t|) bounds every time of the grid.
// Both errors are differences of unit vectors' overlaps, so neither exceeds 2.
//
// ε is summed over panels of width h with h·W_R ≤ 1/2, W_R the Ritz spread
// (the fastest beat in |c_{k−1}|), each panel counted at the larger of its two
// end values: exact for a monotone |c_{k−1}|, which is how it grows until the
// space resolves the time. The phases e^{−iE_l u} advance by one rotation
// e^{−iE_l h} per panel and are recomputed from cos and sin every
// kResyncPanels panels, so rounding cannot accumulate (and a pending Ctrl-C
// is honoured there). On the same panels, with G_i = h·max(g(u_i), g(u_{i+1}))
// and E_j = Σ_{i<j} G_i ≥ ε(u_j) (P panels, τ = P·h),
//   ε(τ) ≤ E_P,   δ(τ) ≤ Σ_{i<P} G_i·min(E_{P−i}, 1),
// each panel of the convolution counted with ε at its left end, ε(τ − u) ≤ E_{P−i}
// for u ≥ u_i.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "base/interrupt.hpp"
#include "linalg/tridiagonal.hpp"

namespace vantrel::detail::dynamics {

struct KrylovTimeErrorBound {
  double state = 0;      // ε: ‖ψ(t) − ψ_k(t)‖ for every |t| ≤ τ
  double amplitude = 0;  // δ ≤ ε²: |S(t) − S_k(t)|
};

// ε(τ) and δ(τ) for the space with eigensystem `eig` of T (k = its size) and
// β_k, the norm of the residual after the last step; E, β_k and τ in one unit.
template <class Real>
KrylovTimeErrorBound krylov_time_error_bound(const ::vantrel::detail::linalg::TridiagAllEigensystemT<Real>& eig,
                                             double beta_k, double tau) {
  constexpr double kLargestError = 2;      // ‖a − b‖ of two unit vectors
  constexpr std::size_t kResyncPanels = 64;
  const std::size_t k = eig.eigenvalues.size();
  if (k == 0 || !(tau > 0) || !(beta_k > 0)) return {};
  // a_l = s_l[k−1]·s_l[0], so that c_{k−1}(u) = Σ_l a_l e^{−iE_l u}; E_l taken
  // from the middle of the Ritz spread, which changes only the phase of c_{k−1}
  const double lowest = eig.eigenvalues.front(), highest = eig.eigenvalues.back();
  const double centre = 0.5 * (lowest + highest), spread = highest - lowest;
  std::vector<double> a(k), energy(k);
  for (std::size_t l = 0; l < k; ++l) {
    a[l] = static_cast<double>(eig.eigenvectors[l][k - 1]) * static_cast<double>(eig.eigenvectors[l][0]);
    energy[l] = static_cast<double>(eig.eigenvalues[l]) - centre;
  }
  // panels: h·W_R ≤ 1/2 and at least 16; a time the space cannot resolve by
  // far gets fewer (its bound is then far above any threshold anyway)
  const double wanted = std::max(16.0, std::ceil(2 * tau * spread));
  const auto panels = static_cast<std::size_t>(std::min(wanted, 64.0 * static_cast<double>(k) + 1024.0));
  const double h = tau / static_cast<double>(panels);

  std::vector<std::complex<double>> phase(k), rotation(k);
  for (std::size_t l = 0; l < k; ++l) rotation[l] = std::polar(1.0, -energy[l] * h);  // e^{−iE_l h}
  const auto last_weight_at = [&](std::size_t panel) {  // |c_{k−1}(u_panel)|, the phases advanced to u_panel
    if (panel % kResyncPanels == 0) {
      check_interrupt();  // a pending Ctrl-C stops the sum here
      const double u = static_cast<double>(panel) * h;
      for (std::size_t l = 0; l < k; ++l) phase[l] = std::polar(1.0, -energy[l] * u);
    } else {
      for (std::size_t l = 0; l < k; ++l) phase[l] *= rotation[l];
    }
    std::complex<double> c(0);
    for (std::size_t l = 0; l < k; ++l) c += a[l] * phase[l];
    return std::abs(c);
  };
  // ∫_0^τ |c_{k−1}| ≤ Σ_panels h·max(|c(u_i)|, |c(u_{i+1})|) for monotone stretches;
  // piece_i = h·max(…) of panel i, running_j = Σ_{i<j} piece_i, so G_i = β_k·piece_i, E_j = β_k·running_j
  std::vector<double> piece(panels), running(panels + 1, 0.0);
  double integral = 0, left = last_weight_at(0);
  for (std::size_t panel = 1; panel <= panels; ++panel) {
    const double right = last_weight_at(panel);
    piece[panel - 1] = h * std::max(left, right);
    integral += piece[panel - 1];
    running[panel] = integral;
    left = right;
  }
  const double epsilon = std::min(beta_k * integral, kLargestError);
  // δ(τ) ≤ Σ_{i<P} G_i·min(E_{P−i}, 1)
  double delta = 0;
  for (std::size_t i = 0; i < panels; ++i) delta += beta_k * piece[i] * std::min(beta_k * running[panels - i], 1.0);
  return {epsilon, std::min(delta, kLargestError)};
}

}  // namespace vantrel::detail::dynamics
