// Tolerances shared by every numerical layer.
#pragma once

#include <limits>

namespace vantrel::detail {

// 4ε of the working precision (2^-21 in float, 2^-50 in double): the norm
// below which a vector counts as vanishing, the Lanczos breakdown threshold on
// the recurrence's scale and the deflation threshold of the tridiagonal QR
// iteration.
template <class Real>
constexpr Real four_eps() {
  return Real(4) * std::numeric_limits<Real>::epsilon();
}

}  // namespace vantrel::detail
