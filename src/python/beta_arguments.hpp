// Inverse temperatures and times from Python (both inverse energies). They
// arrive as doubles; the single-precision functions round them to float, and a
// finite β or t beyond float's range would round to an infinity without a
// word, so it is refused here (ValueError "inverse temperature beta is beyond
// the single-precision range", "time t is beyond …"). NaN and ±∞ pass to the
// solvers, which refuse them in the same words ("… is not a number", "… is
// infinite").
//
// A grid arrives as any Python sequence of numbers and is converted here, in
// the function's body: the binding library's own conversion to a list runs
// where an exception cannot pass, so a grid the process cannot hold ended it
// (std::terminate) instead of raising MemoryError. Here the grid is claimed
// (base/memory_request.hpp) and then converted, and a refusal names the call.
#pragma once

#include <nanobind/nanobind.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/memory_request.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// `value` rounded to Real; `quantity` names it in the refusal.
template <class Real>
Real inverse_energy_argument(double value, const char* quantity) {
  const Real rounded = static_cast<Real>(value);
  if (std::isfinite(value) && !std::isfinite(rounded))
    throw std::invalid_argument(std::string(quantity) + " is beyond the single-precision range");
  return rounded;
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

// A grid parameter: a sequence of numbers (a list, a tuple, a NumPy array).
using GridArg = nb::typed<nb::sequence, double>;

// The grid rounded to Real, each entry as inverse_energy_argument takes it.
// `call` names the function in a refusal of the grid's memory; a refusal
// from within a solver is named by its binding anyway (define_solver.hpp).
template <class Real>
std::vector<Real> inverse_energy_grid_argument(const GridArg& grid, const char* quantity, const std::string& call) {
  const std::size_t n = nb::len(grid);
  const detail::MemoryRequest request(call, std::string("the ") + quantity + " grid",
                                      {{std::string(quantity) + " grid", {n}, sizeof(Real)}});
  detail::claim_memory(request);
  std::vector<Real> values;
  try {
    values.reserve(n);
  } catch (const std::bad_alloc&) {  // granted to the claim, taken since
    throw detail::MemoryRefused(request);
  }
  for (nb::handle entry : grid) {
    detail::check_interrupt_every_entries(values.size(), detail::kGridInterruptStride);  // Ctrl-C on a long grid
    double value = 0;
    if (!nb::try_cast<double>(entry, value))
      throw nb::type_error((std::string("every entry of the ") + quantity + " grid must be a real number").c_str());
    values.push_back(inverse_energy_argument<Real>(value, quantity));
  }
  return values;
}

template <class Real>
Real beta_argument(double beta) {
  return inverse_energy_argument<Real>(beta, "inverse temperature beta");
}

template <class Real>
std::vector<Real> beta_grid_argument(const GridArg& grid, const std::string& call) {
  return inverse_energy_grid_argument<Real>(grid, "inverse temperature beta", call);
}

template <class Real>
std::vector<Real> time_grid_argument(const GridArg& grid, const std::string& call) {
  return inverse_energy_grid_argument<Real>(grid, "time t", call);
}

}  // namespace vantrel::bindings
