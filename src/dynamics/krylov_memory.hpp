// The memory of a Krylov run whose size is known before its first step,
// claimed through thermo::MemoryBudget so that a request the process cannot
// hold fails at once (OutOfMemory, Python's MemoryError) instead of after the
// work, or by the system's out-of-memory killer:
//   time evolution  m basis vectors + 3 working vectors (+ min(m, 8) projection
//                   columns with observables) of D complex numbers, T's m × m
//                   eigenvectors, and an m × m complex matrix per observable;
//   continued fraction  3 working vectors of D complex numbers and 2m coefficients;
// m = min(n_steps, D). The message reads "not enough memory for <call>: <what>:
// N bytes (x GiB) in all: <item> (counts × bytes), …" and ends with the
// cheaper road where one exists.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <string>

#include "dynamics/krylov_common.hpp"
#include "thermo/memory_budget.hpp"

namespace vantrel::detail::dynamics {

// Claims `budget`; a claim that fails rethrows with `cheaper_road` appended.
inline void claim_or_refuse(const thermo::MemoryBudget& budget, const std::string& cheaper_road) {
  try {
    budget.claim();
  } catch (const thermo::OutOfMemory& refused) {
    if (cheaper_road.empty()) throw;
    throw thermo::OutOfMemory(std::string(refused.what()) + "; " + cheaper_road);
  }
}

// "<m> vectors of <D> states"
inline std::string krylov_space_text(std::size_t m, std::size_t D) {
  return std::to_string(m) + " vectors of " + std::to_string(D) + " states";
}

template <class Real>
void claim_time_evolution_memory(std::size_t m, std::size_t D, std::size_t n_observables) {
  using Complex = std::complex<Real>;
  const std::size_t columns = n_observables > 0 ? std::min(m, kColumnsPerPass) : 0;
  thermo::MemoryBudget budget;
  budget.add("Krylov basis", {m, D}, sizeof(Complex))
      .add("working vectors", {3 + columns, D}, sizeof(Complex))
      .add("eigenvectors of the tridiagonal matrix", {m, m}, sizeof(Real))
      .add("projected observables", {n_observables, m, m}, sizeof(Complex))
      .purpose("time_evolve: a Krylov space of " + krylov_space_text(m, D));
  // times up to t need about W·t/2 + 30 vectors; there is no road without the basis
  claim_or_refuse(budget, "a smaller n_steps resolves times up to about 2·(n_steps − 30)/W, W the spectral width of H");
}

template <class Real>
void claim_continued_fraction_memory(std::size_t m, std::size_t D) {
  thermo::MemoryBudget budget;
  budget.add("recurrence vectors", {3, D}, sizeof(std::complex<Real>))
      .add("coefficients alpha and beta", {2, m}, sizeof(Real))
      .purpose("continued_fraction_coeffs: " + std::to_string(m) + " Lanczos steps in a space of " +
               std::to_string(D) + " states");
  claim_or_refuse(budget, "");  // three vectors are the least any Lanczos run holds
}

}  // namespace vantrel::detail::dynamics
