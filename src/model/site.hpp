// Local site model: what each named operator does to one site of a state word,
// in two forms: `apply` (one operator, one word) and `compile` (a whole term
// into bit-mask instructions evaluated by the Hamiltonian kernel).
#pragma once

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
  virtual int bits_per_site() const = 0;
  virtual ~Site() = default;
  virtual ApplyResult apply(const std::string& op, int site, std::uint64_t state) const = 0;
  virtual std::vector<Instruction> compile(const OperatorTerm& term) const;
};

}  // namespace vantrel
