/*
 * Holds the instruction set the kernels use. At static initialization it is the widest one the
 * processor runs, AVX-512 before AVX2 before plain. After that it is whatever use_instruction_set
 * stores, once runs_instruction_set accepts it.
 */
#include "hamiltonian/record_match.hpp"

#include <atomic>
#include <stdexcept>

namespace vantrel::detail {

bool runs_instruction_set(InstructionSet set) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
    case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
    // On x86-64, plain code and any other enum value count as runnable.
    default: return true;
  }
#else
  // Off x86-64 only the plain form runs, so the widest choice falls back to Plain.
  return set == InstructionSet::Plain;
#endif
}

namespace {
InstructionSet widest_instruction_set() {
  return runs_instruction_set(InstructionSet::Avx512) ? InstructionSet::Avx512
         : runs_instruction_set(InstructionSet::Avx2) ? InstructionSet::Avx2
                                                      : InstructionSet::Plain;
}
std::atomic<InstructionSet> chosen{widest_instruction_set()};
}  // namespace

InstructionSet instruction_set() { return chosen.load(std::memory_order_relaxed); }

void use_instruction_set(InstructionSet set) {
  if (!runs_instruction_set(set)) throw std::invalid_argument("this processor does not run the requested instruction set");
  chosen.store(set, std::memory_order_relaxed);
}

}  // namespace vantrel::detail
