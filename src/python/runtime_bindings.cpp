/*
 * Exposes the shared Kokkos start-up and the back-end queries to Python under names with a
 * per-module suffix, so each module that calls bind_runtime_functions registers its own copies of
 * the same functions.
 */
#include "python/runtime_bindings.hpp"

#include <Kokkos_Core.hpp>
#include <nanobind/stl/string.h>

#include "hamiltonian/kokkos_runtime.hpp"
#include "model/device.hpp"
#include "python/docs_solvers.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;
using namespace nb::literals;

void initialize_runtime(const std::string& device) {
  const Device parsed(device);  // first, so bad text fails even when Kokkos already runs
  // A repeat call, or one made after something else started Kokkos, only validates the device
  // text.
  if (Kokkos::is_initialized()) return;
  detail::start_kokkos(Kokkos::InitializationSettings().set_device_id(parsed.id));
}

void bind_runtime_functions(nb::module_& m, const std::string& suffix) {
  m.def(("initialize" + suffix).c_str(), &initialize_runtime, "device"_a = "cpu", doc::initialize);
  m.def(("backend" + suffix).c_str(), &Device::backend_name, doc::backend);
  m.def(("is_gpu_build" + suffix).c_str(), &Device::is_gpu_build, doc::is_gpu_build);
}

}  // namespace vantrel::bindings
