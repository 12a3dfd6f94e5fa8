// `OpSum` from Python, including the in-place `+=` forms that fill it:
//   sum += (coeff, op1, site1, op2, site2, ...)   one term, factors in tuple order
//   sum += LocalOp(name, site)                    the term 1·name(site)
//   sum += OperatorTerm                           that term
//   sum += OpSumExpr                              each of its terms, in order
// Every form returns the very object it was called on, so `+=` never changes
// the identity or the Python class (OpSum, Heisenberg1D, ...) of the sum.
#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "model/operators.hpp"
#include "python/docs_model.hpp"
#include "python/model_bindings.hpp"

namespace vantrel::bindings {

namespace {

using SumRef = nb::pointer_and_handle<OpSum>;

// One tuple item converted with implicit conversions allowed; a failure is
// std::bad_cast (RuntimeError in Python), never a half-set Python error.
template <class T>
T tuple_item(const nb::tuple& t, std::size_t k) {
  T value{};
  if (!nb::try_cast<T>(t[k], value, /*convert=*/true)) {
    if (PyErr_Occurred()) PyErr_Clear();
    throw std::bad_cast();
  }
  return value;
}

// (coeff, op1, site1, ...) → coeff · Π_k op_k(site_k); the sum is touched
// only once the whole term has been built.
nb::object add_tuple_term(SumRef self, const nb::tuple& items) {
  const std::size_t n = nb::len(items);
  if (n < 3 || n % 2 == 0)
    throw std::invalid_argument(
        "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3");
  OperatorTerm term;
  term.coeff = tuple_item<std::complex<double>>(items, 0);
  for (std::size_t k = 1; k + 1 < n; k += 2)
    term.factors.push_back({tuple_item<std::string>(items, k), tuple_item<int>(items, k + 1)});
  self.p->add_term(term);
  return nb::borrow(self.h);
}

nb::object add_local_op(SumRef self, const LocalOp& op) {
  OperatorTerm term;
  term.coeff = {1.0, 0.0};
  term.factors.push_back({op.name, op.site});
  self.p->add_term(term);
  return nb::borrow(self.h);
}

nb::object add_operator_term(SumRef self, const OperatorTerm& term) {
  self.p->add_term(term);
  return nb::borrow(self.h);
}

nb::object add_expression(SumRef self, const OpSumExpr& expr) {
  for (const OperatorTerm& term : expr.terms) self.p->add_term(term);
  return nb::borrow(self.h);
}

}  // namespace

void bind_opsum(nb::module_& m) {
  // The right-hand sides are positional only; the signatures name them for
  // help() and stubs. One help text serves all four `+=` forms.
  nb::class_<OpSum>(m, "OpSum", doc::op_sum)
      .def(nb::init<>(), doc::op_sum_init)
      .def("add_term", &OpSum::add_term, nb::sig("def add_term(self, term: OperatorTerm, /) -> None"),
           doc::op_sum_add_term)
      .def("__iadd__", &add_tuple_term, nb::sig("def __iadd__(self, term: tuple, /) -> object"), doc::op_sum_iadd)
      .def("__iadd__", &add_local_op, nb::sig("def __iadd__(self, op: LocalOp, /) -> object"), doc::op_sum_iadd)
      .def("__iadd__", &add_operator_term, nb::sig("def __iadd__(self, term: OperatorTerm, /) -> object"),
           doc::op_sum_iadd)
      .def("__iadd__", &add_expression, nb::sig("def __iadd__(self, expr: OpSumExpr, /) -> object"),
           doc::op_sum_iadd)
      .def("clear", &OpSum::clear, doc::op_sum_clear)
      .def("size", &OpSum::size, doc::op_sum_size)
      .def("terms", [](const OpSum& sum) { return sum.terms(); }, doc::op_sum_terms);  // copies
}

}  // namespace vantrel::bindings
