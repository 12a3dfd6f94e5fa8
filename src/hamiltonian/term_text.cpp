#include "hamiltonian/term_text.hpp"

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
  std::string text = "term " + std::to_string(index) + " (" + coefficient_text(term.coeff);
  for (const OperatorFactor& f : term.factors) text += ", \"" + f.op + "\", " + std::to_string(f.site);
  return text + ")";
}

}  // namespace vantrel::detail
