// Small pieces shared by the dynamics routines.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::detail::dynamics {

// 4ε: the threshold for vanishing norms and Lanczos breakdown.
template <class Real>
constexpr Real four_eps() {
  return Real(4) * std::numeric_limits<Real>::epsilon();
}

// ‖v‖ = sqrt(Σ_i (Re v_i² + Im v_i²)), summed on the calling thread in index order.
template <class Real>
Real host_norm(const std::vector<std::complex<Real>>& v) {
  Real sum = 0;
  for (const std::complex<Real>& z : v) sum += z.real() * z.real() + z.imag() * z.imag();
  return std::sqrt(sum);
}

// m = min(n_steps, D), D narrowed to a 32-bit int for the comparison.
inline std::int32_t step_cap(int n_steps, std::size_t dim) {
  const auto dim32 = static_cast<std::int32_t>(dim);
  return n_steps <= dim32 ? n_steps : dim32;
}

// An operator applied to vectors of H's length must act on H's space: one of
// another dimension would read and write past the ends of those vectors.
inline void require_same_dimension(const char* routine, const std::string& which, std::size_t op_dim,
                                   std::size_t h_dim) {
  if (op_dim != h_dim)
    throw std::invalid_argument(std::string(routine) + ": " + which + " has dimension " + std::to_string(op_dim) +
                                " but H has dimension " + std::to_string(h_dim));
}

}  // namespace vantrel::detail::dynamics
