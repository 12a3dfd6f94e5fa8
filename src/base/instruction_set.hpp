// The instruction set every vector kernel of the library uses: record
// matching in the Hamiltonian product, the Jacobi screen and rotations, the
// tridiagonal reflections and the grouped dots each come in a plain form and
// forms for AVX2 and AVX-512, compiled side by side (function target
// attributes, so the build needs no processor flags), and all of them follow
// this one decision.
//
// The decision is the widest set the processor runs, unless the environment
// variable VANTREL_ISA names one: "plain", "avx2" or "avx512". It is read
// once, at the first use; an unknown name, or a set the processor does not
// run, is refused with std::invalid_argument (ValueError in Python) at that
// use and at every later one, so no kernel runs on a half-made choice.
//
// Every kernel asks on the calling thread, before it hands work to the
// thread team, so that refusal reaches the caller as an exception.
#pragma once

namespace vantrel::detail {

enum class InstructionSet { Plain, Avx2, Avx512 };

// "plain", "avx2", "avx512": the names VANTREL_ISA accepts.
const char* instruction_set_name(InstructionSet set);

// Whether this processor (and its operating system) runs the set.
bool runs_instruction_set(InstructionSet set);

// The set in force: the one forced by use_instruction_set, else the one of
// VANTREL_ISA, else the widest this processor runs. Throws
// std::invalid_argument while VANTREL_ISA was refused.
InstructionSet instruction_set();

// Forces every kernel onto `set`, which this processor must run
// (std::invalid_argument otherwise): tests compare the forms within one
// process with it. Not for use while a kernel runs.
void use_instruction_set(InstructionSet set);

// use_instruction_set for the lifetime of the object; the set in force
// before comes back at its end.
class ScopedInstructionSet {
 public:
  explicit ScopedInstructionSet(InstructionSet set);
  ~ScopedInstructionSet();
  ScopedInstructionSet(const ScopedInstructionSet&) = delete;
  ScopedInstructionSet& operator=(const ScopedInstructionSet&) = delete;

 private:
  int previous_;  // the forced set before, or −1 for none
};

// The decision for a given value of VANTREL_ISA (nullptr: unset): the set,
// or std::invalid_argument with the text that names the value and the
// accepted ones or those the processor runs.
InstructionSet instruction_set_from(const char* requested);

}  // namespace vantrel::detail
