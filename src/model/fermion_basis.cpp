// Spinless-fermion basis. The particle number of a word is n(s) = popcount(s);
// the complete basis is {0, ..., 2^N − 1}, a constrained one
// {s < 2^N : n(s) ∈ listed numbers}.
#include "model/fermion_basis.hpp"

#include <bit>
#include <stdexcept>

#include "model/state_list.hpp"

namespace vantrel {

using detail::StateWord;

FermionBasis::FermionBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 63) throw std::runtime_error("FermionBasis: N must satisfy 1 <= N <= 63");
  if (is_complete()) {
    build_full_basis();
  } else {
    build_n_basis();
  }
}

void FermionBasis::build_full_basis() { detail::enumerate_complete(states, StateWord{1} << N); }

void FermionBasis::build_n_basis() {
  // occupation count p accepted when listed in n
  const auto number_matches = detail::count_table([&](int p) { return detail::is_listed(sector.n, p); });
  detail::enumerate_filtered(states, StateWord{1} << N,
                             [&](StateWord s) { return number_matches[std::popcount(s)]; });
}

}  // namespace vantrel
