// Inverse temperatures and times from Python (both inverse energies). They
// arrive as doubles; the single-precision functions round them to float, and a
// finite β or t beyond float's range would round to an infinity without a
// word, so it is refused here (ValueError "inverse temperature beta is beyond
// the single-precision range", "time t is beyond …"). NaN and ±∞ pass to the
// solvers, which refuse them in the same words ("… is not a number", "… is
// infinite"). Double precision takes the values as they are, a grid without a
// copy.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::bindings {

// `value` rounded to Real; `quantity` names it in the refusal.
template <class Real>
Real inverse_energy_argument(double value, const char* quantity) {
  const Real rounded = static_cast<Real>(value);
  if (std::isfinite(value) && !std::isfinite(rounded))
    throw std::invalid_argument(std::string(quantity) + " is beyond the single-precision range");
  return rounded;
}

template <class Real>
std::vector<Real> inverse_energy_grid_argument(std::vector<double>&& grid, const char* quantity) {
  if constexpr (std::is_same_v<Real, double>) {
    return std::move(grid);
  } else {
    std::vector<Real> rounded;
    rounded.reserve(grid.size());
    for (double value : grid) rounded.push_back(inverse_energy_argument<Real>(value, quantity));
    return rounded;
  }
}

// An energy the caller gives (E0, ω, η of the correction vector): a finite
// number within Real's range, else ValueError "<quantity> is not a number",
// "<quantity> is infinite" or "<quantity> is beyond the single-precision
// range". Any of them would reach the solver as a NaN or an infinity that
// ends it at once with a finite but meaningless A(ω).
template <class Real>
Real finite_energy_argument(double value, const char* quantity) {
  if (std::isnan(value)) throw std::invalid_argument(std::string(quantity) + " is not a number");
  if (std::isinf(value)) throw std::invalid_argument(std::string(quantity) + " is infinite");
  return inverse_energy_argument<Real>(value, quantity);
}

template <class Real>
Real beta_argument(double beta) {
  return inverse_energy_argument<Real>(beta, "inverse temperature beta");
}

template <class Real>
std::vector<Real> beta_grid_argument(std::vector<double>&& grid) {
  return inverse_energy_grid_argument<Real>(std::move(grid), "inverse temperature beta");
}

template <class Real>
std::vector<Real> time_grid_argument(std::vector<double>&& grid) {
  return inverse_energy_grid_argument<Real>(std::move(grid), "time t");
}

}  // namespace vantrel::bindings
