// Neumaier's compensated sum, for the sums in double of H's diagonal:
//   s ← s + x,  e ← e + (the addition's rounding error, exact in double),
// so that s + e is correct far below double rounding however large the
// partial sums that cancel in it (a field h·ΣSz that is 0 on the sector, a
// shift s taken off D).
#pragma once

#include <cmath>

namespace vantrel::detail {

inline void add_compensated(double& sum, double& error, double x) {
  const double t = sum + x;
  error += std::abs(sum) >= std::abs(x) ? (sum - t) + x : (x - t) + sum;
  sum = t;
}

}  // namespace vantrel::detail
