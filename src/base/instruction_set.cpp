/*
 * Decides which instruction set the vector kernels use. runs_instruction_set probes the processor,
 * and instruction_set_from turns a VANTREL_ISA value into a set or a refusal text. instruction_set
 * answers with the set stored in the shared atomic `forced` when there is one, else with the
 * environment decision, made once and cached. use_instruction_set and ScopedInstructionSet write
 * `forced`, so a forced set overrides the environment.
 */
#include "base/instruction_set.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantrel::detail {

namespace {
// An empty request takes the first set in widest-first order that runs; names and lists go
// narrowest first.
constexpr InstructionSet kWidestFirst[] = {InstructionSet::Avx512, InstructionSet::Avx2, InstructionSet::Plain};
constexpr InstructionSet kNarrowestFirst[] = {InstructionSet::Plain, InstructionSet::Avx2, InstructionSet::Avx512};

// "a, b and c" of the sets this processor runs (all of them when `all`).
std::string listed(bool all) {
  std::string names;
  int count = 0;
  // Counting first lets the last name get " and ": with all three sets, the loop writes "plain",
  // then ", avx2" (written 1, 2 ≠ 3), then " and avx512" (written 2, 3 = 3).
  for (InstructionSet set : kNarrowestFirst) count += all || runs_instruction_set(set);
  int written = 0;
  for (InstructionSet set : kNarrowestFirst) {
    if (!all && !runs_instruction_set(set)) continue;
    if (written > 0) names += written + 1 == count ? " and " : ", ";
    names += instruction_set_name(set);
    ++written;
  }
  return names;
}

// The decision on VANTREL_ISA, made at the first use: the set, or the text
// of the refusal (empty when accepted).
struct EnvironmentChoice {
  InstructionSet set = InstructionSet::Plain;
  std::string refusal;
};

EnvironmentChoice choose_from_environment() {
  EnvironmentChoice choice;
  try {
    // A refusal is kept as text rather than thrown, so the cached choice can throw it again at
    // every later call.
    choice.set = instruction_set_from(std::getenv("VANTREL_ISA"));
  } catch (const std::invalid_argument& e) {
    choice.refusal = e.what();
  }
  return choice;
}

// The set use_instruction_set forced, or −1 for none.
std::atomic<int> forced{-1};
}  // namespace

const char* instruction_set_name(InstructionSet set) {
  switch (set) {
    case InstructionSet::Avx512: return "avx512";
    case InstructionSet::Avx2: return "avx2";
    default: return "plain";
  }
}

bool runs_instruction_set(InstructionSet set) {
#if defined(__x86_64__)
  // Fills the feature data that __builtin_cpu_supports reads.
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

InstructionSet instruction_set_from(const char* requested) {
  if (requested == nullptr || *requested == '\0') {
    // Plain always runs, so this loop always returns and a null request never reaches strcmp
    // below.
    for (InstructionSet set : kWidestFirst)
      if (runs_instruction_set(set)) return set;
  }
  const std::string value = std::string("VANTREL_ISA=\"") + requested + "\"";
  for (InstructionSet set : kNarrowestFirst) {
    if (std::strcmp(requested, instruction_set_name(set)) != 0) continue;
    if (runs_instruction_set(set)) return set;
    throw std::invalid_argument(value + ": this processor does not run " + instruction_set_name(set) +
                                "; it runs " + listed(false));
  }
  throw std::invalid_argument(value + " names no instruction set; the accepted values are " + listed(true));
}

InstructionSet instruction_set() {
  // A forced set returns before the environment is read, so forcing works even when VANTREL_ISA
  // would be refused.
  const int set = forced.load(std::memory_order_relaxed);
  if (set >= 0) return static_cast<InstructionSet>(set);
  static const EnvironmentChoice from_environment = choose_from_environment();  // read once, thread-safe
  if (!from_environment.refusal.empty()) throw std::invalid_argument(from_environment.refusal);
  return from_environment.set;
}

void use_instruction_set(InstructionSet set) {
  if (!runs_instruction_set(set))
    throw std::invalid_argument(std::string("this processor does not run ") + instruction_set_name(set) +
                                "; it runs " + listed(false));
  forced.store(static_cast<int>(set), std::memory_order_relaxed);
}

// previous_ is read before forcing; if use_instruction_set throws, the destructor never runs and
// `forced` stays as it was. Nested scopes restore in reverse order.
ScopedInstructionSet::ScopedInstructionSet(InstructionSet set) : previous_(forced.load(std::memory_order_relaxed)) {
  use_instruction_set(set);
}

ScopedInstructionSet::~ScopedInstructionSet() { forced.store(previous_, std::memory_order_relaxed); }

}  // namespace vantrel::detail
