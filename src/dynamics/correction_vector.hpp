// Spectral function at one frequency by the correction-vector method:
//   ((H − E0 − ω)² + η²)·x = η·|χ⟩,   A(ω) = (1/π)·Re⟨χ|x⟩,
// solved by conjugate gradients with H applied twice per iteration (the
// squared operator is never formed). x = −Im[(ω + E0 + iη − H)⁻¹]|χ⟩ is the
// correction vector; |χ⟩ = O|ψ0⟩ is given by the caller.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

template <class Real>
struct CorrectionVectorResultT {
  std::vector<std::complex<Real>> correction_vector;  // x, of H's dimension
  Real spectral_function = 0;                         // (1/π)·Re⟨χ|x⟩
  std::int32_t iterations = 0;                        // conjugate-gradient updates applied to x
  bool converged = false;                             // tol met (correction_vector_check.hpp), or a zero right-hand side
};

namespace detail {
// E0 and ω in double: single precision subtracts the offset of its frame
// (hamiltonian/offset_frame.hpp) from E0 + ω before rounding, so that neither
// the caller's numbers nor their sum lose ε·|E0| on the way. `call` opens
// every refusal (H as a generator, the arguments, the memory).
template <class Real, class ExecSpace>
CorrectionVectorResultT<Real> correction_vector_spectral(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                         const std::vector<std::complex<Real>>& op_psi0, double E0,
                                                         double omega, Real eta, int max_iter, Real tol,
                                                         const char* call = "correction_vector_spectral");
}  // namespace detail

// The per-precision entry point, a template over the back-end only.
#define VANTREL_CORRECTION_VECTOR_ENTRY_POINTS(R)                                                             \
  using CorrectionVectorResult = CorrectionVectorResultT<R>;                                                  \
  template <class ExecSpace>                                                                                  \
  CorrectionVectorResult correction_vector_spectral(const MatrixFreeHamiltonianT<R, ExecSpace>& H,            \
                                                    const std::vector<std::complex<R>>& op_psi0, R E0,        \
                                                    R omega, R eta, int max_iter, R tol) {                    \
    return ::vantrel::detail::correction_vector_spectral<R, ExecSpace>(H, op_psi0, E0, omega, eta, max_iter,  \
                                                                       tol);                                  \
  }

namespace fp32 {
VANTREL_CORRECTION_VECTOR_ENTRY_POINTS(float)
}  // namespace fp32
namespace fp64 {
VANTREL_CORRECTION_VECTOR_ENTRY_POINTS(double)
}  // namespace fp64

}  // namespace vantrel
