// Block Davidson eigensolver for the lowest eigenpairs of a matrix-free
// Hamiltonian.
//
// The search space V = span{v_1 … v_m} (orthonormal, with HV = H·V kept in step)
// is projected, G = Vᴴ·H·V, and G s_p = θ_p s_p gives the Ritz pairs
//   x_p = V·s_p,   H x_p = HV·s_p,   r_p = H x_p − θ_p x_p.
// Each unconverged pair (‖r_p‖ > tol, tol taken in the energy unit of the
// projected spectrum) contributes the diagonal-preconditioned correction
// t_p[i] = r_p[i] / (D[i] − θ_p), orthogonalised against V and appended after
// normalisation. The k wanted pairs are carried with a guard pair (the lowest
// unwanted one) whenever the start block holds random vectors. When the space
// would exceed its cap M it is restarted with the carried Ritz vectors (their
// images from HV, not from H). The run stops when all k residuals are ≤ tol
// and the guard has settled or adds no direction, or after 100 Rayleigh–Ritz
// steps. The steps are laid out in solvers/davidson_impl.hpp.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

template <class Real>
struct DavidsonResultT {
  // the Rayleigh quotients of the k returned vectors, in double in both
  // precisions (a float would round them by up to ε·|E|, below E_0 too)
  std::vector<double> eigenvalues;
  std::vector<std::vector<std::complex<Real>>> eigenvectors;  // Ritz vectors V·s_p, not renormalised
  std::int32_t iterations = 0;                                // Rayleigh–Ritz steps done
  bool converged = false;                                     // every wanted ‖r_p‖ ≤ tol at the last step
  // For the caller's feedback, in energy units: the true residual
  // ‖H x_p − λ_p x_p‖/‖x_p‖ of each returned pair, the bound tol·τ the
  // wanted pairs were held to (τ = σ_m, solvers/recurrence_scale.hpp), and
  // the guard's Ritz value and residual at the last step (NaN without one).
  std::vector<double> residuals;
  double residual_bound = 0;
  double guard_value = std::numeric_limits<double>::quiet_NaN();
  double guard_residual = std::numeric_limits<double>::quiet_NaN();
};

namespace detail {
// The solver, written once over Real; defined in solvers/davidson_impl.hpp and
// instantiated for both precisions and both back-ends.
template <class Real, class ExecSpace>
DavidsonResultT<Real> davidson_lowest(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int n_eig, int max_subspace,
                                      Real tol);
}  // namespace detail

// The per-precision entry points are real function templates over the
// back-end, so that &fp64::davidson_lowest<Kokkos::OpenMP> names one function.
namespace fp32 {
using DavidsonResult = DavidsonResultT<float>;
template <class ExecSpace>
DavidsonResult davidson_lowest(const MatrixFreeHamiltonian<ExecSpace>& H, int n_eig, int max_subspace, Real tol) {
  return ::vantrel::detail::davidson_lowest<Real, ExecSpace>(H, n_eig, max_subspace, tol);
}
}  // namespace fp32

namespace fp64 {
using DavidsonResult = DavidsonResultT<double>;
template <class ExecSpace>
DavidsonResult davidson_lowest(const MatrixFreeHamiltonian<ExecSpace>& H, int n_eig, int max_subspace, Real tol) {
  return ::vantrel::detail::davidson_lowest<Real, ExecSpace>(H, n_eig, max_subspace, tol);
}
}  // namespace fp64

}  // namespace vantrel
