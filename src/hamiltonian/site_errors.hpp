// The first error a site raises while the diagonal pass applies terms to the
// basis words.
//
// The diagonal pass D[i] = Σ_t ⟨s_i|term_t|s_i⟩ applies each term factor by
// factor with Site::apply, rows outer and terms inner, a term stopping at its
// first annihilating factor; it runs before any term is compiled, so an
// error of apply (an operator name the site does not know, met on some basis
// word) is what a user sees before any error of compile, and before any
// refusal of a coefficient. The Hamiltonian leaves the terms that do not act
// out of its diagonal; this pass applies the terms it is given, whether they
// act or not, to find that error.
#pragma once

#include <exception>
#include <vector>

#include "model/basis.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

// The error of the lowest row on which applying one of `terms` raises, and on
// that row of the first such term; null when none raises. Answers Ctrl-C.
std::exception_ptr first_apply_error(const Basis& basis, const Site& site, const std::vector<OperatorTerm>& terms);

}  // namespace vantrel::detail
