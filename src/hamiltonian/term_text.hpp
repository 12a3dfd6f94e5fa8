// An operator term as the user wrote it, for error texts: "term 3 (0.5,
// "Sp", 0, "Sm", 1)", the coefficient in Python's notation (1j, (0.5-2j)).
#pragma once

#include <cstddef>
#include <string>

#include "model/operators.hpp"

namespace vantrel::detail {

std::string term_text(const OperatorTerm& term, std::size_t index);

}  // namespace vantrel::detail
