// FTLMResult<P>, FTLMSweepResult<P> and FTLMSamples<P>: the finite-temperature
// records as Python classes without constructors. The two result classes show
// every field as a read-write property (lists are snapshots); FTLMSamples is an
// opaque handle that can only be counted and handed back for evaluation.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "python/docs_results.hpp"
#include "thermo/ftlm_records.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// Registers FTLMResultT<Real> under the given name, so each precision gets its own Python class;
// every field is bound with def_rw, so Python code can both read and overwrite it.
template <class Real>
void bind_ftlm_result(nb::module_& m, const std::string& name) {
  using R = FTLMResultT<Real>;
  // No nb::init is bound, so Python cannot construct this class; instances only come back from the
  // C++ functions that return them.
  nb::class_<R>(m, name.c_str(), doc::ftlm_result)
      .def_rw("beta", &R::beta, doc::ftlm_beta)
      .def_rw("partition_function", &R::partition_function, doc::ftlm_z)
      .def_rw("free_energy", &R::free_energy, doc::ftlm_f)
      .def_rw("internal_energy", &R::internal_energy, doc::ftlm_u)
      .def_rw("specific_heat", &R::specific_heat, doc::ftlm_c)
      .def_rw("entropy", &R::entropy, doc::ftlm_s)
      .def_rw("observable_expectations", &R::observable_expectations, doc::ftlm_obs)
      .def_rw("observable_errors", &R::observable_errors, doc::ftlm_obs_err)
      .def_rw("dimension", &R::dimension, doc::ftlm_dimension)
      .def_rw("effective_samples", &R::effective_samples, doc::ftlm_eff);
}

// The vector fields convert through the stl/vector caster, so reading one yields a fresh list.
// Changing an element of that list leaves the record untouched; only assigning a whole list
// replaces it.
template <class Real>
void bind_ftlm_sweep_result(nb::module_& m, const std::string& name) {
  using R = FTLMSweepResultT<Real>;
  // "dimension" reuses the single-result help text doc::ftlm_dimension, while every other field
  // has its own sweep text.
  nb::class_<R>(m, name.c_str(), doc::ftlm_sweep_result)
      .def_rw("beta_grid", &R::beta_grid, doc::sweep_beta_grid)
      .def_rw("partition_functions", &R::partition_functions, doc::sweep_z)
      .def_rw("free_energies", &R::free_energies, doc::sweep_f)
      .def_rw("internal_energies", &R::internal_energies, doc::sweep_u)
      .def_rw("specific_heats", &R::specific_heats, doc::sweep_c)
      .def_rw("entropies", &R::entropies, doc::sweep_s)
      .def_rw("observable_expectations", &R::observable_expectations, doc::sweep_obs)
      .def_rw("observable_errors", &R::observable_errors, doc::sweep_obs_err)
      .def_rw("dimension", &R::dimension, doc::ftlm_dimension)
      .def_rw("effective_samples", &R::effective_samples, doc::sweep_eff);
}

template <class Real>
void bind_ftlm_samples(nb::module_& m, const std::string& name) {
  using H = FTLMSamplesHolderT<Real>;
  // Only size is exposed: __len__ and num_samples both call H::size and share one help text, so
  // len(samples) == samples.num_samples.
  nb::class_<H>(m, name.c_str(), doc::ftlm_samples)
      .def("__len__", &H::size, doc::ftlm_samples_len)
      .def_prop_ro("num_samples", &H::size, doc::ftlm_samples_len);
}

}  // namespace vantrel::bindings
