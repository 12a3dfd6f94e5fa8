// Reference evaluations shared by the site tests: the instruction rule and the
// factor-by-factor application, both written independently of the compiler.
#pragma once

#include <bit>
#include <complex>
#include <cstdint>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"
#include "operator_terms.hpp"

namespace vantrel::test {

using Word = std::uint64_t;
using Amplitude = std::complex<double>;

// What a term does to one column word o: nothing, or coeff·⟨row|term|o⟩ at one row.
struct Action {
  bool hit = false;
  Word row = 0;
  Amplitude amplitude{};
  int matches = 0;  // number of matching instructions (compiled form only)
};

// Instruction rule: o ↦ o ⊕ flip with coeff·(−1)^popcount(o ∧ sign_mask) when (o ∧ mask) = value.
inline Action evaluate_instructions(const std::vector<Instruction>& instructions, Word o) {
  Action result;
  for (const Instruction& in : instructions) {
    if ((o & in.mask) != in.value) continue;
    ++result.matches;
    result.hit = true;
    result.row = o ^ in.flip;
    result.amplitude = (std::popcount(o & in.sign_mask) % 2 == 1) ? -in.coeff : in.coeff;
  }
  return result;
}

// Factors applied in list order with Site::apply: amplitude = coeff · Π amplitude_k.
inline Action apply_factors(const Site& site, const OperatorTerm& term, Word o) {
  Action result;
  Word state = o;
  Amplitude amplitude = term.coeff;
  for (const OperatorFactor& f : term.factors) {
    const ApplyResult r = site.apply(f.op, f.site, state);
    if (!r.ok) return result;
    state = r.new_state;
    amplitude *= r.amplitude;
  }
  result.hit = true;
  result.row = state;
  result.amplitude = amplitude;
  return result;
}

// Table-driven cases print as their label in test output.
template <class Case>
  requires requires(const Case& c) { c.label; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

// Test-name generator for table-driven cases: the case's label.
struct CaseLabel {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.label;
  }
};

// Runs f and expects an exception of exactly type E (not a subclass) with the given text.
template <class E, class F>
void expect_exact_throw(F&& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const std::exception& e) {
    EXPECT_EQ(typeid(e), typeid(E)) << "wrong exception type for: " << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace vantrel::test
