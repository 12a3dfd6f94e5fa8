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

#include "base/interrupt.hpp"
#include "linalg/scaled_norm.hpp"
#include "thermo/projection.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel::detail::dynamics {

using thermo::host_norm;
using thermo::load_start_vector;
using thermo::sample_step_cap;

// A caller's start vector z and its norm ‖z‖ = s·‖z/s‖ (linalg/scaled_norm.hpp,
// with the host sum in component order as the plain norm): the run starts
// from z itself when s = 1, else from z/s (the same direction, exactly). Only
// a vector whose every component is zero has ‖z‖ = 0: the one start vector
// with no direction.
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

template <class Real>
StartVector<Real> start_vector(const std::vector<std::complex<Real>>& z) {
  const ScaledNorm<Real> n = scaled_norm<Real>(z.size(), [&z](std::size_t k) { return z[k]; }, host_norm(z));
  StartVector<Real> start;
  start.norm = n.value();
  start.start_norm = n.norm;
  if (n.scale == Real(1) || n.scale == Real(0)) return start;
  start.rescaled.resize(z.size());
  for (std::size_t k = 0; k < z.size(); ++k)
    start.rescaled[k] = std::complex<Real>(z[k].real() / n.scale, z[k].imag() / n.scale);
  return start;
}

// Times without a phase e^{−iEt}: NaN and ±∞ are refused (std::invalid_argument)
// in the words the thermodynamics uses for β.
template <class Real>
void check_time_grid(const std::vector<Real>& time_grid) {
  for (std::size_t p = 0; p < time_grid.size(); ++p) {
    check_interrupt_every_entries(p, kGridInterruptStride);  // Ctrl-C on a long grid
    const Real t = time_grid[p];
    if (std::isnan(t)) throw std::invalid_argument("time t is not a number");
    if (std::isinf(t)) throw std::invalid_argument("time t is infinite");
  }
}

// Columns O v_j formed per blocked projection pass: a few extra vectors keep
// the working set close to the Krylov basis itself at large dimensions.
inline constexpr std::size_t kColumnsPerPass = 8;

}  // namespace vantrel::detail::dynamics
