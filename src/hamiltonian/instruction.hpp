// One compiled off-diagonal pattern of an operator term.
//
// For a row word s the kernel forms the column word o = s XOR flip; the record
// contributes only when (o AND mask) == value and o is a basis state, with the
// matrix element H[s, o] = coeff · (−1)^popcount(o AND sign_mask).
#pragma once

#include <compare>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vantrel {

struct Instruction {
  std::uint64_t mask = 0;       // bits of the column word that the pattern constrains
  std::uint64_t value = 0;      // required values of those bits (inside mask)
  std::uint64_t flip = 0;       // XOR taking the column word to the row word
  std::uint64_t sign_mask = 0;  // bits whose parity negates the coefficient
  std::complex<double> coeff{}; // matrix element before the sign
};

// What makes two records the same matrix elements: records of one pattern
// add up (their coefficients are summed) wherever they are merged or compared.
struct RecordPattern {
  std::uint64_t mask = 0, value = 0, flip = 0, sign_mask = 0;
  auto operator<=>(const RecordPattern&) const = default;
};

inline RecordPattern pattern_of(const Instruction& r) { return {r.mask, r.value, r.flip, r.sign_mask}; }

struct RecordPatternHash {
  std::size_t operator()(const RecordPattern& p) const {
    std::uint64_t h = p.mask * 0x9E3779B97F4A7C15ull;
    for (const std::uint64_t w : {p.value, p.flip, p.sign_mask}) h = (h ^ w) * 0xBF58476D1CE4E5B9ull + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};

}  // namespace vantrel
