// What is decided once per Hamiltonian about its use as a generator (the H
// whose spectrum a solver finds or whose e^{−iHt}, e^{−βH} or (z − H)⁻¹ a
// routine applies): whether some term leaves the sector of the basis, and
// whether H is Hermitian on it. Each verdict is found at its first request and
// kept; copies of a Hamiltonian share one record, as they share its arrays.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vantrel::detail {

struct GeneratorFacts {
  std::mutex lock;  // one finder at a time; later callers read the verdict
  // Each is set once decided: nothing inside for "keeps the sector" and
  // "Hermitian", else the reason as text.
  std::optional<std::optional<std::string>> sector_leak;
  std::optional<std::optional<std::string>> hermiticity_failure;
};

}  // namespace vantrel::detail
