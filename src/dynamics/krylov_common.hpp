// Small helpers shared by the dynamics routines. The 4ε threshold and the step
// cap min(n_steps, D) are those of the sample Lanczos recurrence; operators
// are projected into Krylov bases as the thermodynamics does it.
#pragma once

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
using thermo::sample_step_cap;

// Columns O v_j formed per blocked projection pass: a few extra vectors keep
// the working set close to the Krylov basis itself at large dimensions.
inline constexpr std::size_t kColumnsPerPass = 8;

// ‖v‖ = sqrt(Σ_i (Re v_i² + Im v_i²)), summed on the calling thread in index order.
template <class Real>
Real host_norm(const std::vector<std::complex<Real>>& v) {
  Real sum = 0;
  for (const std::complex<Real>& z : v) sum += z.real() * z.real() + z.imag() * z.imag();
  return std::sqrt(sum);
}

}  // namespace vantrel::detail::dynamics
