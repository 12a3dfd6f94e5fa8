// Single-precision layer: every name ends in "_FP32", amplitudes are complex64.
#include "python/precision_bindings.hpp"
#include "python/registration.hpp"

namespace vantrel::fp32 {

void register_precision_bindings(nanobind::module_& m) { bindings::bind_precision<Real>(m, "_FP32"); }

}  // namespace vantrel::fp32
