// Spin-1/2 electron sites: site k owns bit 2k (up electron) and bit 2k+1
// (down electron). Fermionic modes are ordered by bit position, so an operator
// on a mode carries the sign (−1)^(number of occupied modes below it).
// `HubbardSite` allows all four local states; `TJSite` forbids double
// occupancy (no "Nupdn", and a creation needs an empty site).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/site.hpp"

namespace vantrel {
namespace detail {

// Bit-level facts of one electron site, shared by both electron site models.
struct ElectronModes {
  // bit 2k
  static bool occupied_up(std::uint64_t state, int site);
  // bit 2k+1
  static bool occupied_dn(std::uint64_t state, int site);
  // (−1)^popcount(state AND (2^(2k) − 1))
  static double phase_up(std::uint64_t state, int site);
  // (−1)^popcount(state AND (2^(2k+1) − 1)): counts the up electron of site k too
  static double phase_dn(std::uint64_t state, int site);
};

}  // namespace detail

class HubbardSite : public Site, public detail::ElectronModes {
 public:
  HubbardSite() = default;

  int bits_per_site() const override { return 2; }
  ApplyResult apply(const std::string& op, int site, std::uint64_t state) const override;
  std::vector<Instruction> compile(const OperatorTerm& term) const override;
};

class TJSite : public Site, public detail::ElectronModes {
 public:
  TJSite() = default;

  int bits_per_site() const override { return 2; }
  ApplyResult apply(const std::string& op, int site, std::uint64_t state) const override;
  std::vector<Instruction> compile(const OperatorTerm& term) const override;
};

}  // namespace vantrel
