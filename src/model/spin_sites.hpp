// Spin site models: spin 1/2 (one bit per site, compiled into instructions)
// and spin S (one base-d digit per site, evaluated by `apply` only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/site.hpp"

namespace vantrel {

// Spin 1/2: bit k of the word is site k; set = up (Sz = +1/2), clear = down.
// Operators S = σ/2: "Sz", "Sp" (S+), "Sm" (S−), "Sx", "Sy".
class SpinHalfSite : public Site {
 public:
  SpinHalfSite() = default;

  int bits_per_site() const override { return 1; }
  ApplyResult apply(const std::string& op, int site, std::uint64_t state) const override;
  std::vector<Instruction> compile(const OperatorTerm& term) const override;

  // Bit k of the word: true for spin up.
  static bool spin_up(std::uint64_t state, int site);
};

// Spin S: digit k of the word in base d = round(2S + 1) is the level n of
// site k (weight d^k), with Sz = n − S. Operators "Sz", "Sp", "Sm"; there is
// no compiler, so `compile` keeps the refusing default.
class SpinSSite : public Site {
 public:
  explicit SpinSSite(double S);

  // −d: one base-d digit per site rather than a bit field.
  int bits_per_site() const override { return -d_; }
  ApplyResult apply(const std::string& op, int site, std::uint64_t state) const override;

  double spin() const { return S_; }
  int dimension_per_site() const { return d_; }

 private:
  double S_;
  int d_;
};

}  // namespace vantrel
