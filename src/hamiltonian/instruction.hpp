// One compiled off-diagonal pattern of an operator term.
//
// For a row word s the kernel forms the column word o = s XOR flip; the record
// contributes only when (o AND mask) == value and o is a basis state, with the
// matrix element H[s, o] = coeff · (−1)^popcount(o AND sign_mask).
#pragma once

#include <complex>
#include <cstdint>

namespace vantrel {

struct Instruction {
  std::uint64_t mask = 0;       // bits of the column word that the pattern constrains
  std::uint64_t value = 0;      // required values of those bits (inside mask)
  std::uint64_t flip = 0;       // XOR taking the column word to the row word
  std::uint64_t sign_mask = 0;  // bits whose parity negates the coefficient
  std::complex<double> coeff{}; // matrix element before the sign
};

}  // namespace vantrel
