// Whether H is Hermitian on its basis, decided from two products with one
// fixed random unit vector y:
//   z = H·y,  w = H·z,  δ = ⟨y|w⟩ − ⟨z|z⟩ = ⟨(H† − H)·y | H·y⟩.
// With H = S + K, S = (H + H†)/2 Hermitian and K = (H − H†)/2,
//   δ = −2⟨K y|S y⟩ − 2‖K y‖²,
// whose real part holds −2‖K y‖² ≈ −2‖K‖_F²/D: an anti-Hermitian part shows
// relative to H at its own size, not diluted by the dimension D as
// ⟨x|(H − H†)·y⟩ of two random vectors would be.
//
// Rounding. A product row sums at most T + 1 contributions (the diagonal and
// one record per term; T terms that act on the basis), so
// fl(H·v) = H·v + e, |e| ≤ γ·|H|·|v| with γ ≈ (T + 2)·ε; each term takes a word
// to at most one word with at most its largest compiled coefficient, so
// ‖|H|‖₂ ≤ B = Σ_t max_k |c_{t,k}|. For a Hermitian H the rounding errors
// e₁ of z and e₂ of w enter δ as ⟨y|e₂⟩ − ⟨e₁|H·y⟩ (+ ‖e₁‖²), so
// |δ| ≤ 2γ·B·‖z‖·‖y‖; the coefficients and the diagonal sums rounded to the
// working precision may add an anti-Hermitian part of at most the same
// order. H is refused when |δ| > 8(T + 2)ε·B·‖z‖·‖y‖ (+ 8ε_double for the
// double sums), the constant being 2 (the two products) · 2 (the rounded
// coefficients) · 2 (margin) · (T + 2)ε (γ): a part K with ‖K‖²/‖H‖² above
// roughly that bound.
// Everything is computed on H/2^e with 2^e ≤ B < 2^(e+1) (exact power-of-two
// scalings) and summed in double with compensation, so couplings of any
// magnitude neither overflow nor underflow here.
//
// Single precision. With ε_float that bound hides an anti-Hermitian part up
// to about 1e-2 of H. So a single-precision H is tested in double: the
// products are those of the same records compiled in double with the real
// part of its diagonal (ε = ε_double, as for double precision), and the
// imaginary parts of its float diagonal are held to the rounding of their
// float sums, exactly 0 when no diagonal term is complex. Both precisions
// then refuse the same models.
#pragma once

#include <optional>
#include <string>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail {

// Nothing for a Hermitian H; otherwise why not: the size of δ (or of the
// float diagonal's imaginary part) against its bound, and the first term that
// has no conjugate partner among the compiled records or, failing that, the
// first with non-real diagonal elements.
template <class Real, class ExecSpace>
std::optional<std::string> hermiticity_failure(const MatrixFreeHamiltonianT<Real, ExecSpace>& H);

}  // namespace vantrel::detail
