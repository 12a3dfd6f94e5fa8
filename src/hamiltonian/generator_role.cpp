// The checks that admit a Hamiltonian as a generator: its terms keep the
// sector of its basis (hamiltonian/sector_leak.hpp) and it is Hermitian on
// that basis (hamiltonian/hermiticity_test.hpp). An operator that is only
// measured, or that only prepares a state, is never asked.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "base/memory_request.hpp"
#include "hamiltonian/hermiticity_test.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/sector_leak.hpp"

namespace vantrel {

template <class Real, class ExecSpace>
std::optional<std::string> MatrixFreeHamiltonianT<Real, ExecSpace>::sector_leak() const {
  detail::GeneratorFacts& facts = *generator_facts_;
  std::lock_guard<std::mutex> hold(facts.lock);
  // An empty basis holds nothing to leave (and its site was never asked to compile).
  if (!facts.sector_leak)
    facts.sector_leak = dim_ == 0 ? std::nullopt : detail::first_sector_leak(*basis_, *site_, ops_, *acting_);
  return *facts.sector_leak;
}

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::require_generator(const char* role) const {
  if (const auto leak = sector_leak())
    throw std::invalid_argument(std::string(role) + ": H leaves the symmetry sector of its basis: " + *leak +
                                ", so the basis would drop those matrix elements. Build the basis without that "
                                "constraint, or with every value that the terms reach.");
  detail::GeneratorFacts& facts = *generator_facts_;
  std::optional<std::string> failure;
  {
    std::lock_guard<std::mutex> hold(facts.lock);
    if (!facts.hermiticity_failure) {
      // The test's vectors y, H·y and H·(H·y), claimed before the check: the
      // products in double in both precisions (single precision applies H in
      // double arithmetic without a copy of its arrays), y in H's own.
      constexpr std::size_t product_bytes = sizeof(Kokkos::complex<double>);
      detail::claim_memory({role,
                            "the Hermiticity check of H",
                            {{"test vector", {1, dim_}, sizeof(KComplex)}, {"products", {2, dim_}, product_bytes}}});
      facts.hermiticity_failure = detail::hermiticity_failure(*this);
    }
    failure = *facts.hermiticity_failure;
  }
  if (failure)
    throw std::invalid_argument(std::string(role) + ": H is not Hermitian on its basis: " + *failure +
                                ". Every term needs its Hermitian conjugate (h.c.) with the conjugate coefficient, "
                                "and diagonal terms need real coefficients.");
}

#define VANTREL_INSTANTIATE(R, E)                                                            \
  template std::optional<std::string> MatrixFreeHamiltonianT<R, E>::sector_leak() const;     \
  template void MatrixFreeHamiltonianT<R, E>::require_generator(const char*) const;
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel
