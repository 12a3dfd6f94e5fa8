// Spinless fermions: one orbital per site, bit k of the word, set = occupied.
// Jordan-Wigner order is the site index: an operator on site k carries the
// sign (−1)^(number of occupied sites below k).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/site.hpp"

namespace vantrel {

class FermionSite : public Site {
 public:
  FermionSite() = default;

  int bits_per_site() const override { return 1; }
  ApplyResult apply(const std::string& op, int site, std::uint64_t state) const override;
  std::vector<Instruction> compile(const OperatorTerm& term) const override;

  // Bit k of the word.
  static bool occupied(std::uint64_t state, int site);
  // (−1)^popcount(state AND (2^k − 1)) as ±1.0.
  static double phase(std::uint64_t state, int site);
};

}  // namespace vantrel
