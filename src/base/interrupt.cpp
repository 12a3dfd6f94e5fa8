/*
 * Stores the one process-wide check that check_interrupt loads; nullptr means no check runs.
 */
#include "base/interrupt.hpp"

namespace vantrel::detail {

namespace interrupt_impl {
std::atomic<InterruptCheck> installed_check{nullptr};
}

void set_interrupt_check(InterruptCheck check) noexcept {
  interrupt_impl::installed_check.store(check, std::memory_order_relaxed);
}

}  // namespace vantrel::detail
