// Bases of N sites of spin-1/2 electrons, two bits per site: bit 2k is the up
// electron of site k, bit 2k+1 its down electron. `HubbardBasis` allows every
// occupation of a site; `TJBasis` excludes doubly occupied sites. Both may be
// restricted to numbers of up and down electrons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/basis.hpp"
#include "model/sector.hpp"

namespace vantrel {

class HubbardBasis : public Basis {
 public:
  // N in 1 ... 31; reads only the first value of sector.nup and of sector.ndn.
  HubbardBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 2; }
  std::size_t size() const override { return states.size(); }
  std::uint64_t state(std::size_t index) const override { return states.at(index); }
  std::size_t index(std::uint64_t state) const override;
  bool contains(std::uint64_t state) const override;

  int nsites() const { return N; }
  const std::vector<std::uint64_t>& state_list() const { return states; }

 private:
  void build_full_basis();
  void build_nup_ndn_basis();
  bool is_complete() const { return sector.nup.empty() && sector.ndn.empty(); }

  int N;
  Sector sector;
  std::vector<std::uint64_t> states;
};

class TJBasis : public Basis {
 public:
  // N in 1 ... 31; reads sector.nup and sector.ndn (any listed value is accepted).
  TJBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 2; }
  std::size_t size() const override { return states.size(); }
  std::uint64_t state(std::size_t index) const override { return states.at(index); }
  std::size_t index(std::uint64_t state) const override;
  bool contains(std::uint64_t state) const override;

  int nsites() const { return N; }
  const std::vector<std::uint64_t>& state_list() const { return states; }

 private:
  void build_basis();

  int N;
  Sector sector;
  std::vector<std::uint64_t> states;
};

}  // namespace vantrel
