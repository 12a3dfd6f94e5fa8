// lanczos_ground_state_<B><P> and lanczos_two_pass_<B><P>: one Lanczos run
// for the lowest eigenpair,
//   H ≈ Q T Qᴴ,  E0 = λ_min(T),  ψ0 = Q s  (s the eigenvector of λ_min),
// with the iteration cap and tolerance from the call, convergence tested at
// every step, the driver's scale-relative breakdown test, its fixed seed and a
// random start vector. Returns (E0 as float, ψ0 as a complex array), E0 in
// single precision the energy ⟨ψ0|H|ψ0⟩/⟨ψ0|ψ0⟩ of the returned ψ0; a run
// that stops at the cap without converging also issues a RuntimeWarning.
// lanczos_ground_state_ refuses the step whose stored basis vector the
// machine cannot hold with a MemoryError that names the call, the basis and
// the two-pass function of the same back-end and precision; a refusal of what
// the finish holds (the Ritz vector and its returned copy, claimed before the
// run by both functions) has no cheaper road.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "python/define_solver.hpp"
#include "python/docs_solvers.hpp"
#include "python/numpy_arrays.hpp"
#include "python/solver_feedback.hpp"
#include "solvers/lanczos.hpp"
#include "base/memory_request.hpp"

namespace vantrel::bindings {

template <class Policy, class Real, class ExecSpace>
GroundStateTuple<Real> lanczos_lowest_pair(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                           int maxiter, Real tol) {
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  LanczosConfigT<Real> cfg;
  cfg.n_eig = 1;
  cfg.max_iter = maxiter;
  cfg.check_start = 1;
  cfg.check_interval = 1;
  cfg.tol = tol;
  cfg.breakdown_tol = 0;  // the driver's 4ε on the scale of the coefficients
  cfg.seed.reset();       // the driver's fixed seed
  cfg.initial_vector.clear();
  cfg.compute_vectors = true;
  cfg.residual_test = true;  // a plateau of the energy is no convergence
  LanczosResultT<Real> result;
  try {
    result = solvers::lanczos_refined<Policy, ExecSpace>(H, cfg);
  } catch (const solvers::StoredBasisRefused& refused) {  // only a policy that stores the basis gets here
    detail::MemoryRequest request = refused.request();
    request.cheaper = "lanczos_two_pass_" + detail::backend_tag<ExecSpace>() + detail::precision_suffix<Real>() +
                      " finds the same ground state holding 6 vectors (it applies H twice as often)";
    throw detail::MemoryRefused(std::move(request));
  }
  if (!result.converged && H.dimension() > 0)  // the steps of the run that stopped at the cap
    warn_not_converged(name, result.run_iterations.empty() ? 0 : result.run_iterations.back(), tol,
                       "the returned ground state is",
                       result.psi0_check ? vector_figures(*result.psi0_check) : std::string());
  else if (result.psi0_check)
    warn_if_unsettled(name, *result.psi0_check);
  const double E0 = result.psi0_energy.value_or(static_cast<double>(result.E0));  // float: ψ0's energy, unrounded
  return nb::make_tuple(E0, vector_to_numpy(std::move(result.psi0)));
}

template <class Policy, class Real, class ExecSpace>
void bind_lanczos_lowest_pair(nb::module_& m, const std::string& name, const char* doc) {
  using namespace nb::literals;
  def_solver(m, name, &lanczos_lowest_pair<Policy, Real, ExecSpace>, doc, "H"_a, "maxiter"_a = 200,
             "tol"_a = 1e-12);
}

}  // namespace vantrel::bindings
