// Result classes of the dynamics routines, per precision suffix P:
//   CorrectionVectorResult + P  __init__(), read-only spectral_function,
//                               iterations, converged, correction_vector (a new
//                               array holding a copy of the field on every read)
//   RealTimeResult + P          read-write time_grid, survival_probabilities,
//                               observable_expectations ([observable][time])
//   FTLMDynamicsResult + P      read-write beta, time_grid, correlations,
//                               correlation_errors
// List properties return a new list on every read; a setter converts the whole
// value before it replaces the field.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "dynamics/correction_vector.hpp"
#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/time_evolution.hpp"
#include "python/docs_results.hpp"
#include "python/numpy_arrays.hpp"

namespace vantrel::bindings {

template <class Real>
void bind_correction_vector_result(nb::module_& m, const std::string& name) {
  using Result = CorrectionVectorResultT<Real>;
  nb::class_<Result>(m, name.c_str(), doc::correction_vector_result)
      .def(nb::init<>(), doc::correction_vector_result_init)
      .def_ro("spectral_function", &Result::spectral_function, doc::cv_spectral_function)
      .def_ro("iterations", &Result::iterations, doc::cv_iterations)
      .def_ro("converged", &Result::converged, doc::cv_converged)
      .def_prop_ro(
          "correction_vector",
          [](const Result& r) {
            return vector_to_numpy(std::vector<std::complex<Real>>(r.correction_vector));  // the record keeps its own
          },
          nb::rv_policy::automatic,  // the array owns its copy; the instance neither owns nor shares it
          doc::cv_correction_vector);
}

template <class Real>
void bind_real_time_result(nb::module_& m, const std::string& name) {
  using Result = RealTimeResultT<Real>;
  nb::class_<Result>(m, name.c_str(), doc::real_time_result)
      .def_rw("time_grid", &Result::time_grid, doc::rt_time_grid)
      .def_rw("survival_probabilities", &Result::survival_probabilities, doc::rt_survival)
      .def_rw("observable_expectations", &Result::observable_expectations, doc::rt_observables);
}

template <class Real>
void bind_ftlm_dynamics_result(nb::module_& m, const std::string& name) {
  using Result = FTLMDynamicsResultT<Real>;
  nb::class_<Result>(m, name.c_str(), doc::ftlm_dynamics_result)
      .def_rw("beta", &Result::beta, doc::fd_beta)
      .def_rw("time_grid", &Result::time_grid, doc::fd_time_grid)
      .def_rw("correlations", &Result::correlations, doc::fd_correlations)
      .def_rw("correlation_errors", &Result::correlation_errors, doc::fd_correlation_errors);
}

}  // namespace vantrel::bindings
