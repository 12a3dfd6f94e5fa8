// The norm of a start vector or right-hand side z of n components, written as
//   ‖z‖ = s·ν,  s a power of two,  ν = ‖z/s‖,
// so that a vector whose squares underflow or overflow keeps its direction
// exactly (dividing by s is exact) and its norm:
//   s = 1, ν = N(z)            while the plain norm N(z) is finite and ≥ 4ε
//                              (NaN too: it propagates);
//   s = 2^⌊log2 m⌋, ν = ‖z/s‖  otherwise, m = max_k max(|Re z_k|, |Im z_k|),
//                              ν summed in component order in the accumulator
//                              of linalg/accumulator.hpp (1 ≤ ν < 2√(2n));
//   s = 0, ν = 0               for the zero vector; s = 1, ν = N(z) when a
//                              part is not finite.
// N(z) is the caller's: the host sum in component order for host vectors, the
// parallel dot for views, so each caller keeps its bits where z is ordinary.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/tolerances.hpp"
#include "linalg/accumulator.hpp"

namespace vantrel::detail {

// m = max_k max(|Re z_k|, |Im z_k|) over the n components z(k).
template <class Real, class Component>
Real largest_part(std::size_t n, const Component& z) {
  Real largest = 0;
  for (std::size_t k = 0; k < n; ++k) largest = std::max({largest, std::abs(z(k).real()), std::abs(z(k).imag())});
  return largest;
}

// s = 2^⌊log2 m⌋ for a finite m > 0: dividing by it is exact and brings the
// largest part into [1, 2).
template <class Real>
Real power_of_two_scale(Real largest) {
  return std::ldexp(Real(1), std::ilogb(largest));
}

template <class Real>
struct ScaledNorm {
  Real scale = 1;  // s
  Real norm = 0;   // ν = ‖z/s‖
  Real value() const { return scale * norm; }  // ‖z‖ (may over- or underflow)
};

template <class Real, class Component>
ScaledNorm<Real> scaled_norm(std::size_t n, const Component& z, Real plain_norm) {
  ScaledNorm<Real> result{Real(1), plain_norm};
  if (!std::isinf(plain_norm) && !(plain_norm < four_eps<Real>())) return result;  // NaN too: it propagates
  const Real largest = largest_part<Real>(n, z);
  if (largest == Real(0)) return {Real(0), Real(0)};  // no direction
  if (!std::isfinite(largest)) return result;         // infinite parts propagate
  result.scale = power_of_two_scale(largest);
  using Sum = kernels::Accumulator<Real>;
  Sum sum = 0;  // Σ_k |z_k/s|², in component order
  for (std::size_t k = 0; k < n; ++k) {
    const Sum re = z(k).real() / result.scale, im = z(k).imag() / result.scale;  // exact: s is a power of two
    sum = sum + (re * re + im * im);
  }
  result.norm = kernels::rounded<Real>(std::sqrt(sum));
  return result;
}

}  // namespace vantrel::detail
