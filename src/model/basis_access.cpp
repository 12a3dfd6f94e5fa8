#include "model/basis_access.hpp"

#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"

namespace vantrel::detail {

namespace {
// Calls f with the concrete basis, if it is one of ours.
template <class F>
auto with_concrete(const Basis& b, F&& f) -> decltype(f(std::declval<const SpinHalfBasis&>())) {
  if (auto p = dynamic_cast<const SpinHalfBasis*>(&b)) return f(*p);
  if (auto p = dynamic_cast<const FermionBasis*>(&b)) return f(*p);
  if (auto p = dynamic_cast<const HubbardBasis*>(&b)) return f(*p);
  if (auto p = dynamic_cast<const TJBasis*>(&b)) return f(*p);
  if (auto p = dynamic_cast<const SpinSBasis*>(&b)) return f(*p);
  return {};
}
}  // namespace

std::optional<int> basis_nsites(const Basis& basis) {
  return with_concrete(basis, [](const auto& b) -> std::optional<int> { return b.nsites(); });
}

bool basis_is_implicit(const Basis& basis) {
  if (auto p = dynamic_cast<const SpinHalfBasis*>(&basis)) return p->is_implicit();
  return false;
}

const std::vector<std::uint64_t>* basis_state_list(const Basis& basis) {
  if (basis_is_implicit(basis)) return nullptr;
  return with_concrete(basis, [](const auto& b) -> const std::vector<std::uint64_t>* { return &b.state_list(); });
}

}  // namespace vantrel::detail
