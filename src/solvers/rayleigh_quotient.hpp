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

template <class View>
RayleighQuotient rayleigh_quotient(const View& x, const View& r, double theta) {
  const double xx = real_dot_in_double(x, x);   // ⟨x|x⟩
  const double xr = real_dot_in_double(x, r);   // Re⟨x|r⟩
  const double rr = real_dot_in_double(r, r);   // ‖r‖²
  const double shift = xx > 0 ? xr / xx : 0.0;  // λ − θ
  const double residual = xx > 0 ? std::sqrt(std::max(rr - shift * shift * xx, 0.0) / xx) : std::sqrt(rr);
  return {theta + shift, residual};
}

}  // namespace vantrel::detail
