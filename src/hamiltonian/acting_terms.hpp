// Which terms of an operator sum act on a basis.
//
// A term compiles into records (mask, value, flip, sign_mask, c): the record
// takes each column word o with (o AND mask) = value to o XOR flip with the
// element c·(−1)^popcount(o AND sign_mask). Within H on a basis a record counts
// when
//   (1) some basis word o has (o AND mask) = value, and
//   (2) the records of all terms with the same (mask, value, flip, sign_mask)
//       sum to a coefficient c ≠ 0 (terms that cancel exactly are nothing).
// A term acts on the basis when one of its records counts. A term that does
// not — zero on every basis state (S⁺S⁺ on one spin-½ site, a doubly
// occupied t-J site), cancelled by other terms, or with coefficient 0 — adds
// nothing to any matrix element, so it takes no part in the energy unit, the
// accepted coupling range, the diagonal, the compiled records, the sector
// check or the Hermiticity test. Its coefficient must still be a finite number.
#pragma once

#include <cstddef>
#include <vector>

#include "model/basis.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

struct ActingTerms {
  std::vector<bool> acts;  // per term; empty when every term acts
  bool every() const { return acts.empty(); }
  bool operator()(std::size_t term) const { return acts.empty() || acts[term]; }
};

// The terms of ops that act on a non-empty basis. Costs one compilation of
// every term and, for the column test (1), a pass over basis words that stops
// once every pattern has met one (words are taken spread over the whole basis
// first, so a model whose terms all act is usually decided within a small
// share of it).
ActingTerms acting_terms(const Basis& basis, const Site& site, const OpSum& ops);

}  // namespace vantrel::detail
