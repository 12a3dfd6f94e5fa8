/*
 * Compiles the single-precision Lanczos driver for both back-ends and every policy.
 */
#include "solvers/lanczos_impl.hpp"

namespace vantrel::solvers {
// Emits lanczos and lanczos_refined for float.
VANTREL_INSTANTIATE_LANCZOS(float)
}  // namespace vantrel::solvers
