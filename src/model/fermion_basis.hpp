// Basis of N sites of spinless fermions: bit k of a word is the occupation of
// site k. Without a particle-number constraint it lists every word below 2^N;
// with one, the words whose particle number is listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/basis.hpp"
#include "model/sector.hpp"

namespace vantrel {

class FermionBasis : public Basis {
 public:
  // N in 1 ... 63; reads only sector.n (any listed value is accepted).
  FermionBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 1; }
  std::size_t size() const override { return states.size(); }
  std::uint64_t state(std::size_t index) const override { return states.at(index); }
  std::size_t index(std::uint64_t state) const override;
  bool contains(std::uint64_t state) const override;

  int nsites() const { return N; }
  const std::vector<std::uint64_t>& state_list() const { return states; }

 private:
  void build_full_basis();
  void build_n_basis();
  bool is_complete() const { return sector.n.empty(); }

  int N;
  Sector sector;
  std::vector<std::uint64_t> states;
};

}  // namespace vantrel
