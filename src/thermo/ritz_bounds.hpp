// Ritz values with the error bounds of the Lanczos run that produced them.
//
// After n steps, H V = V T + β_n v_n e_nᵀ (V = [v_0 … v_{n−1}], T =
// tridiag(β, α, β), v_n the unit residual direction). For an eigenpair
// T z_k = E_k z_k the Ritz vector y_k = V z_k then has the residual
//   ‖H y_k − E_k y_k‖ = |β_n · z_k[n−1]| =: b_k,
// so an eigenvalue of H lies within b_k of E_k (up to rounding). Copies of
// one eigenvalue that the recurrence makes without reorthogonalisation
// ("ghosts") are each within their own b_k of it; levels further apart than
// their bounds are distinct.
//
// Interfaces (namespace vantrel::thermo, Real = float or double):
//   RitzEnds<Real> ritz_ends(alphas, betas, n, beta_n)
//       E_k ascending, s_k = z_k[0] and b_k = |β_n·z_k[n−1]| of the order-n
//       T; E_k and s_k are bitwise those of linalg's tridiag_eigensystem_full
//       (the same QR iteration, rows 0 and n−1 of Z accumulated alone).
//   Real ritz_bound(beta_n, z_last)   b_k = |β_n·z_k[n−1]|.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "linalg/tridiagonal.hpp"

namespace vantrel::thermo {

template <class Real>
Real ritz_bound(Real beta_n, Real z_last) {
  return std::abs(beta_n * z_last);
}

template <class Real>
struct RitzEnds {
  std::vector<Real> eigenvalues;       // E_k ascending
  std::vector<Real> first_components;  // s_k = z_k[0]
  std::vector<Real> bounds;            // b_k = |β_n·z_k[n−1]|
};

template <class Real>
RitzEnds<Real> ritz_ends(const std::vector<Real>& alphas, const std::vector<Real>& betas, int n, Real beta_n) {
  namespace dl = ::vantrel::detail::linalg;
  RitzEnds<Real> result;
  if (n <= 0) return result;
  if (n == 1) return {{alphas[0]}, {Real(1)}, {std::abs(beta_n)}};
  dl::TridiagBands<Real> t(alphas, betas, n);
  // rows 0 and n−1 of Z, starting as those of the identity; (a, b) ← (c·a + s·b, s·a − c·b) per reflection
  std::vector<Real> first(n, Real(0)), last(n, Real(0));
  first[0] = Real(1);
  last[n - 1] = Real(1);
  auto reflect_end_rows = [&first, &last](int i, Real c, Real s) {
    for (std::vector<Real>* row : {&first, &last}) {
      const Real a = (*row)[i], b = (*row)[i + 1];
      (*row)[i] = c * a + s * b;
      (*row)[i + 1] = s * a - c * b;
    }
  };
  dl::tridiag_qr_iterate(t.d, t.e, n, reflect_end_rows);
  for (const std::int32_t k : dl::ascending_order(t.d)) {  // E_k = d[idx[k]]
    result.eigenvalues.push_back(t.d[k]);
    result.first_components.push_back(first[k]);
    result.bounds.push_back(ritz_bound(beta_n, last[k]));
  }
  return result;
}

}  // namespace vantrel::thermo
