// Registration steps of the model layer, each putting one group of classes on
// the module. register_model_bindings (model_bindings.cpp) calls them in an
// order where every class exists before a class or signature names it.
#pragma once

#include <nanobind/nanobind.h>

namespace vantrel::bindings {

namespace nb = nanobind;

// OperatorFactor, OperatorTerm, LocalOp, OpSumExpr.
void bind_operator_records(nb::module_& m);
// OpSum with add_term, the four `+=` forms, clear, size, terms.
void bind_opsum(nb::module_& m);
// Site and its five site models.
void bind_sites(nb::module_& m);
// Basis and its five bases.
void bind_bases(nb::module_& m);

}  // namespace vantrel::bindings
