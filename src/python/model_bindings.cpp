// The precision-free model layer on the module, in registration order:
// operator records, OpSum, sites, Sector, Device, the submodule `models` with
// the chain builders, bases, and finally the suffixed aliases, which are the
// plain class objects under a second name.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/sector.hpp"
#include "python/docs_model.hpp"
#include "python/model_bindings.hpp"
#include "python/registration.hpp"

namespace vantrel {

namespace nb = nanobind;
using namespace nb::literals;

namespace {

void bind_sector(nb::module_& m) {
  nb::class_<Sector>(m, "Sector", bindings::doc::sector)
      .def(nb::init<>(), bindings::doc::sector_init)
      .def_rw("sz", &Sector::sz, bindings::doc::sector_sz)  // lists are snapshots; assigning replaces the list
      .def_rw("nup", &Sector::nup, bindings::doc::sector_nup)
      .def_rw("ndn", &Sector::ndn, bindings::doc::sector_ndn)
      .def_rw("n", &Sector::n, bindings::doc::sector_n)
      .def_rw("nb", &Sector::nb, bindings::doc::sector_nb)
      .def("unconstrained", &Sector::unconstrained, bindings::doc::sector_unconstrained);
}

void bind_device(nb::module_& m) {
  // One help text for the three constructors: shown once with all three signatures.
  nb::class_<Device>(m, "Device", bindings::doc::device)
      .def(nb::init<>(), bindings::doc::device_init)
      .def(nb::init<const std::string&>(), "device_string"_a, bindings::doc::device_init)
      .def(nb::init<int>(), "device_id"_a, bindings::doc::device_init)
      .def_ro("id", &Device::id, bindings::doc::device_id)
      .def_static("is_gpu_build", &Device::is_gpu_build, bindings::doc::device_is_gpu_build)
      .def_static("backend_name", &Device::backend_name, bindings::doc::device_backend_name)
      .def_static("gpu_count", &Device::gpu_count, bindings::doc::device_gpu_count);
}

// Submodule `models` (also importable as "<module>.models").
void bind_model_builders(nb::module_& m) {
  nb::module_ models = m.def_submodule("models", bindings::doc::models);
  nb::class_<models::Heisenberg1D, OpSum>(models, "Heisenberg1D", bindings::doc::heisenberg)
      .def(nb::init<int, double, double, bool>(), "L"_a, "J"_a = 1.0, "Jz"_a = 1.0, "pbc"_a = false,
           bindings::doc::heisenberg_init);
  nb::class_<models::TransverseFieldIsing1D, OpSum>(models, "TransverseFieldIsing1D", bindings::doc::ising)
      .def(nb::init<int, double, double, bool>(), "L"_a, "J"_a = 1.0, "h"_a = 1.0, "pbc"_a = false,
           bindings::doc::ising_init);
}

// Sector_FP32, Sector_FP64, Device_FP32, …: the very class objects again.
void bind_precision_aliases(nb::module_& m) {
  for (const char* name : {"Sector", "Device", "Basis", "SpinHalfBasis", "FermionBasis", "HubbardBasis", "TJBasis",
                           "SpinSBasis"}) {
    const nb::object cls = m.attr(name);
    for (const char* suffix : {"_FP32", "_FP64"}) m.attr((std::string(name) + suffix).c_str()) = cls;
  }
}

}  // namespace

void register_model_bindings(nb::module_& m) {
  bindings::bind_operator_records(m);
  bindings::bind_opsum(m);
  bindings::bind_sites(m);
  bind_sector(m);
  bind_device(m);
  bind_model_builders(m);
  bindings::bind_bases(m);
  bind_precision_aliases(m);
}

}  // namespace vantrel
