// Inverse temperatures from Python. They arrive as doubles; the single-precision
// functions round them to float, and a finite β beyond float's range would
// round to an infinity without a word, so it is refused here (ValueError).
// Double precision takes the values as they are, the grid without a copy.
#pragma once

#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::bindings {

template <class Real>
Real beta_argument(double beta) {
  const Real rounded = static_cast<Real>(beta);
  if (std::isfinite(beta) && !std::isfinite(rounded))
    throw std::invalid_argument("inverse temperature beta is beyond the single-precision range");
  return rounded;
}

template <class Real>
std::vector<Real> beta_grid_argument(std::vector<double>&& grid) {
  if constexpr (std::is_same_v<Real, double>) {
    return std::move(grid);
  } else {
    std::vector<Real> rounded;
    rounded.reserve(grid.size());
    for (double beta : grid) rounded.push_back(beta_argument<Real>(beta));
    return rounded;
  }
}

}  // namespace vantrel::bindings
