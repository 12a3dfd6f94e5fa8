// Spinless-fermion basis. The particle number of a word is n(s) = popcount(s);
// the complete basis is {0, ..., 2^N − 1}, a constrained one
// {s < 2^N : n(s) ∈ listed numbers}, of Σ_{listed n ≤ N} C(N, n) words.
#include "model/fermion_basis.hpp"

#include <stdexcept>

#include "model/sector_words.hpp"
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

std::string FermionBasis::label() const {
  if (sector.n.empty()) return detail::basis_label("FermionBasis", N, {});
  return detail::basis_label("FermionBasis", N, {{"n", detail::listed_values(sector.n)}});
}

void FermionBasis::build_full_basis() {
  detail::enumerate_complete(states, StateWord{1} << N, [this] { return label(); });
}

// occupation count p accepted when listed in n
detail::CountTable FermionBasis::number_accepted() const {
  return detail::count_table([&](int p) { return detail::is_listed(sector.n, p); });
}

void FermionBasis::build_n_basis() {
  detail::append_by_popcount(states, N, number_accepted(), [this] { return label(); });
}

std::vector<detail::FixedCount> FermionBasis::fixed_counts() const {
  if (is_complete()) return {};
  return {{"n", detail::low_bits(N), 0.0, number_accepted(), label()}};
}

}  // namespace vantrel
