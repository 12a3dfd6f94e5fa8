// Time evolution and finite-temperature correlations from Python, per back-end
// tag B and precision suffix P:
//   time_evolve_ + B + P (H, psi0, time_grid, observables=[], n_steps=30)
//       → RealTimeResult + P: S(t) and ⟨ψ(t)|O|ψ(t)⟩ per observable
//   ftlm_dynamics_ + B + P (H, beta, A, B, time_grid, n_random=50, n_steps=100, seed=42)
//       → FTLMDynamicsResult + P: Tr[e^{−βH} A(t) B]/Z with error bars
// Observables, A and B must act on H's space; the routines reject one of
// another dimension (ValueError naming it and both dimensions) or built on
// other basis states (ValueError naming it and both bases). β is rounded to
// the precision as in beta_arguments.hpp.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/time_evolution.hpp"
#include "python/beta_arguments.hpp"
#include "python/docs_solvers.hpp"
#include "python/numpy_arrays.hpp"

namespace vantrel::bindings {

template <class Real, class ExecSpace>
RealTimeResultT<Real> time_evolve_checked(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                          ConstVectorArg<std::complex<Real>> psi0, const std::vector<Real>& time_grid,
                                          const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables,
                                          int n_steps) {
  const std::vector<std::complex<Real>> start = copy_vector_of_dimension(psi0, H.dimension(), "psi0");
  return detail::time_evolve<Real, ExecSpace>(H, start, time_grid, observables, n_steps);
}

template <class Real, class ExecSpace>
void bind_time_evolve(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  using Hamiltonian = MatrixFreeHamiltonianT<Real, ExecSpace>;
  m.def(name.c_str(), &time_evolve_checked<Real, ExecSpace>, "H"_a, "psi0"_a, "time_grid"_a,
        "observables"_a = std::vector<Hamiltonian>(), "n_steps"_a = 30, doc::time_evolve);
}

template <class Real, class ExecSpace>
FTLMDynamicsResultT<Real> ftlm_dynamics_checked(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, double beta,
                                                const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                                                const MatrixFreeHamiltonianT<Real, ExecSpace>& B,
                                                const std::vector<Real>& time_grid, int n_random, int n_steps,
                                                std::uint64_t seed) {
  return detail::ftlm_dynamics<Real, ExecSpace>(H, beta_argument<Real>(beta), A, B, time_grid, n_random, n_steps,
                                                seed);
}

template <class Real, class ExecSpace>
void bind_ftlm_dynamics(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  m.def(name.c_str(), &ftlm_dynamics_checked<Real, ExecSpace>, "H"_a, "beta"_a, "A"_a, "B"_a, "time_grid"_a,
        "n_random"_a = 50, "n_steps"_a = 100, "seed"_a = 42, doc::ftlm_dynamics);
}

}  // namespace vantrel::bindings
