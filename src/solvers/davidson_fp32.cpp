/*
 * Instantiates the single-precision (float) Davidson solver for the Serial and OpenMP back-ends.
 */
#include "solvers/davidson_impl.hpp"

namespace vantrel::detail {
VANTREL_INSTANTIATE_DAVIDSON(float)
}  // namespace vantrel::detail
