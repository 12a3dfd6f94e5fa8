// Python classes of the local site models. `Site` itself cannot be built from
// Python; the operator action (`apply`, `compile`) stays native.
#include <nanobind/nanobind.h>

#include "model/electron_sites.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_sites.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

void bind_sites(nb::module_& m) {
  nb::class_<Site>(m, "Site");
  nb::class_<SpinHalfSite, Site>(m, "SpinHalfSite").def(nb::init<>());
  nb::class_<SpinSSite, Site>(m, "SpinSSite")
      .def(nb::init<double>(), "S"_a = 0.5)
      .def_prop_ro("spin", &SpinSSite::spin)
      .def_prop_ro("dimension_per_site", &SpinSSite::dimension_per_site);
  nb::class_<FermionSite, Site>(m, "FermionSite").def(nb::init<>());
  nb::class_<HubbardSite, Site>(m, "HubbardSite").def(nb::init<>());
  nb::class_<TJSite, Site>(m, "TJSite").def(nb::init<>());
}

}  // namespace vantrel::bindings
