// FTLMResult<P>, FTLMSweepResult<P> and FTLMSamples<P>: the finite-temperature
// records as Python classes without constructors. The two result classes show
// every field as a read-write property (lists are snapshots); FTLMSamples is an
// opaque handle that can only be counted and handed back for evaluation.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "thermo/ftlm_records.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

template <class Real>
void bind_ftlm_result(nb::module_& m, const std::string& name) {
  using R = FTLMResultT<Real>;
  nb::class_<R>(m, name.c_str())
      .def_rw("beta", &R::beta)
      .def_rw("partition_function", &R::partition_function)
      .def_rw("free_energy", &R::free_energy)
      .def_rw("internal_energy", &R::internal_energy)
      .def_rw("specific_heat", &R::specific_heat)
      .def_rw("entropy", &R::entropy)
      .def_rw("observable_expectations", &R::observable_expectations)
      .def_rw("observable_errors", &R::observable_errors)
      .def_rw("dimension", &R::dimension)
      .def_rw("effective_samples", &R::effective_samples);
}

template <class Real>
void bind_ftlm_sweep_result(nb::module_& m, const std::string& name) {
  using R = FTLMSweepResultT<Real>;
  nb::class_<R>(m, name.c_str())
      .def_rw("beta_grid", &R::beta_grid)
      .def_rw("partition_functions", &R::partition_functions)
      .def_rw("free_energies", &R::free_energies)
      .def_rw("internal_energies", &R::internal_energies)
      .def_rw("specific_heats", &R::specific_heats)
      .def_rw("entropies", &R::entropies)
      .def_rw("observable_expectations", &R::observable_expectations)
      .def_rw("observable_errors", &R::observable_errors)
      .def_rw("dimension", &R::dimension)
      .def_rw("effective_samples", &R::effective_samples);
}

template <class Real>
void bind_ftlm_samples(nb::module_& m, const std::string& name) {
  using H = FTLMSamplesHolderT<Real>;
  nb::class_<H>(m, name.c_str()).def("__len__", &H::size).def_prop_ro("num_samples", &H::size);
}

}  // namespace vantrel::bindings
