// What the five concrete bases share: the site count, their own copy of the
// sector, the ascending state list, and the lookups on it. A basis whose list
// holds every word 0 … size−1 ("complete") answers index(s) = s without a
// search; any other list is searched by bisection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/basis.hpp"
#include "model/sector.hpp"
#include "model/state_list.hpp"

namespace vantrel::detail {

// A quantum number that a sector fixes: the number of set bits among `bits`
// (value = count + zero_value, so Sz = popcount − N/2 for spins 1/2), the
// counts the basis accepts, and the basis with its sector as text.
struct FixedCount {
  std::string quantity;  // "Sz", "n", "nup" or "ndn"
  StateWord bits = 0;
  double zero_value = 0;
  CountTable accepted{};
  std::string basis;
};

class ListedBasis : public Basis {
 public:
  std::size_t size() const override { return states.size(); }
  std::uint64_t state(std::size_t i) const override { return states.at(i); }
  std::size_t index(std::uint64_t s) const override {
    return is_complete() ? complete_index(states.size(), s) : listed_index(states, s);
  }
  bool contains(std::uint64_t s) const override {
    return is_complete() ? s < states.size() : listed_contains(states, s);
  }

  int nsites() const { return N; }
  const std::vector<std::uint64_t>& state_list() const { return states; }
  // The quantum numbers that the sector fixes as counts of set bits; none
  // when it constrains nothing that a term written in bit operators can change.
  virtual std::vector<FixedCount> fixed_counts() const = 0;

 protected:
  ListedBasis(int n_sites, const Sector& constraints) : N(n_sites), sector(constraints) {}
  // Whether the list is every word below its size; decided by each basis's sector.
  virtual bool is_complete() const = 0;

  int N;
  Sector sector;
  std::vector<std::uint64_t> states;
};

}  // namespace vantrel::detail
