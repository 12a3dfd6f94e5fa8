// The compiled records of an operator sum, term by term: every pass that
// reads them (the Hamiltonian's own records, which terms act, the sector
// check, the Hermiticity test) walks the terms through this one loop, which
// answers a pending Ctrl-C every kTermsPerInterruptCheck terms.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "base/interrupt.hpp"
#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

inline constexpr std::size_t kTermsPerInterruptCheck = 4096;

// The loop itself: f(t, compile(t)) for t = 0, 1, … < n in order.
template <class Compile, class F>
void walk_terms(std::size_t n, Compile&& compile, F&& f) {
  for (std::size_t t = 0; t < n; ++t) {
    if (t % kTermsPerInterruptCheck == kTermsPerInterruptCheck - 1) check_interrupt();
    f(t, compile(t));
  }
}

// f(t, records of term t) for t = 0, 1, … in order; a term for which
// `compiled(t)` is false gets no records (it is not compiled).
template <class Compiled, class F>
void for_each_compiled_term(const Site& site, const std::vector<OperatorTerm>& terms, Compiled&& compiled, F&& f) {
  walk_terms(
      terms.size(), [&](std::size_t t) { return compiled(t) ? site.compile(terms[t]) : std::vector<Instruction>{}; },
      f);
}

// The same over every term.
template <class F>
void for_each_compiled_term(const Site& site, const std::vector<OperatorTerm>& terms, F&& f) {
  for_each_compiled_term(site, terms, [](std::size_t) { return true; }, f);
}

// The same over the terms before the first one whose compile raises: that
// error is returned rather than thrown (null when every term compiled). Only
// the site's compile is caught; a Ctrl-C leaves as always.
template <class F>
std::exception_ptr for_each_compiled_term_until_error(const Site& site, const std::vector<OperatorTerm>& terms,
                                                      F&& f) {
  std::exception_ptr error;
  walk_terms(
      terms.size(),
      [&](std::size_t t) {
        if (!error) {
          try {
            return site.compile(terms[t]);
          } catch (...) {
            error = std::current_exception();
          }
        }
        return std::vector<Instruction>{};
      },
      [&](std::size_t t, const std::vector<Instruction>& records) {
        if (!error) f(t, records);
      });
  return error;
}

}  // namespace vantrel::detail
