// Finite-temperature Lanczos method: thermodynamics of H from R random
// vectors r̂ and their Krylov spaces (estimators in ftlm_estimators.hpp).
//   ftlm_sample          stored samples: Ritz data and projected observables,
//                        independent of β, evaluated later on any grid;
//   ftlm_sweep_streamed  one pass over the seeded vectors keeps each sample's
//                        tridiagonal data and projected observables (its basis
//                        only while it is projected); the weights shifted by
//                        the extreme Ritz values are then summed per grid point;
//   ftlm                 one β, the streamed sweep on the grid {β};
//   ftlm_sweep           streamed sweep, or stored samples then their evaluation;
//   ftlm_evaluate_sweep  stored samples on a grid of β (thermo::evaluate_sweep).
// An observable that does not act on H's space (another dimension or other
// basis states) is refused with std::invalid_argument before any sampling, and
// so is a grid entry that is not a finite number. The memory a call will hold
// (every sample at the step cap) is claimed before the first application of H,
// so a request that cannot be held fails at once. Without observables no basis
// is stored: the estimates need only each sample's Ritz data.
#pragma once

#include <cstddef>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "solvers/lanczos.hpp"
#include "thermo/ftlm_estimators.hpp"
#include "thermo/ftlm_records.hpp"

namespace vantrel::thermo {

template <class Real, class ExecSpace>
using HamiltonianList = std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>;

// Written once over Real; defined in thermo/ftlm_impl.hpp and instantiated for
// both precisions and both back-ends.
template <class Real, class ExecSpace>
std::vector<FTLMKrylovSampleT<Real>> sample(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                            const HamiltonianList<Real, ExecSpace>& observables, int n_random,
                                            int n_steps, std::size_t seed);

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> sweep_streamed(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                      const std::vector<Real>& beta_grid,
                                      const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                                      std::size_t seed);

template <class Real, class ExecSpace>
FTLMResultT<Real> single_beta(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta,
                              const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                              std::size_t seed);

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> sweep(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const std::vector<Real>& beta_grid,
                             const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                             std::size_t seed, FTLMWorkflow workflow);

}  // namespace vantrel::thermo

// The per-precision entry points, templates over the back-end and the
// Lanczos policy tag (only solvers::policy::OnePass_full is used; it selects
// nothing here), so that &fp64::ftlm<Kokkos::OpenMP, OnePass_full> names one function;
// ftlm_evaluate_sweep applies no H and has neither.
#define VANTREL_FTLM_ENTRY_POINTS(R)                                                                          \
  template <class ExecSpace, class Policy>                                                                    \
  std::vector<FTLMKrylovSampleT<R>> ftlm_sample(const MatrixFreeHamiltonianT<R, ExecSpace>& H,                \
                                                const thermo::HamiltonianList<R, ExecSpace>& observables,     \
                                                int n_random, int n_steps, std::size_t seed) {                \
    return thermo::sample<R, ExecSpace>(H, observables, n_random, n_steps, seed);                             \
  }                                                                                                           \
  template <class ExecSpace, class Policy>                                                                    \
  FTLMSweepResultT<R> ftlm_sweep_streamed(const MatrixFreeHamiltonianT<R, ExecSpace>& H,                      \
                                          const std::vector<R>& beta_grid,                                    \
                                          const thermo::HamiltonianList<R, ExecSpace>& observables,           \
                                          int n_random, int n_steps, std::size_t seed) {                      \
    return thermo::sweep_streamed<R, ExecSpace>(H, beta_grid, observables, n_random, n_steps, seed);          \
  }                                                                                                           \
  template <class ExecSpace, class Policy>                                                                    \
  FTLMResultT<R> ftlm(const MatrixFreeHamiltonianT<R, ExecSpace>& H, R beta,                                  \
                      const thermo::HamiltonianList<R, ExecSpace>& observables, int n_random, int n_steps,    \
                      std::size_t seed) {                                                                     \
    return thermo::single_beta<R, ExecSpace>(H, beta, observables, n_random, n_steps, seed);                  \
  }                                                                                                           \
  template <class ExecSpace, class Policy>                                                                    \
  FTLMSweepResultT<R> ftlm_sweep(const MatrixFreeHamiltonianT<R, ExecSpace>& H, const std::vector<R>& beta_grid, \
                                 const thermo::HamiltonianList<R, ExecSpace>& observables, int n_random,      \
                                 int n_steps, std::size_t seed, FTLMWorkflow workflow) {                      \
    return thermo::sweep<R, ExecSpace>(H, beta_grid, observables, n_random, n_steps, seed, workflow);         \
  }                                                                                                           \
  inline FTLMSweepResultT<R> ftlm_evaluate_sweep(const std::vector<FTLMKrylovSampleT<R>>& samples,            \
                                                 const std::vector<R>& beta_grid, std::size_t dimension) {    \
    return thermo::evaluate_sweep<R>(samples, beta_grid, dimension);                                          \
  }

namespace vantrel::fp32 {
VANTREL_FTLM_ENTRY_POINTS(float)
}  // namespace vantrel::fp32
namespace vantrel::fp64 {
VANTREL_FTLM_ENTRY_POINTS(double)
}  // namespace vantrel::fp64
#undef VANTREL_FTLM_ENTRY_POINTS
