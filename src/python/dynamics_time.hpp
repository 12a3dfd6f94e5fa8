// Time evolution and finite-temperature correlations from Python, per back-end
// tag B and precision suffix P:
//   time_evolve_ + B + P (H, psi0, time_grid, observables=[], n_steps=30)
//       → RealTimeResult + P: S(t) and ⟨ψ(t)|O|ψ(t)⟩ per observable
//   ftlm_dynamics_ + B + P (H, beta, A, B, time_grid, n_random=50, n_steps=100, seed=42)
//       → FTLMDynamicsResult + P: Tr[e^{−βH} A(t) B]/Z with error bars
// Observables, A and B must act on H's space; the routines reject one of
// another dimension (ValueError naming it and both dimensions) or built on
// other basis states (ValueError naming it and both bases). β and the times
// are rounded to the precision as in beta_arguments.hpp.
// time_evolve_ issues a RuntimeWarning when its Krylov space is too small for
// the grid: when the bound on the error of what it returns lies above
// kKrylovTimeWarning of the precision — ε, the bound on the evolved state's
// error, when observables are evaluated, δ ≤ ε² (that of S(t)) when only S(t) is
// (dynamics/krylov_time_error.hpp). The returned values are still those computed.
// n_steps = 0 of time_evolve_, and a non-positive n_random or n_steps of
// ftlm_dynamics_, give the zero record with a RuntimeWarning naming the count.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/time_evolution.hpp"
#include "python/beta_arguments.hpp"
#include "python/define_solver.hpp"
#include "python/docs_solvers.hpp"
#include "python/ftlm_feedback.hpp"
#include "python/numpy_arrays.hpp"
#include "python/solver_feedback.hpp"

#include <cstdio>

namespace vantrel::bindings {

// Largest error bound of the returned values that passes without a warning.
template <class Real>
inline constexpr double kKrylovTimeWarning = sizeof(Real) == 4 ? 1e-4 : 1e-8;

// RuntimeWarning "<function>: <k> Krylov steps do not resolve times up to |t| = <t>
// (estimated error <e>); increase n_steps", attributed to the caller's line.
template <class Real>
void warn_krylov_space_too_small(const std::string& function, const detail::KrylovTimeAccuracy<Real>& accuracy,
                                 double error) {
  char text[160];
  std::snprintf(text, sizeof text, "%d Krylov steps do not resolve times up to |t| = %.6g (estimated error %.1e); "
                "increase n_steps", accuracy.steps, static_cast<double>(accuracy.largest_time), error);
  const std::string message = function + ": " + text;
  warn(message);
}

template <class Real, class ExecSpace>
RealTimeResultT<Real> time_evolve_checked(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                          ConstVectorArg<std::complex<Real>> psi0, const GridArg& time_grid,
                                          const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables,
                                          int n_steps) {
  const std::vector<Real> times = time_grid_argument<Real>(time_grid, name);
  const std::vector<std::complex<Real>> start = copy_vector_of_dimension(psi0, H.dimension(), "psi0");
  detail::KrylovTimeAccuracy<Real> accuracy;
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  RealTimeResultT<Real> result = detail::time_evolve<Real, ExecSpace>(H, start, times, observables, n_steps, &accuracy);
  if (warn_if_count_not_positive(name, *H.basis(), "n_steps", n_steps)) return result;  // no space, zero values
  // the observables inherit the state's error; S(t) alone only its square
  const double error = observables.empty() ? accuracy.amplitude_error : accuracy.state_error;
  if (error > kKrylovTimeWarning<Real>) warn_krylov_space_too_small(name, accuracy, error);
  return result;
}

template <class Real, class ExecSpace>
void bind_time_evolve(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  using Hamiltonian = MatrixFreeHamiltonianT<Real, ExecSpace>;
  def_solver(m, name, &time_evolve_checked<Real, ExecSpace>, doc::time_evolve, "H"_a, "psi0"_a, "time_grid"_a,
             "observables"_a = std::vector<Hamiltonian>(), "n_steps"_a = 30);
}

template <class Real, class ExecSpace>
FTLMDynamicsResultT<Real> ftlm_dynamics_checked(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                double beta, const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                                                const MatrixFreeHamiltonianT<Real, ExecSpace>& B,
                                                const GridArg& time_grid, int n_random, int n_steps,
                                                std::uint64_t seed) {
  FTLMDynamicsResultT<Real> result = detail::ftlm_dynamics<Real, ExecSpace>(
      H, beta_argument<Real>(beta), A, B, time_grid_argument<Real>(time_grid, name), n_random, n_steps, seed,
      name.c_str());
  warn_if_no_samples(name, *H.basis(), n_random, n_steps);
  warn_level_merge(name, result.level_merge);
  return result;
}

template <class Real, class ExecSpace>
void bind_ftlm_dynamics(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &ftlm_dynamics_checked<Real, ExecSpace>, doc::ftlm_dynamics, "H"_a, "beta"_a, "A"_a, "B"_a,
             "time_grid"_a, "n_random"_a = 50, "n_steps"_a = 100, "seed"_a = 42);
}

}  // namespace vantrel::bindings
