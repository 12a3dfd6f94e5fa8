// The Rayleigh quotient of a vector x and its true residual, from the
// residual r = H x − θ x at a value θ (a Ritz value, or 0 with r = H x):
//   λ = ⟨x|H x⟩/⟨x|x⟩ = θ + Re⟨x|r⟩/⟨x|x⟩,
//   ‖H x − λ x‖/‖x‖ = √((‖r‖² − (λ − θ)²·⟨x|x⟩)/⟨x|x⟩),
// in double on top of θ in double; single-precision vectors have their
// products and sums taken in double too (each product of two floats is exact
// in double). So λ is the energy of the vector x itself, carrying only the
// rounding of H x and r, however far θ has drifted from it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/block_loop.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::detail {

struct RayleighQuotient {
  double value;     // λ
  double residual;  // ‖H x − λ x‖/‖x‖
};

// Re⟨x|y⟩ = Σ_i Re x_i·Re y_i + Im x_i·Im y_i: the dot kernel's sum in
// double arithmetic (its accumulator), for single precision not rounded back.
template <class View>
double real_dot_in_double(const View& x, const View& y) {
  return double(kernels::dot_accumulated(x, y).real());
}

// λ and the true residual from ⟨x|x⟩, Re⟨x|r⟩ and ‖r‖².
inline RayleighQuotient rayleigh_quotient_of_sums(double xx, double xr, double rr, double theta) {
  const double shift = xx > 0 ? xr / xx : 0.0;  // λ − θ
  const double residual = xx > 0 ? std::sqrt(std::max(rr - shift * shift * xx, 0.0) / xx) : std::sqrt(rr);
  return {theta + shift, residual};
}

template <class View>
RayleighQuotient rayleigh_quotient(const View& x, const View& r, double theta) {
  const double xx = real_dot_in_double(x, x);  // ⟨x|x⟩
  const double xr = real_dot_in_double(x, r);  // Re⟨x|r⟩
  const double rr = real_dot_in_double(r, r);  // ‖r‖²
  return rayleigh_quotient_of_sums(xx, xr, rr, theta);
}

// The same for a single-precision x with r = (H − θ)x itself formed in
// double, row by row, in one pass over H that holds no double vector
// (MatrixFreeHamiltonianT::shifted_norms_in_double): λ then carries only
// double rounding, not the float rounding of a stored H x, and is never
// below H's lowest eigenvalue by more than that.
template <class Hamiltonian>
RayleighQuotient rayleigh_quotient_in_double(const Hamiltonian& H, const std::complex<float>* x, double theta) {
  const ShiftedNorms sums = H.shifted_norms_in_double(x, theta);  // ⟨x|x⟩, Re⟨x|r⟩, ‖r‖²
  return rayleigh_quotient_of_sums(sums.xx, sums.xz, sums.zz, theta);
}

}  // namespace vantrel::detail
