// The compiled records of an operator sum, term by term: every pass that
// reads them (the Hamiltonian's own records, which terms act, the sector
// check, the Hermiticity test) walks the terms through this one loop, which
// answers a pending Ctrl-C every kTermsPerInterruptCheck terms.
#pragma once

#include <cstddef>
#include <vector>

#include "base/interrupt.hpp"
#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

inline constexpr std::size_t kTermsPerInterruptCheck = 4096;

// f(t, records of term t) for t = 0, 1, … in order; a term for which
// `compiled(t)` is false gets no records (it is not compiled).
template <class Compiled, class F>
void for_each_compiled_term(const Site& site, const std::vector<OperatorTerm>& terms, Compiled&& compiled, F&& f) {
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (t % kTermsPerInterruptCheck == kTermsPerInterruptCheck - 1) check_interrupt();
    f(t, compiled(t) ? site.compile(terms[t]) : std::vector<Instruction>{});
  }
}

// The same over every term.
template <class F>
void for_each_compiled_term(const Site& site, const std::vector<OperatorTerm>& terms, F&& f) {
  for_each_compiled_term(site, terms, [](std::size_t) { return true; }, f);
}

}  // namespace vantrel::detail
