// Explicit start of the one Kokkos runtime that every precision and back-end
// shares, and the back-end queries. Python reaches them as initialize + P,
// backend + P and is_gpu_build + P.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

namespace vantrel::bindings {

// Parses `device` like the Device constructor on every call (bad text throws
// std::invalid_argument / std::out_of_range "stoi", also once Kokkos runs);
// starts Kokkos with only the parsed device id set unless it already runs,
// and then registers detail::kokkos_finalize_at_exit (the one exit handler,
// shared with the lazy start of the first Hamiltonian).
void initialize_runtime(const std::string& device);

// initialize + P (device = "cpu"), backend + P, is_gpu_build + P; the last two
// are the very functions behind Device.backend_name and Device.is_gpu_build.
void bind_runtime_functions(nanobind::module_& m, const std::string& suffix);

}  // namespace vantrel::bindings
