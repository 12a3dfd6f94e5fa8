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
// one record per term; T terms), so fl(H·v) = H·v + e, |e| ≤ γ·|H|·|v| with
// γ ≈ (T + 2)·ε; each term takes a word to at most one word with at most its
// largest compiled coefficient, so ‖|H|‖₂ ≤ B = Σ_t max_k |c_{t,k}|. For a
// Hermitian H then |δ| ≤ 2γ·B·‖z‖·‖y‖; the coefficients and the diagonal sums
// rounded to the working precision may add an anti-Hermitian part of the same
// order. H is refused when |δ| > 8(T + 2)ε·B·‖z‖·‖y‖ (+ the rounding of the
// double sums): a part K with ‖K‖²/‖H‖² above roughly that bound.
// Everything is computed on H/2^e with 2^e ≤ B < 2^(e+1) (exact power-of-two
// scalings) and summed in double with compensation, so couplings of any
// magnitude neither overflow nor underflow here.
#pragma once

#include <optional>
#include <string>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel::detail {

// Nothing for a Hermitian H; otherwise why not: the size of δ against its
// bound, and the first term that has no conjugate partner among the compiled
// records or, failing that, the first with non-real diagonal elements.
template <class Real, class ExecSpace>
std::optional<std::string> hermiticity_failure(const MatrixFreeHamiltonianT<Real, ExecSpace>& H);

}  // namespace vantrel::detail
