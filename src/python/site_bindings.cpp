// Python classes of the local site models. `Site` itself cannot be built from
// Python; the operator action (`apply`, `compile`) stays native.
#include <nanobind/nanobind.h>

#include "model/electron_sites.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_sites.hpp"
#include "python/docs_model.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

void bind_sites(nb::module_& m) {
  nb::class_<Site>(m, "Site", doc::site);
  nb::class_<SpinHalfSite, Site>(m, "SpinHalfSite", doc::spin_half_site).def(nb::init<>(), doc::site_init);
  nb::class_<SpinSSite, Site>(m, "SpinSSite", doc::spin_s_site)
      .def(nb::init<double>(), "S"_a = 0.5, doc::spin_s_site_init)
      .def_prop_ro("spin", &SpinSSite::spin, doc::spin_s_spin)
      .def_prop_ro("dimension_per_site", &SpinSSite::dimension_per_site, doc::spin_s_dimension);
  nb::class_<FermionSite, Site>(m, "FermionSite", doc::fermion_site).def(nb::init<>(), doc::site_init);
  nb::class_<HubbardSite, Site>(m, "HubbardSite", doc::hubbard_site).def(nb::init<>(), doc::site_init);
  nb::class_<TJSite, Site>(m, "TJSite", doc::tj_site).def(nb::init<>(), doc::site_init);
}

}  // namespace vantrel::bindings
