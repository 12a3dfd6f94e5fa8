// Symmetry-sector constraints: allowed values of total Sz and particle numbers.
// An empty list leaves its quantity unconstrained; each basis reads only its own.
#pragma once

#include <vector>

namespace vantrel {

struct Sector {
  std::vector<double> sz;  // allowed total Sz (spin bases)
  std::vector<int> nup;    // allowed numbers of up electrons (Hubbard, t-J)
  std::vector<int> ndn;    // allowed numbers of down electrons (Hubbard, t-J)
  std::vector<int> n;      // allowed particle numbers (spinless fermions)
  std::vector<int> nb;     // carried along; no basis reads it

  bool unconstrained() const { return sz.empty() && nup.empty() && ndn.empty() && n.empty() && nb.empty(); }
};

}  // namespace vantrel
