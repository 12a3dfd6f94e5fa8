// Which terms of an operator sum act on a basis.
//
// A term compiles into records (mask, value, flip, sign_mask, c): the record
// takes each column word o with (o AND mask) = value to o XOR flip with the
// element c·(−1)^popcount(o AND sign_mask). Only records with c ≠ 0 for which
//   (1) some basis word o has (o AND mask) = value
// are part of H on the basis. Among those, records with the same
// (mask, value, flip, sign_mask) add up, and
//   (2) they cancel as a whole when their coefficients sum to exactly 0, and
//       otherwise records c and −c cancel in pairs.
// Terms joined by a cancelling set act or not together (removing all of them
// leaves every matrix element as it is); they act when one of them has a
// record of (1) left over by (2). A term that does not act — zero on every
// basis state (S⁺S⁺ on one spin-½ site, a doubly occupied t-J site), cancelled
// exactly by other terms, with coefficient 0, or any term on a basis without
// states — adds nothing to any matrix element, so it takes no part in the
// energy unit, the accepted coupling range, the diagonal, the compiled
// records, the sector check or the Hermiticity test. Its coefficient must
// still be a finite number.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "model/basis.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

class ActingTerms {
 public:
  // Every term acts (also the state of a Hamiltonian not yet built).
  ActingTerms() = default;
  // Term t acts when acts[t].
  explicit ActingTerms(std::vector<bool> acts);
  // No term of n acts.
  static ActingTerms none(std::size_t n) { return ActingTerms(std::vector<bool>(n, false)); }

  bool every() const { return every_; }
  bool operator()(std::size_t term) const { return every_ || acts_[term]; }

 private:
  bool every_ = true;
  std::vector<bool> acts_;  // per term; not read when every_
};

// The outcome of the scan: which terms act, or, when the site cannot compile
// some term, the error its compile raised for the first such term (then
// `acting` is not decided). The error is handed back rather than thrown so
// that the caller can report an error of the site's apply first.
struct ActingTermsScan {
  ActingTerms acting;
  std::exception_ptr compile_error;
};

// The terms of ops that act on the basis. Costs one compilation of every term
// and, for the column test (1), a pass over basis words that stops once every
// pattern has met one (words are taken spread over the whole basis first, so
// a model whose terms all act is usually decided within a small share of it).
// On a basis without states no term acts and nothing is compiled.
ActingTermsScan acting_terms(const Basis& basis, const Site& site, const OpSum& ops);

}  // namespace vantrel::detail
