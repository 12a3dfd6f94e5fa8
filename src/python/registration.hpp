// The three registration steps that fill the extension module at import, in
// the order the module's exec step calls them: the precision-free model layer
// first (the precision layers name its classes and build `Device` defaults),
// then single precision, then double precision.
#pragma once

#include <nanobind/nanobind.h>

namespace vantrel {

// Model classes, the submodule `models` and the suffixed aliases.
void register_model_bindings(nanobind::module_& m);

namespace fp32 {
// Hamiltonians, solvers and runtime functions, every name ending in "_FP32".
void register_precision_bindings(nanobind::module_& m);
}  // namespace fp32

namespace fp64 {
// The same layer in double precision, every name ending in "_FP64".
void register_precision_bindings(nanobind::module_& m);
}  // namespace fp64

}  // namespace vantrel
