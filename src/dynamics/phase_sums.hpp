// Time evolution inside one Krylov space from the eigenpairs (E_k, s_k) of its
// tridiagonal T = Σ_k E_k s_k s_kᵀ. A vector with coordinates y in the Krylov
// basis has Ritz weights w_k = Σ_j s_k[j] y_j, and e^{−iTt} y has coordinates
//   c_j(t) = Σ_k s_k[j] w_k e^{−iE_k t},   j = 0 … n−1.
// The start vector e_0 has w_k = s_k[0]; a thermal vector e^{−β(T−E*)/2} e_0
// has w_k = h_k s_k[0], h_k = e^{−β(E_k−E*)/2}. Every time point costs n² host
// operations and no vector of the full space.
//
// The phases come first, so that a caller can form other sums over the same
// e^{−iE_k t} (the survival amplitude Σ_k s_k[0]² e^{−iE_k t}) without
// evaluating cos and sin again. Each c_j adds its terms in ascending k, each
// term s_k[j]·(w_k cos θ_k, w_k sin θ_k): the sums depend on nothing but
// (E, s, w, t).
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "linalg/tridiagonal.hpp"

namespace vantrel::detail::dynamics {

// e^{−iE_k t} = (cos θ_k, sin θ_k),  θ_k = (−E_k)·t, for every Ritz value E_k.
template <class Real>
void ritz_phases(const std::vector<Real>& energies, Real t, std::vector<std::complex<Real>>& phases) {
  phases.resize(energies.size());
  for (std::size_t k = 0; k < energies.size(); ++k) {
    const Real theta = (-energies[k]) * t;
    phases[k] = std::complex<Real>(std::cos(theta), std::sin(theta));
  }
}

// e^{−i s t} of a frame's offset s (hamiltonian/offset_frame.hpp): θ = −s·t
// formed in double from the double s and the stored t, reduced modulo 2π in
// double by cos and sin, and only their values rounded to Real. Formed in Real,
// θ of s = 1e5, t = 5 would already be off by ε·|θ| ≈ 0.03 rad.
template <class Real>
std::complex<Real> offset_phase(double s, Real t) {
  const double theta = -s * static_cast<double>(t);
  return {static_cast<Real>(std::cos(theta)), static_cast<Real>(std::sin(theta))};
}

// c_j = Σ_k s_k[j] f_k,  f_k = w_k e^{−iE_k t} = (w_k cos θ_k, w_k sin θ_k),
// for j = 0 … n−1 with n = phases.size() eigenpairs; c is resized to n.
template <class Real>
void phase_sums(const ::vantrel::detail::linalg::TridiagAllEigensystemT<Real>& eig, const std::vector<Real>& weights,
                const std::vector<std::complex<Real>>& phases, std::vector<std::complex<Real>>& c) {
  using Complex = std::complex<Real>;
  const std::size_t n = phases.size();
  c.assign(n, Complex(0));
  for (std::size_t k = 0; k < n; ++k) {
    const Real w = weights[k];
    const Complex f(phases[k].real() * w, phases[k].imag() * w);  // w_k e^{−iE_k t}
    const std::vector<Real>& s = eig.eigenvectors[k];
    for (std::size_t j = 0; j < n; ++j) c[j] += s[j] * f;         // c_j += s_k[j] f_k
  }
}

}  // namespace vantrel::detail::dynamics
