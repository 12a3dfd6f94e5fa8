// Python classes of the Hilbert-space bases. `Basis` itself cannot be built
// from Python and has no members; each concrete basis gets the queries below,
// which dispatch through the virtual interface.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/sector.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"
#include "python/docs_model.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

namespace {

// True where state(i) keeps the basis's own out-of-range message: only the
// implicit spin-1/2 basis (every word below 2^N) has one of its own.
template <class Concrete>
bool has_own_range_message(const Concrete& basis) {
  if constexpr (std::is_same_v<Concrete, SpinHalfBasis>) return basis.is_implicit();
  else return false;
}

// state(i) with i checked against size() first, so that an index past the end
// names the basis and its index range instead of the list access's library
// text; the exception stays std::out_of_range (IndexError).
template <class Concrete>
std::uint64_t state_at(const Concrete& basis, const char* name, std::uint64_t i) {
  const std::size_t n = basis.size();
  if (i >= n && !has_own_range_message(basis)) {
    const std::string range = n == 0 ? "the basis has no states" : "valid indices are 0 to " + std::to_string(n - 1);
    throw std::out_of_range(std::string(name) + "::state: index " + std::to_string(i) + " is out of range (" + range +
                            ").");
  }
  return basis.state(i);
}

// size, state, index, contains, nsites: the members every concrete basis shows.
// The arguments of state, index and contains are positional only; their
// signatures name them for help() and stubs.
template <class Concrete>
void def_basis_queries(nb::class_<Concrete, Basis>& cls, const char* name) {
  cls.def("size", &Basis::size, doc::basis_size)
      .def("state", [name](const Concrete& basis, std::uint64_t i) { return state_at(basis, name, i); },
           nb::sig("def state(self, i: int, /) -> int"), doc::basis_state)
      .def("index", &Basis::index, nb::sig("def index(self, state: int, /) -> int"), doc::basis_index)
      .def("contains", &Basis::contains, nb::sig("def contains(self, state: int, /) -> bool"), doc::basis_contains)
      .def("nsites", &Concrete::nsites, doc::basis_nsites);
}

// A basis built from (N, sector); the default sector is one empty `Sector`
// object per class, made here and shared by every call that omits it.
template <class Concrete>
void bind_sector_basis(nb::module_& m, const char* name, const char* doc) {
  nb::class_<Concrete, Basis> cls(m, name, doc);
  cls.def(nb::init<int, const Sector&>(), "N"_a, "sector"_a = Sector(), doc::basis_init);
  def_basis_queries(cls, name);
}

}  // namespace

void bind_bases(nb::module_& m) {
  nb::class_<Basis>(m, "Basis", doc::basis);
  bind_sector_basis<SpinHalfBasis>(m, "SpinHalfBasis", doc::spin_half_basis);
  bind_sector_basis<FermionBasis>(m, "FermionBasis", doc::fermion_basis);
  bind_sector_basis<HubbardBasis>(m, "HubbardBasis", doc::hubbard_basis);
  bind_sector_basis<TJBasis>(m, "TJBasis", doc::tj_basis);

  nb::class_<SpinSBasis, Basis> spin_s(m, "SpinSBasis", doc::spin_s_basis);
  spin_s.def(nb::init<int, double, const Sector&>(), "N"_a, "S"_a = 0.5, "sector"_a = Sector(),
             doc::spin_s_basis_init);
  def_basis_queries(spin_s, "SpinSBasis");
  spin_s.def_prop_ro("spin", &SpinSBasis::spin, doc::spin_s_basis_spin)
      .def_prop_ro("dimension_per_site", &SpinSBasis::dimension_per_site, doc::spin_s_basis_dimension);
}

}  // namespace vantrel::bindings
