/*
 * Instantiates the double-precision Davidson solver for the Serial and OpenMP back-ends.
 */
#include "solvers/davidson_impl.hpp"

namespace vantrel::detail {
VANTREL_INSTANTIATE_DAVIDSON(double)
}  // namespace vantrel::detail
