// The checks a Hamiltonian's arguments pass before any table is built, and
// which terms act on the basis (acting_terms.hpp).
//
// The first failing check raises (std::invalid_argument unless the site's own
// error says otherwise), in this order:
//   1. a basis and a site are given, with the same bits per site;
//   2. every factor acts on a site of the basis;
//      (the parallel runtime is started here, the first time arguments pass)
//   3. every term compiles (the site's error of the first that does not);
//   4. every coefficient is a finite number;
//   5. the coefficients of the terms that act lie within the couplings the
//      precision handles (energy_scale.hpp).
// Errors come in the order of a construction that applies every term to every
// basis word before it compiles any (site_errors.hpp): an error of the site's
// apply comes before any of 3–5, and where none of 3–5 fails it surfaces
// where the tables are built, after the memory claim (in the diagonal pass for
// the terms that act, from raise_apply_error_of_idle_terms for the others).
// Over an empty basis nothing is applied or compiled, and no term acts.
#pragma once

#include <memory>

#include "hamiltonian/acting_terms.hpp"
#include "model/basis.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

template <class Real>
ActingTerms validated_acting_terms(const std::shared_ptr<Basis>& basis, const std::shared_ptr<Site>& site,
                                   const OpSum& ops);

// A term that does not act is left out of the diagonal pass, yet applying it
// may raise (a factor after a number operator that gave 0, which compile
// never reaches): when one does, raises the error of apply that a pass over
// every term meets first.
void raise_apply_error_of_idle_terms(const Basis& basis, const Site& site, const OpSum& ops,
                                     const ActingTerms& acting);

}  // namespace vantrel::detail
