// An operator term as the user wrote it, for error texts: "term 3 (0.5,
// "Sp", 0, "Sm", 1)", the coefficient in Python's notation (1j, (0.5-2j)).
// A term of more than kQuotedFactors factors is quoted by its first and last
// kQuotedFactors/2 and its length, so that a message stays a few lines long:
// "term 3 (1, "Sz", 0, "Sz", 1, "Sz", 2, "Sz", 3, ..., "Sz", 6, "Sz", 7,
// "Sz", 8, "Sz", 9; 100002 factors)".
#pragma once

#include <cstddef>
#include <string>

#include "model/operators.hpp"

namespace vantrel::detail {

inline constexpr std::size_t kQuotedFactors = 8;

std::string term_text(const OperatorTerm& term, std::size_t index);

}  // namespace vantrel::detail
