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
using thermo::host_norm;
using thermo::load_start_vector;
using thermo::sample_step_cap;

// Columns O v_j formed per blocked projection pass: a few extra vectors keep
// the working set close to the Krylov basis itself at large dimensions.
inline constexpr std::size_t kColumnsPerPass = 8;

}  // namespace vantrel::detail::dynamics
