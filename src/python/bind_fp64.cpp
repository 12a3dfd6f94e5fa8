// Double-precision layer: every name ends in "_FP64", amplitudes are complex128.
#include "python/precision_bindings.hpp"
#include "python/registration.hpp"

namespace vantrel::fp64 {

void register_precision_bindings(nanobind::module_& m) { bindings::bind_precision<Real>(m, "_FP64"); }

}  // namespace vantrel::fp64
