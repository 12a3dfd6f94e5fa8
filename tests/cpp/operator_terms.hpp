// Operator terms for tests: coeff · (factors, the first listed acting first)
// spelled as one call.
#pragma once

#include <complex>
#include <utility>
#include <vector>

#include "model/operators.hpp"

namespace vantrel::test {

inline OperatorTerm make_term(std::complex<double> coeff, std::vector<OperatorFactor> factors) {
  OperatorTerm term;
  term.coeff = coeff;
  term.factors = std::move(factors);
  return term;
}

}  // namespace vantrel::test
