/*
 * Checks that an operator is built on the Hamiltonian's space. same_basis_states compares class,
 * digit width, size, site count and then the states themselves, and require_same_basis turns a
 * mismatch into a message that tells a basis of another kind apart from a basis of equal size with
 * other states.
 */
#include "hamiltonian/same_space.hpp"

#include <stdexcept>
#include <typeinfo>

#include "model/basis_access.hpp"
#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"

namespace vantrel {

namespace {

// Names the concrete class for messages; a class outside these five gets one shared phrase.
std::string basis_kind(const Basis& basis) {
  if (dynamic_cast<const SpinHalfBasis*>(&basis)) return "SpinHalfBasis";
  if (dynamic_cast<const SpinSBasis*>(&basis)) return "SpinSBasis";
  if (dynamic_cast<const FermionBasis*>(&basis)) return "FermionBasis";
  if (dynamic_cast<const HubbardBasis*>(&basis)) return "HubbardBasis";
  if (dynamic_cast<const TJBasis*>(&basis)) return "TJBasis";
  return "basis of another kind";
}

}  // namespace

bool same_basis_states(const Basis& a, const Basis& b) {
  if (&a == &b) return true;
  // The cheap tests run first, so bases that differ here return before any state is read.
  if (typeid(a) != typeid(b) || a.bits_per_site() != b.bits_per_site() || a.size() != b.size()) return false;
  if (detail::basis_nsites(a) != detail::basis_nsites(b)) return false;
  const std::vector<std::uint64_t>* list_a = detail::basis_state_list(a);
  const std::vector<std::uint64_t>* list_b = detail::basis_state_list(b);
  // When both bases store their lists the vectors are compared at once; if either list is
  // implicit, each index is compared through state(), which costs D calls per basis.
  if (list_a && list_b) return *list_a == *list_b;
  for (std::size_t i = 0; i < a.size(); ++i)  // an implicit list: state by state
    if (a.state(i) != b.state(i)) return false;
  return true;
}

void require_same_dimension(const std::string& which, std::size_t op_dim, std::size_t h_dim) {
  if (op_dim != h_dim)
    throw std::invalid_argument(which + " has dimension " + std::to_string(op_dim) +
                                ", but the Hamiltonian has dimension " + std::to_string(h_dim));
}

void require_same_basis(const std::string& which, const Basis& op_basis, const Basis& h_basis) {
  if (same_basis_states(op_basis, h_basis)) return;
  const std::string op_kind = basis_kind(op_basis), h_kind = basis_kind(h_basis);
  // Two classes outside the named five share one phrase, so typeid is compared as well before the
  // kind message is chosen.
  if (op_kind != h_kind || typeid(op_basis) != typeid(h_basis))
    throw std::invalid_argument(which + " is built on a " + op_kind + ", but the Hamiltonian on a " + h_kind);
  throw std::invalid_argument(which + " is built on a " + op_kind + " with other states than the Hamiltonian's " +
                              "(both of dimension " + std::to_string(h_basis.size()) + ")");
}

}  // namespace vantrel
