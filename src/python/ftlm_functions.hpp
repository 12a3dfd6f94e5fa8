// ftlm_<B><P>, ftlm_sweep_<B><P>, ftlm_sample_<B><P>, ftlm_evaluate_sweep_<B><P>
// and ftlm_sweep_streamed_<B><P>: thin wrappers over the finite-temperature
// routines. Grids and observable lists arrive as fresh native vectors (each
// observable a copy sharing its Hamiltonian's arrays); results and the sample
// list are moved into their Python objects. ftlm_ fixes no observables and
// seed 42; ftlm_sweep_ takes the streamed workflow; ftlm_evaluate_sweep_ lets
// the samples supply the dimension and is the same wrapper for both tags.
// Inverse temperatures are taken as doubles and rounded to the precision by
// beta_arguments.hpp, which refuses a finite β that float cannot hold.
// A non-positive n_random or n_steps gives the zero record (Z = 0, empty
// sweeps and sample lists) with a RuntimeWarning naming the count. Each
// warns (ftlm_feedback.hpp) where its level merges a split that some samples
// resolve and that matters at a β of the call.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "python/beta_arguments.hpp"
#include "python/define_solver.hpp"
#include "python/docs_solvers.hpp"
#include "python/solver_feedback.hpp"
#include "python/ftlm_feedback.hpp"
#include "thermo/ftlm.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

template <class Real, class ExecSpace>
using Observables = thermo::HamiltonianList<Real, ExecSpace>;

constexpr std::uint64_t kFtlmFixedSeed = 42;

template <class Real, class ExecSpace>
FTLMResultT<Real> ftlm_one_beta(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                double beta, int n_random, int n_steps) {
  const Real beta_p = beta_argument<Real>(beta);
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  FTLMResultT<Real> result = thermo::single_beta<Real, ExecSpace>(
      H, beta_p, Observables<Real, ExecSpace>{}, n_random, n_steps, kFtlmFixedSeed);
  warn_if_no_samples(name, *H.basis(), n_random, n_steps);
  warn_level_merge(name, result.level_merge);
  return result;
}

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> ftlm_sweep_via_workflow(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                               const GridArg& beta_grid,
                                               const Observables<Real, ExecSpace>& observables, int n_random,
                                               int n_steps, std::uint64_t seed) {
  std::vector<Real> betas = beta_grid_argument<Real>(beta_grid, name);
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  FTLMSweepResultT<Real> result = thermo::sweep<Real, ExecSpace>(
      H, betas, observables, n_random, n_steps, seed, FTLMWorkflow::Streamed);
  warn_if_no_samples(name, *H.basis(), n_random, n_steps);
  warn_level_merge(name, result.level_merge);
  return result;
}

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> ftlm_sweep_streamed_direct(const std::string& name,
                                                  const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                  const GridArg& beta_grid,
                                                  const Observables<Real, ExecSpace>& observables, int n_random,
                                                  int n_steps, std::uint64_t seed) {
  std::vector<Real> betas = beta_grid_argument<Real>(beta_grid, name);
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  FTLMSweepResultT<Real> result = thermo::sweep_streamed<Real, ExecSpace>(
      H, betas, observables, n_random, n_steps, seed);
  warn_if_no_samples(name, *H.basis(), n_random, n_steps);
  warn_level_merge(name, result.level_merge);
  return result;
}

template <class Real, class ExecSpace>
FTLMSamplesHolderT<Real> ftlm_sample_holder(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                            const Observables<Real, ExecSpace>& observables, int n_random,
                                            int n_steps, std::uint64_t seed) {
  H.require_generator(name.c_str());  // a refusal names the function as the user called it
  FTLMSamplesHolderT<Real> holder{thermo::sample<Real, ExecSpace>(H, observables, n_random, n_steps, seed)};
  warn_if_no_samples(name, *H.basis(), n_random, n_steps);
  return holder;
}

template <class Real>
FTLMSweepResultT<Real> ftlm_evaluate_holder(const std::string& name, const FTLMSamplesHolderT<Real>& samples,
                                            const GridArg& beta_grid) {
  return thermo::evaluate_sweep<Real>(samples.samples, beta_grid_argument<Real>(beta_grid, name), 0, name.c_str());
}

template <class Real, class ExecSpace>
void bind_ftlm(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &ftlm_one_beta<Real, ExecSpace>, doc::ftlm, "H"_a, "beta"_a, "n_random"_a = 50,
             "n_steps"_a = 100);
}

template <class Real, class ExecSpace>
void bind_ftlm_sweep(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &ftlm_sweep_via_workflow<Real, ExecSpace>, doc::ftlm_sweep, "H"_a, "beta_grid"_a,
             "observables"_a = Observables<Real, ExecSpace>{}, "n_random"_a = 50, "n_steps"_a = 100, "seed"_a = 42);
}

template <class Real, class ExecSpace>
void bind_ftlm_sample(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &ftlm_sample_holder<Real, ExecSpace>, doc::ftlm_sample, "H"_a,
             "observables"_a = Observables<Real, ExecSpace>{}, "n_random"_a = 50, "n_steps"_a = 100, "seed"_a = 42);
}

template <class Real>
void bind_ftlm_evaluate_sweep(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  m.def(
      name.c_str(),
      [name](const FTLMSamplesHolderT<Real>& samples, const GridArg& beta_grid) {
        FTLMSweepResultT<Real> result = ftlm_evaluate_holder<Real>(name, samples, beta_grid);
        warn_level_merge(name, result.level_merge);
        return result;
      },
      "samples"_a, "beta_grid"_a, doc::ftlm_evaluate_sweep);
}

template <class Real, class ExecSpace>
void bind_ftlm_sweep_streamed(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &ftlm_sweep_streamed_direct<Real, ExecSpace>, doc::ftlm_sweep_streamed, "H"_a, "beta_grid"_a,
             "observables"_a = Observables<Real, ExecSpace>{}, "n_random"_a = 50, "n_steps"_a = 100, "seed"_a = 42);
}

}  // namespace vantrel::bindings
