// Chains of L sites: bond b joins site b and site c = (b + 1) mod L, for
// b = 0 … bonds − 1, with bonds = L − 1 (open) or L (periodic, the last bond
// joining L − 1 and 0). No bond exists when bonds ≤ 0.
#include "model/builders.hpp"

#include <complex>
#include <stdexcept>
#include <string>

namespace vantrel::models {
namespace {

// No basis holds more than 63 sites (one bit each in a 64-bit word), so a
// longer chain could act on no state, and its terms would only fill memory:
// 10^8 sites are 3·10^8 terms. L ≤ 0 stays the empty sum.
constexpr int kMaxChainSites = 63;

void check_chain_length(int L, const char* chain) {
  if (L > kMaxChainSites)
    throw std::invalid_argument(std::string(chain) + ": L = " + std::to_string(L) +
                                " sites is more than any basis holds (at most " + std::to_string(kMaxChainSites) +
                                ").");
}

// Calls bond(b, c) for every bond of the chain, in increasing b.
template <class BondVisitor>
void for_each_bond(int L, bool pbc, BondVisitor&& bond) {
  const long long bonds = pbc ? static_cast<long long>(L) : static_cast<long long>(L) - 1;  // no overflow at INT_MIN
  for (long long b = 0; b < bonds; ++b) {
    const int site_b = static_cast<int>(b);
    bond(site_b, static_cast<int>((b + 1) % L));
  }
}

// coeff · first (· second): the term with a real coefficient and one or two factors.
OperatorTerm real_term(double coeff, const OperatorFactor& first) {
  OperatorTerm term;
  term.coeff = std::complex<double>(coeff, 0.0);
  term.factors.push_back(first);
  return term;
}

OperatorTerm real_term(double coeff, const OperatorFactor& first, const OperatorFactor& second) {
  OperatorTerm term = real_term(coeff, first);
  term.factors.push_back(second);
  return term;
}

}  // namespace

Heisenberg1D::Heisenberg1D(int L, double J, double Jz, bool pbc) {
  check_chain_length(L, "Heisenberg1D");
  // per bond: (J/2) S+_b S−_c, (J/2) S−_b S+_c, Jz Sz_b Sz_c; site b acts first
  for_each_bond(L, pbc, [&](int b, int c) {
    add_term(real_term(0.5 * J, {"Sp", b}, {"Sm", c}));
    add_term(real_term(0.5 * J, {"Sm", b}, {"Sp", c}));
    add_term(real_term(Jz, {"Sz", b}, {"Sz", c}));
  });
}

TransverseFieldIsing1D::TransverseFieldIsing1D(int L, double J, double h, bool pbc) {
  check_chain_length(L, "TransverseFieldIsing1D");
  // −J Sz_i Sz_c for every bond, then −h Sx_j for every site
  for_each_bond(L, pbc, [&](int i, int c) { add_term(real_term(-J, {"Sz", i}, {"Sz", c})); });
  for (int j = 0; j < L; ++j) add_term(real_term(-h, {"Sx", j}));
}

}  // namespace vantrel::models
