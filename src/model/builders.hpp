// Ready-made operator sums for one-dimensional spin-1/2 chains, written in the
// operator names of the spin sites. Both are plain operator sums once built.
// An L above 63 sites, more than any basis holds, is refused with
// std::invalid_argument; L ≤ 0 gives the empty sum.
#pragma once

#include "model/operators.hpp"

namespace vantrel::models {

// XXZ chain: H = Σ_bonds (J/2)(S+_b S−_c + S−_b S+_c) + Jz Sz_b Sz_c.
class Heisenberg1D : public OpSum {
 public:
  Heisenberg1D(int L, double J, double Jz, bool pbc);
};

// Transverse-field Ising chain: H = −J Σ_bonds Sz_b Sz_c − h Σ_j Sx_j.
class TransverseFieldIsing1D : public OpSum {
 public:
  TransverseFieldIsing1D(int L, double J, double h, bool pbc);
};

}  // namespace vantrel::models
