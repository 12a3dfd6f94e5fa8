// Which spin quantum numbers S describe a lattice of spins, and which sector
// values Sz can be asked for.
//   A site of spin S has the levels m = −S, −S + 1, …, S: S > 0 (NaN is not).
//   A basis lists those 2S + 1 levels, which needs 2S a whole number.
//   A sector value Sz is a finite number: NaN or ±inf selects no state and
//   cannot mean anything.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/state_list.hpp"

namespace vantrel::detail {

inline bool spin_is_positive(double S) { return S > 0.0; }

// S > 0 and 2S a whole number: 1/2, 1, 3/2, …
inline bool spin_is_half_multiple(double S) {
  const double twice = 2.0 * S;
  return spin_is_positive(S) && std::isfinite(twice) && twice == std::floor(twice);
}

// Throws std::invalid_argument naming `basis` and the first sz value that is
// NaN or infinite.
inline void check_sz_values(const std::vector<double>& sz, const char* basis) {
  for (double x : sz)
    if (!std::isfinite(x))
      throw std::invalid_argument(std::string(basis) + ": sector value sz = " + shortest_text(x) +
                                  " is not a finite number.");
}

}  // namespace vantrel::detail
