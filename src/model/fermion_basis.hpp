// Basis of N sites of spinless fermions: bit k of a word is the occupation of
// site k. Without a particle-number constraint it lists every word below 2^N;
// with one, the words whose particle number is listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/listed_basis.hpp"

namespace vantrel {

class FermionBasis : public detail::ListedBasis {
 public:
  // N in 1 ... 63; reads only sector.n (any listed value is accepted).
  FermionBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 1; }

  std::string label() const override;  // class, N and the sector it reads, for error texts

  // n, when the sector lists numbers: the popcounts it accepts.
  std::vector<detail::FixedCount> fixed_counts() const override;

 private:
  void build_full_basis();
  void build_n_basis();
  detail::CountTable number_accepted() const;
  bool is_complete() const override { return sector.n.empty(); }
};

}  // namespace vantrel
