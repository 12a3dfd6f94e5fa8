// Cancellation point for long solves. The C++ solvers know nothing of Python;
// a host that wants a running solve to stop (the Python module, on Ctrl-C)
// installs a check that throws, and each solver calls check_interrupt() once
// per step, on the calling thread, outside any parallel region:
//
//   for (...) {                       // one Krylov / Davidson / time step
//     vantrel::detail::check_interrupt();
//     ...
//   }
//
// The exception the check throws unwinds the solver like any other error, so
// the step loop must hold its working arrays in RAII objects (Views, vectors)
// as every solver here does. With no check installed, check_interrupt() is
// one relaxed atomic load and an untaken branch.
#pragma once

#include <atomic>

namespace vantrel::detail {

// A check that returns normally to let the solve go on and throws to stop it.
using InterruptCheck = void (*)();

namespace interrupt_impl {
extern std::atomic<InterruptCheck> installed_check;
}

// Installs `check` for every later check_interrupt() call; nullptr removes it.
void set_interrupt_check(InterruptCheck check) noexcept;

// Runs the installed check, if any; may throw whatever the check throws.
inline void check_interrupt() {
  if (const InterruptCheck check = interrupt_impl::installed_check.load(std::memory_order_relaxed)) check();
}

}  // namespace vantrel::detail
