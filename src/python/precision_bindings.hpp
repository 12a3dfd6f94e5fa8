// The precision layer, written once for both precisions (Real = float or
// double) and both back-ends (ExecSpace = Kokkos::Serial, tag "Serial", or
// Kokkos::OpenMP, tag "CPU"). Every registered name is composed as
//   result class:        name + P
//   Hamiltonian class:   "MatrixFreeHamiltonian" + B + P
//   solver function:     base name + B + P
//   other functions:     base name + P
// with P = "_FP32" / "_FP64". The registrations run in the fixed order of the
// lists below.
#pragma once

#include <Kokkos_Core.hpp>
#include <nanobind/nanobind.h>

#include <string>

#include "python/davidson_bindings.hpp"
#include "python/docs_solvers.hpp"
#include "python/dynamics_results.hpp"
#include "python/dynamics_spectra.hpp"
#include "python/dynamics_time.hpp"
#include "python/ftlm_functions.hpp"
#include "python/ftlm_results.hpp"
#include "python/hamiltonian_class.hpp"
#include "python/lanczos_functions.hpp"
#include "python/runtime_bindings.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel::bindings {

// One back-end: its Hamiltonian class and its twelve solver functions.
template <class Real, class ExecSpace>
void bind_backend(nb::module_& m, const std::string& tag, const std::string& suffix) {
  bind_hamiltonian_class<Real, ExecSpace>(m, "MatrixFreeHamiltonian" + tag + suffix);
  bind_lanczos_lowest_pair<solvers::policy::OnePass_full, Real, ExecSpace>(m, "lanczos_ground_state_" + tag + suffix,
                                                                           doc::lanczos_ground_state);
  bind_lanczos_lowest_pair<solvers::policy::TwoPass, Real, ExecSpace>(m, "lanczos_two_pass_" + tag + suffix,
                                                                      doc::lanczos_two_pass);
  bind_davidson_lowest<Real, ExecSpace>(m, "davidson_lowest_" + tag + suffix);
  bind_continued_fraction_coeffs<Real, ExecSpace>(m, "continued_fraction_coeffs_" + tag + suffix);
  bind_ftlm<Real, ExecSpace>(m, "ftlm_" + tag + suffix);
  bind_ftlm_sweep<Real, ExecSpace>(m, "ftlm_sweep_" + tag + suffix);
  bind_ftlm_sample<Real, ExecSpace>(m, "ftlm_sample_" + tag + suffix);
  bind_ftlm_evaluate_sweep<Real>(m, "ftlm_evaluate_sweep_" + tag + suffix);
  bind_ftlm_sweep_streamed<Real, ExecSpace>(m, "ftlm_sweep_streamed_" + tag + suffix);
  bind_time_evolve<Real, ExecSpace>(m, "time_evolve_" + tag + suffix);
  bind_ftlm_dynamics<Real, ExecSpace>(m, "ftlm_dynamics_" + tag + suffix);
  bind_correction_vector_spectral<Real, ExecSpace>(m, "correction_vector_spectral_" + tag + suffix);
}

// One precision: result classes, the back-end-free spectral function, both
// back-ends, then the runtime functions.
template <class Real>
void bind_precision(nb::module_& m, const std::string& suffix) {
  bind_correction_vector_result<Real>(m, "CorrectionVectorResult" + suffix);
  bind_davidson_result<Real>(m, "DavidsonResult" + suffix);
  bind_real_time_result<Real>(m, "RealTimeResult" + suffix);
  bind_ftlm_dynamics_result<Real>(m, "FTLMDynamicsResult" + suffix);
  bind_ftlm_result<Real>(m, "FTLMResult" + suffix);
  bind_ftlm_sweep_result<Real>(m, "FTLMSweepResult" + suffix);
  bind_ftlm_samples<Real>(m, "FTLMSamples" + suffix);
  bind_evaluate_spectral_function<Real>(m, "evaluate_spectral_function" + suffix);
  bind_backend<Real, Kokkos::Serial>(m, "Serial", suffix);
  bind_backend<Real, Kokkos::OpenMP>(m, "CPU", suffix);
  bind_runtime_functions(m, suffix);
}

}  // namespace vantrel::bindings
