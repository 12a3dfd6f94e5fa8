// Local site model: what each named operator does to one site of a state word,
// in two forms: `apply` (one operator, one word) and `compile` (a whole term
// into bit-mask instructions evaluated by the Hamiltonian kernel).
#pragma once

#include <bit>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"

namespace vantrel {

struct ApplyResult {
  bool ok = false;                    // false: the operator annihilates the word
  std::uint64_t new_state = 0;        // the word after the operator
  std::complex<double> amplitude{};   // ⟨new_state| op |state⟩
};

class Site {
 public:
  // The width tag of one site in the state word: the number of bits of a
  // bit-field site (1 for spin 1/2 and spinless fermions, 2 for electrons),
  // or −d for a site stored as one base-d digit (spin S, d = round(2S + 1)).
  // A basis and the site model used with it report the same value.
  virtual int bits_per_site() const = 0;
  virtual ~Site() = default;
  virtual ApplyResult apply(const std::string& op, int site, std::uint64_t state) const = 0;
  virtual std::vector<Instruction> compile(const OperatorTerm& term) const;
};

namespace detail {

using Word = std::uint64_t;

// Bit-level facts about a 64-bit state word, total over every bit position:
// positions outside 0 … 63 name no bit, so nothing here shifts out of range.

// 2^pos, or 0 when pos lies outside the word.
constexpr Word word_bit(long long pos) { return (pos >= 0 && pos < 64) ? Word{1} << pos : Word{0}; }

// 2^pos − 1: every bit strictly below position pos (none for pos ≤ 0, all for pos ≥ 64).
constexpr Word bits_below(long long pos) {
  if (pos <= 0) return Word{0};
  if (pos >= 64) return ~Word{0};
  return (Word{1} << pos) - 1;
}

// Jordan-Wigner sign (−1)^popcount(word AND (2^pos − 1)): +1 for an even number
// of set bits below position pos, −1 for an odd number.
constexpr double parity_sign_below(Word word, long long pos) {
  return (std::popcount(word & bits_below(pos)) & 1) ? -1.0 : 1.0;
}

// A site of a bit-field site model owns bits_per_site bits starting at
// bit bits_per_site·site, so only the sites 0 … 64/bits_per_site − 1 exist in
// a 64-bit word. Throws std::invalid_argument naming the site otherwise.
void require_site_in_word(const char* site_class, int site, int bits_per_site);

}  // namespace detail
}  // namespace vantrel
