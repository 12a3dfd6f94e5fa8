// Facts about a concrete basis that the abstract interface does not carry:
// its site count and, where it stores one, its ascending state list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/basis.hpp"
#include "model/listed_basis.hpp"

namespace vantrel::detail {

// Number of lattice sites, or nothing for a basis type this library does not know.
std::optional<int> basis_nsites(const Basis& basis);

// The stored state list; nullptr for the implicit complete spin-1/2 basis and
// for unknown basis types.
const std::vector<std::uint64_t>* basis_state_list(const Basis& basis);

// True when state(i) == i for every index without a stored list.
bool basis_is_implicit(const Basis& basis);

// The quantum numbers that the basis's sector fixes; none for an unconstrained
// basis and for basis types this library does not know.
std::vector<FixedCount> basis_fixed_counts(const Basis& basis);

}  // namespace vantrel::detail
