// The energy unit a Hamiltonian is solved in.
//
// The scales of a Hamiltonian, named once for every solver:
//   σ    energy scale (MatrixFreeHamiltonianT::energy_scale()): the largest
//        |Re|, |Im| of what H holds, diagonal elements and merged records;
//        it grows with the lattice. Float rounding of energies is ε·σ.
//   σ_m  move scale (move_scale()): the largest energy of one move of H, the
//        larger of its largest record and the largest change of the diagonal
//        along one record; J on a Heisenberg ring at any length.
//   τ    tolerance scale (solvers/recurrence_scale.hpp, RecurrenceScale):
//        σ_m, or 1 for the zero H; a solver's tol means tol·τ.
//   k    the exponent of the unit H_u = 2^−k·H the solvers work in (below).
//   d_min − θ  the low-energy scale of a Lanczos run: how far its lowest Ritz
//        value lies below H's lowest diagonal element
//        (solvers/lanczos_convergence.hpp).
//
// Squares of norms, energies and products β·E over- or underflow long before
// the couplings themselves do (in float, ‖H v‖² of couplings 1e-22 is below the
// smallest number). So every solver works on
//   H_u = 2^−k · H,   k = 0 for 2^−16 ≤ c ≤ 2^16, else k = ⌊log2 c⌋,
// c the largest |Re|, |Im| of the coefficients of the terms that act on the
// basis (acting_terms.hpp), and scales back:
//   E = 2^k·E_u (energies, ω, η, α, β_Lanczos),  β_u = 2^k·β,  t_u = 2^k·t,
//   x = 2^−k·x_u (quantities in 1/energy: correction vectors, A(ω)).
// Multiplying by a power of two is exact, so every step on H_u is the step on
// H with all energies scaled: results are those of a model whose largest
// coupling lies in [1, 2), whatever the unit. Couplings of order one keep
// k = 0 and their bits.
//
// Accepted coefficient magnitudes (max(|Re|, |Im|) 0 or within):
//   float  2^−110 … 2^110   (7.7e-34 … 1.3e33)
//   double 2^−1000 … 2^1000 (9.3e-302 … 1.1e301)
// leaving 2^16 or more between the largest couplings and the precision's
// overflow, and between the smallest and its subnormal numbers. The smaller
// part of a coefficient is not limited: what of it the precision cannot hold
// after the rescaling is below 2^−126 (float) or 2^−1022 (double) of the
// largest coupling, under the rounding of H.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>

namespace vantrel::detail {

// Largest |binary exponent| a coefficient of the precision may have.
template <class Real>
inline constexpr int kCouplingExponentLimit = std::is_same_v<Real, float> ? 110 : 1000;

// Couplings with exponents in [−16, 16] are solved in their own unit.
inline constexpr int kOwnUnitExponent = 16;

// max(|Re c|, |Im c|): the magnitude the limits apply to (never overflows).
inline double coupling_magnitude(std::complex<double> c) { return std::max(std::abs(c.real()), std::abs(c.imag())); }

// True when a finite magnitude m is 0 or within 2^±limit.
template <class Real>
bool coupling_in_range(double m) {
  constexpr int limit = kCouplingExponentLimit<Real>;
  return m == 0.0 || (m >= std::ldexp(1.0, -limit) && m <= std::ldexp(1.0, limit));
}

// k for the largest coupling magnitude c: 0 within 2^±16 (or c = 0), else ⌊log2 c⌋.
inline int energy_exponent_for(double largest) {
  if (largest == 0.0) return 0;
  const int e = std::ilogb(largest);
  return e >= -kOwnUnitExponent && e < kOwnUnitExponent ? 0 : e;
}

// E_u = 2^−k·E and back, E = 2^k·E_u.
template <class Real>
Real to_energy_unit(Real energy, int k) {
  return std::ldexp(energy, -k);
}
template <class Real>
Real from_energy_unit(Real energy_u, int k) {
  return std::ldexp(energy_u, k);
}

// β and t are inverse energies: β_u = 2^k·β. A finite x whose product leaves
// the finite numbers is held at the largest one (the same ground-state limit,
// or the same meaningless phase) rather than made ±inf by the rescaling; ±inf
// and NaN pass through as given.
template <class Real>
Real inverse_energy_to_unit(Real x, int k) {
  if (!std::isfinite(x)) return x;
  constexpr Real top = std::numeric_limits<Real>::max();
  return std::clamp(std::ldexp(x, k), -top, top);
}

// And back, for quantities in 1/energy computed on H_u: x = 2^−k·x_u.
template <class Real>
Real inverse_energy_from_unit(Real x_u, int k) {
  return std::ldexp(x_u, -k);
}

}  // namespace vantrel::detail
