/*
 * Compiles the sampling and sweep routines in double precision for both back-ends.
 */
#include "thermo/ftlm_impl.hpp"

namespace vantrel::thermo {
VANTREL_INSTANTIATE_FTLM(double)
}  // namespace vantrel::thermo
