/*
 * Answers each query by downcasting the basis with dynamic_cast to ListedBasis or SpinHalfBasis;
 * any other basis type gets the empty answer: no site count, false, no fixed counts or nullptr.
 */
#include "model/basis_access.hpp"

#include "model/listed_basis.hpp"
#include "model/spin_half_basis.hpp"

namespace vantrel::detail {

std::optional<int> basis_nsites(const Basis& basis) {
  if (auto listed = dynamic_cast<const ListedBasis*>(&basis)) return listed->nsites();
  return std::nullopt;
}

bool basis_is_implicit(const Basis& basis) {
  auto spin_half = dynamic_cast<const SpinHalfBasis*>(&basis);
  return spin_half && spin_half->is_implicit();
}

std::vector<FixedCount> basis_fixed_counts(const Basis& basis) {
  auto listed = dynamic_cast<const ListedBasis*>(&basis);
  return listed ? listed->fixed_counts() : std::vector<FixedCount>{};
}

const std::vector<std::uint64_t>* basis_state_list(const Basis& basis) {
  // The implicit check comes first, so an implicit basis returns nullptr even if it is also a
  // ListedBasis.
  if (basis_is_implicit(basis)) return nullptr;
  auto listed = dynamic_cast<const ListedBasis*>(&basis);
  return listed ? &listed->state_list() : nullptr;
}

}  // namespace vantrel::detail
