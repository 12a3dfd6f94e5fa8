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
//
// Work that is not a step loop (building a basis or a Hamiltonian, the
// generator checks, a long product H·x) checks every few thousand items, and
// from inside a parallel construct through an InterruptPoller (below).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>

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

// A serial pass on the calling thread (a seeded random vector, drawn entry by
// entry in a fixed order) checks before entry i for i = k·kEntriesPerCheck,
// k ≥ 1: about a millisecond of draws apart, against a check of some
// nanoseconds (Python's is a look at its signal flag). A pass shorter than
// that never checks, so small solves check once per step only.
inline constexpr std::size_t kEntriesPerCheck = std::size_t(1) << 16;
inline void check_interrupt_every_entries(std::size_t i, std::size_t stride = kEntriesPerCheck) {
  if (i != 0 && i % stride == 0) check_interrupt();
}

// Entries of a β or time grid read or checked between two checks: a grid of
// 2·10⁸ points takes seconds to convert from Python, and 2^20 entries take
// milliseconds.
inline constexpr std::size_t kGridInterruptStride = std::size_t(1) << 20;

// The interrupt check for the work items of one parallel construct. Only the
// thread that created the poller (the calling thread, which the installed
// check may need: Python's holds the interpreter lock) runs the check; what
// it throws is kept and turns the poller to "stopped". Every item, on any
// thread, asks poll() every few thousand units of work and leaves its
// remaining work once it answers true; after the construct the caller calls
// rethrow_if_stopped(), so the exception leaves from the calling thread:
//
//   InterruptPoller interrupt;
//   if (interrupt.poll()) interrupt.rethrow_if_stopped();  // once for sure
//   parallel_for(..., [&](Index b) {
//     for (... i in item b ...) {
//       if (every few thousand && interrupt.poll()) return;
//       ...
//     }
//   });
//   interrupt.rethrow_if_stopped();
//
// Create it on the calling thread, outside any parallel work item. On
// another thread poll() is one comparison of thread ids and one atomic load.
// The calling thread polls as often as it takes items; one that the system
// holds off its core may take none, hence the poll before the construct.
class InterruptPoller {
 public:
  InterruptPoller() = default;
  InterruptPoller(const InterruptPoller&) = delete;
  InterruptPoller& operator=(const InterruptPoller&) = delete;

  // Runs the check on the creating thread; true once the work should stop.
  bool poll() noexcept {
    if (std::this_thread::get_id() == owner_ && !stop_.load(std::memory_order_relaxed)) {
      try {
        check_interrupt();
      } catch (...) {
        error_ = std::current_exception();
        stop_.store(true, std::memory_order_release);
      }
    }
    return stopped();
  }
  bool stopped() const noexcept { return stop_.load(std::memory_order_acquire); }
  // Throws what the check threw, if it threw; call after the construct.
  void rethrow_if_stopped() const {
    if (stopped()) std::rethrow_exception(error_);
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<bool> stop_{false};
  std::exception_ptr error_;
};

}  // namespace vantrel::detail
