// Bases of N sites of spin-1/2 electrons, two bits per site: bit 2k is the up
// electron of site k, bit 2k+1 its down electron. `HubbardBasis` allows every
// occupation of a site; `TJBasis` excludes doubly occupied sites. Both may be
// restricted to numbers of up and down electrons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/listed_basis.hpp"

namespace vantrel {

class HubbardBasis : public detail::ListedBasis {
 public:
  // N in 1 ... 31; reads only the first value of sector.nup and of sector.ndn.
  HubbardBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 2; }

  std::string label() const override;  // class, N and the sector it reads, for error texts

  // nup and ndn, each when its list is given: the counts the basis accepts.
  std::vector<detail::FixedCount> fixed_counts() const override;

 private:
  void build_full_basis();
  void build_nup_ndn_basis();
  bool is_complete() const override { return sector.nup.empty() && sector.ndn.empty(); }
};

class TJBasis : public detail::ListedBasis {
 public:
  // N in 1 ... 31; reads sector.nup and sector.ndn (any listed value is accepted).
  TJBasis(int N, const Sector& sector);

  int bits_per_site() const override { return 2; }

  std::string label() const override;  // class, N and the sector it reads, for error texts

  // nup and ndn, each when its list is given: the counts the basis accepts.
  std::vector<detail::FixedCount> fixed_counts() const override;

 private:
  void build_basis();
  bool is_complete() const override { return false; }  // always searched
};

}  // namespace vantrel
