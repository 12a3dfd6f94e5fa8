#include "hamiltonian/record_match.hpp"

namespace vantrel::detail {

bool runs_instruction_set(InstructionSet set) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
    case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
#else
  return set == InstructionSet::Plain;
#endif
}

InstructionSet instruction_set() {
  static const InstructionSet best = runs_instruction_set(InstructionSet::Avx512) ? InstructionSet::Avx512
                                     : runs_instruction_set(InstructionSet::Avx2) ? InstructionSet::Avx2
                                                                                  : InstructionSet::Plain;
  return best;
}

}  // namespace vantrel::detail
