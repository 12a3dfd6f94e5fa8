// DavidsonResult<P> and davidson_lowest_<B><P>: the Davidson solver bound
// directly (no wrapper of its own); its record moves into a Python instance
// that shows the eigenvalues and eigenvectors.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "solvers/davidson.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

template <class Real>
void bind_davidson_result(nb::module_& m, const std::string& name) {
  nb::class_<DavidsonResultT<Real>>(m, name.c_str())
      .def_rw("eigenvalues", &DavidsonResultT<Real>::eigenvalues)
      .def_rw("eigenvectors", &DavidsonResultT<Real>::eigenvectors);
}

template <class Real, class ExecSpace>
void bind_davidson_lowest(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  m.def(name.c_str(), &detail::davidson_lowest<Real, ExecSpace>, "H"_a, "n_eig"_a = 1, "max_subspace"_a = 20,
        "tol"_a = 1e-08);
}

}  // namespace vantrel::bindings
