// Python classes of the operator records. The lists behind
// `OperatorTerm.factors` and `OpSumExpr.terms` hand out live views of their
// elements (element_views.hpp); everything else converts by value.
#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "model/operators.hpp"
#include "python/docs_model.hpp"
#include "python/element_views.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

using namespace nb::literals;

void bind_operator_records(nb::module_& m) {
  nb::class_<OperatorFactor>(m, "OperatorFactor", doc::operator_factor)
      .def(nb::init<std::string, int>(), "op"_a, "site"_a, doc::operator_factor_init)
      .def_rw("op", &OperatorFactor::op, doc::factor_op)
      .def_rw("site", &OperatorFactor::site, doc::factor_site);

  nb::class_<OperatorTerm> term(m, "OperatorTerm", doc::operator_term);
  term.def(nb::init<>(), doc::operator_term_init).def_rw("coeff", &OperatorTerm::coeff, doc::term_coeff);
  def_element_list(term, "factors", &OperatorTerm::factors, doc::term_factors);

  nb::class_<LocalOp>(m, "LocalOp", doc::local_op)
      .def(nb::init<std::string, int>(), "name"_a, "site"_a, doc::local_op_init)
      .def_rw("name", &LocalOp::name, doc::local_op_name)
      .def_rw("site", &LocalOp::site, doc::local_op_site);

  // The term is positional only; the signature names it for help() and stubs.
  nb::class_<OpSumExpr> expr(m, "OpSumExpr", doc::op_sum_expr);
  expr.def(nb::init<const OperatorTerm&>(), nb::sig("def __init__(self, term: OperatorTerm, /) -> None"),
           doc::op_sum_expr_init);
  def_element_list(expr, "terms", &OpSumExpr::terms, doc::expr_terms);
}

}  // namespace vantrel::bindings
