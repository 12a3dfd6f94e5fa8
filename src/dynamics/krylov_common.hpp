// Small helpers shared by the dynamics routines. The step cap min(n_steps, D)
// is that of the sample Lanczos recurrence; operators are projected into
// Krylov bases as the thermodynamics does it.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "thermo/projection.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel::detail::dynamics {

using thermo::four_eps;
using thermo::host_norm;
using thermo::load_start_vector;
using thermo::sample_step_cap;

// A caller's start vector z and its norm ‖z‖, the plain sum
// Σ_k (Re z_k² + Im z_k²) in component order (host_norm), unless that sum
// leaves the range where it is accurate although every component is finite:
// it overflows, or ‖z‖ < 4ε, where squares underflow or lose digits. Then the
// run starts from
//   z/s,  s = 2^⌊log2 max_k max(|Re z_k|, |Im z_k|)⌋
// instead (the same direction, exactly: s is a power of two; 1 ≤ ‖z/s‖ < 2√(2D)),
// with ‖z‖ = s·‖z/s‖. Only a vector whose every component is zero keeps
// ‖z‖ = 0: the one start vector with no direction.
template <class Real>
struct StartVector {
  Real norm = 0;                               // ‖z‖
  std::vector<std::complex<Real>> rescaled;    // z/s, or empty when z itself is used
  Real start_norm = 0;                         // ‖z/s‖, or ‖z‖

  // the vector to normalise and start from
  const std::vector<std::complex<Real>>& vector(const std::vector<std::complex<Real>>& z) const {
    return rescaled.empty() ? z : rescaled;
  }
};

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
StartVector<Real> start_vector(const std::vector<std::complex<Real>>& z) {
  StartVector<Real> start;
  start.norm = start.start_norm = host_norm(z);
  if (!std::isinf(start.norm) && !(start.norm < four_eps<Real>())) return start;  // NaN too: it propagates
  const Real largest = largest_part<Real>(z.size(), [&z](std::size_t k) { return z[k]; });
  if (!std::isfinite(largest) || largest == Real(0)) return start;  // infinite parts propagate; zero stays zero
  const Real s = power_of_two_scale(largest);
  start.rescaled.resize(z.size());
  for (std::size_t k = 0; k < z.size(); ++k) start.rescaled[k] = std::complex<Real>(z[k].real() / s, z[k].imag() / s);
  start.start_norm = host_norm(start.rescaled);
  start.norm = s * start.start_norm;
  return start;
}

// Columns O v_j formed per blocked projection pass: a few extra vectors keep
// the working set close to the Krylov basis itself at large dimensions.
inline constexpr std::size_t kColumnsPerPass = 8;

}  // namespace vantrel::detail::dynamics
