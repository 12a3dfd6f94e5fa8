// Terms that leave a symmetry sector. A sector fixes counts of set bits
// (Sz = popcount − N/2, n, nup, ndn) to accepted values; a compiled record
// takes a column word o with (o AND mask) = value to the row word o XOR flip
// with the element c·(−1)^popcount(o AND sign_mask).
//
// Records of different terms may cancel out of the sector (Sx Sx + Sy Sy keeps
// Sz although each product alone changes it by ±2), so the records are summed
// per flip f before they are judged. On the bits, with χ_b(o) = (−1)^(bit b of o),
//   [o_b = v_b] = (1 + (−1)^v_b·χ_b)/2,
// so a record's element, as a function of o, is the Walsh sum
//   c·2^−|mask| · Σ_{T ⊆ mask} (−1)^popcount(value AND T) · χ_(T XOR sign_mask),
// and the summed element g_f(o) of all records with flip f is one Walsh sum.
// The change of a count depends only on the bits of o in P = f AND (counted
// bits): with α those bits of o, each count changes by
//   Δ(α) = |f ∩ Q ∖ α| − |α ∩ Q|   (bits Q of that count).
// For every α whose Δ can take an accepted count to one the sector does not
// accept (counting the other bits of Q as free), g_f with the bits of P fixed
// to α, i.e. Σ_S ĝ(S)·(−1)^|S ∩ α|·χ_(S ∖ P), must vanish: otherwise the basis
// drops the elements H[o XOR f, o] that the model has. Counts on the other
// bits are not used to excuse a leak.
#pragma once

#include <optional>
#include <string>

#include "hamiltonian/acting_terms.hpp"
#include "model/basis.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

// The first leaking term in operator-sum order, as "term <i> (<coefficient>,
// "<op>", <site>, …) changes <quantity> from <x> to <y>, which the sector of
// <basis> excludes"; nothing when the terms that act on the basis together
// keep every fixed count (a term that acts on no basis word leaves nothing).
std::optional<std::string> first_sector_leak(const Basis& basis, const Site& site, const OpSum& ops,
                                             const ActingTerms& acting);

}  // namespace vantrel::detail
