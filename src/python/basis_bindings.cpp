// Python classes of the Hilbert-space bases. `Basis` itself cannot be built
// from Python and has no members; each concrete basis gets the queries below,
// which dispatch through the virtual interface.
#include <nanobind/nanobind.h>

#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/sector.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

namespace {

// size, state, index, contains, nsites: the members every concrete basis shows.
template <class Concrete>
void def_basis_queries(nb::class_<Concrete, Basis>& cls) {
  cls.def("size", &Basis::size)
      .def("state", &Basis::state)
      .def("index", &Basis::index)
      .def("contains", &Basis::contains)
      .def("nsites", &Concrete::nsites);
}

// A basis built from (N, sector); the default sector is one empty `Sector`
// object per class, made here and shared by every call that omits it.
template <class Concrete>
void bind_sector_basis(nb::module_& m, const char* name) {
  nb::class_<Concrete, Basis> cls(m, name);
  cls.def(nb::init<int, const Sector&>(), "N"_a, "sector"_a = Sector());
  def_basis_queries(cls);
}

}  // namespace

void bind_bases(nb::module_& m) {
  nb::class_<Basis>(m, "Basis");
  bind_sector_basis<SpinHalfBasis>(m, "SpinHalfBasis");
  bind_sector_basis<FermionBasis>(m, "FermionBasis");
  bind_sector_basis<HubbardBasis>(m, "HubbardBasis");
  bind_sector_basis<TJBasis>(m, "TJBasis");

  nb::class_<SpinSBasis, Basis> spin_s(m, "SpinSBasis");
  spin_s.def(nb::init<int, double, const Sector&>(), "N"_a, "S"_a = 0.5, "sector"_a = Sector());
  def_basis_queries(spin_s);
  spin_s.def_prop_ro("spin", &SpinSBasis::spin).def_prop_ro("dimension_per_site", &SpinSBasis::dimension_per_site);
}

}  // namespace vantrel::bindings
