/*
 * Compiles the sampling and sweep routines in single precision for both back-ends.
 */
#include "thermo/ftlm_impl.hpp"

namespace vantrel::thermo {
VANTREL_INSTANTIATE_FTLM(float)
}  // namespace vantrel::thermo
