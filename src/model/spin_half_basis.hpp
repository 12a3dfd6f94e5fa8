// Basis of N spins 1/2: bit k of a word is site k, set = spin up (Sz = +1/2).
// Without an Sz constraint the basis is every word below 2^N and is kept
// implicit (no list); with one, it lists the words whose 2·Sz is a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/listed_basis.hpp"

namespace vantrel {

class SpinHalfBasis : public detail::ListedBasis {
 public:
  // N in 1 ... 63; reads only sector.sz (any listed value is accepted).
  SpinHalfBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 1; }
  std::size_t size() const override;
  std::uint64_t state(std::size_t index) const override;
  std::size_t index(std::uint64_t state) const override;
  bool contains(std::uint64_t state) const override;

  // True when no Sz constraint is given: no list is stored and state(i) = i.
  bool is_implicit() const { return sector.sz.empty(); }

  // Twice the total Sz of a word of N spins: 2·popcount(word) − N.
  static int compute_sz2(std::uint64_t word, int N);

  std::string label() const override;  // class, N and the sector it reads, for error texts

  // Sz, when the sector lists values: the popcounts it accepts.
  std::vector<detail::FixedCount> fixed_counts() const override;

 private:
  void build_full_basis();
  void build_sz_basis();
  detail::CountTable popcount_accepted() const;
  bool is_complete() const override { return false; }  // a listed Sz sector is searched
};

}  // namespace vantrel
