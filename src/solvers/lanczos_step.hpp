// The three-term part of a Lanczos step, shared by the solvers that keep
// their own reorthogonalisation after it:
//   w = H·v_j,  α_j = Re⟨v_j|w⟩,  w ← w − α_j·v_j,  w ← w − β_{j−1}·v_{j−1} (when j has a predecessor).
#pragma once

#include <complex>

#include "linalg/vector_kernels.hpp"

namespace vantrel::detail {

// Returns α_j; w holds the reduced H·v_j.
template <class Hamiltonian, class View, class Real>
Real lanczos_three_term(const Hamiltonian& H, const View& v_curr, const View& v_prev, bool has_previous,
                        Real beta_previous, View& w) {
  using C = typename View::non_const_value_type;
  H.apply(v_curr, w);                                                      // w = H v_j
  const Real alpha = kernels::dot(v_curr, w).real();                       // α_j = Re⟨v_j|w⟩
  kernels::axpy(C(-alpha, 0), v_curr, w);                                  // w −= α_j v_j
  if (has_previous) kernels::axpy(C(-beta_previous, 0), v_prev, w);        // w −= β_{j−1} v_{j−1}
  return alpha;
}

}  // namespace vantrel::detail
