#include "hamiltonian/term_text.hpp"

#include <vector>

#include "model/state_list.hpp"

namespace vantrel::detail {

namespace {

// Python's spelling of a complex number: 0.5, 1j, (0.5-2j).
std::string coefficient_text(std::complex<double> c) {
  if (c.imag() == 0.0) return shortest_text(c.real());
  const std::string imaginary = shortest_text(c.imag()) + "j";
  if (c.real() == 0.0) return imaginary;
  std::string text(1, '(');
  text += shortest_text(c.real());
  if (c.imag() >= 0.0) text += '+';
  text += imaginary;
  text += ')';
  return text;
}

}  // namespace

std::string term_text(const OperatorTerm& term, std::size_t index) {
  const std::vector<OperatorFactor>& factors = term.factors;
  // ", "Sz", 3" for factors [first, last)
  const auto factor_texts = [&factors](std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t f = first; f < last; ++f) text += ", \"" + factors[f].op + "\", " + std::to_string(factors[f].site);
    return text;
  };
  std::string text = "term " + std::to_string(index) + " (" + coefficient_text(term.coeff);
  if (factors.size() <= kQuotedFactors) return text + factor_texts(0, factors.size()) + ")";
  // a long term: its first and last factors around "...", then its length
  const std::size_t end_part = kQuotedFactors / 2;
  return text + factor_texts(0, end_part) + ", ..." + factor_texts(factors.size() - end_part, factors.size()) +
         "; " + std::to_string(factors.size()) + " factors)";
}

}  // namespace vantrel::detail
