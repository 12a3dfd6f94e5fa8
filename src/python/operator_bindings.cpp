// Python classes of the operator records. The lists behind
// `OperatorTerm.factors` and `OpSumExpr.terms` hand out live views of their
// elements (element_views.hpp); everything else converts by value.
#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "model/operators.hpp"
#include "python/element_views.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

void bind_operator_records(nb::module_& m) {
  nb::class_<OperatorFactor>(m, "OperatorFactor")
      .def(nb::init<std::string, int>(), "op"_a, "site"_a)
      .def_rw("op", &OperatorFactor::op)
      .def_rw("site", &OperatorFactor::site);

  nb::class_<OperatorTerm> term(m, "OperatorTerm");
  term.def(nb::init<>()).def_rw("coeff", &OperatorTerm::coeff);
  def_element_list(term, "factors", &OperatorTerm::factors);

  nb::class_<LocalOp>(m, "LocalOp")
      .def(nb::init<std::string, int>(), "name"_a, "site"_a)
      .def_rw("name", &LocalOp::name)
      .def_rw("site", &LocalOp::site);

  nb::class_<OpSumExpr> expr(m, "OpSumExpr");
  expr.def(nb::init<const OperatorTerm&>());
  def_element_list(expr, "terms", &OpSumExpr::terms);
}

}  // namespace vantrel::bindings
