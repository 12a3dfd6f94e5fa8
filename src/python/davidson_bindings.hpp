// DavidsonResult<P> and davidson_lowest_<B><P>: the Davidson solver with a
// wrapper that only issues a RuntimeWarning when the run stopped at its step
// limit unconverged; the record moves into a Python instance that shows the
// eigenvalues and eigenvectors.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "python/define_solver.hpp"
#include "python/docs_results.hpp"
#include "python/docs_solvers.hpp"
#include "python/solver_feedback.hpp"
#include "solvers/davidson.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

template <class Real>
void bind_davidson_result(nb::module_& m, const std::string& name) {
  nb::class_<DavidsonResultT<Real>>(m, name.c_str(), doc::davidson_result)
      .def_rw("eigenvalues", &DavidsonResultT<Real>::eigenvalues, doc::davidson_eigenvalues)
      .def_rw("eigenvectors", &DavidsonResultT<Real>::eigenvectors, doc::davidson_eigenvectors);
}

template <class Real, class ExecSpace>
DavidsonResultT<Real> davidson_lowest_checked(const std::string& name, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                              int n_eig, int max_subspace, Real tol) {
  DavidsonResultT<Real> result = detail::davidson_lowest<Real, ExecSpace>(H, n_eig, max_subspace, tol);
  if (!result.converged && H.dimension() > 0)
    warn_not_converged(name, result.iterations, tol, "each returned eigenpair is");
  return result;
}

template <class Real, class ExecSpace>
void bind_davidson_lowest(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  def_solver(m, name, &davidson_lowest_checked<Real, ExecSpace>, doc::davidson_lowest, "H"_a, "n_eig"_a = 1,
             "max_subspace"_a = 20, "tol"_a = 1e-08);
}

}  // namespace vantrel::bindings
