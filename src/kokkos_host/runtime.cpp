// Process-wide state of the host parallel layer.
#include "Kokkos_Core.hpp"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace Kokkos {
namespace Impl {
namespace {
// A forked child has only the thread that called fork(); the parent's worker
// threads exist there only as state that a new parallel construct would wait
// on forever. From here on the child runs every loop on its calling thread.
void mark_forked_child() { runtime_state().forked_child = true; }

RuntimeState make_runtime_state() {
  pthread_atfork(nullptr, nullptr, &mark_forked_child);
  return RuntimeState();
}
}  // namespace

// Registers the fork handler on first use, which precedes any parallel region.
RuntimeState& runtime_state() {
  static RuntimeState state = make_runtime_state();
  return state;
}

int host_thread_count() {
  const RuntimeState& s = runtime_state();
  if (s.forked_child) return 1;
  return s.initialized ? s.num_threads : omp_get_max_threads();
}

// More threads than this is a typing error, not a setting: far past the
// point where oversubscription only costs time, thread creation starts to
// fail.
int max_thread_count() {
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(64, 4 * hardware);
}

namespace {
// An integer from the environment, or nothing.
std::optional<int> env_int(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return std::nullopt;
  return static_cast<int>(v);
}

// The team size named by KOKKOS_NUM_THREADS: unset or empty means the OpenMP
// default; anything but a whole number in [1, max_thread_count()] is refused.
std::optional<int> env_thread_count() {
  const char* text = std::getenv("KOKKOS_NUM_THREADS");
  if (!text || !*text) return std::nullopt;
  const int bound = max_thread_count();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > bound)
    throw std::invalid_argument("KOKKOS_NUM_THREADS=" + std::string(text) +
                                " is not a thread count: expected a whole number from 1 to " +
                                std::to_string(bound));
  return static_cast<int>(v);
}

// The OpenMP default team size, refused above the same bound: it comes from
// OMP_NUM_THREADS, which the OpenMP runtime accepts at any size.
int default_thread_count() {
  const int threads = omp_get_max_threads();
  const int bound = max_thread_count();
  if (threads > bound) {
    const char* text = std::getenv("OMP_NUM_THREADS");
    throw std::invalid_argument("OMP_NUM_THREADS=" + std::string(text ? text : "") + " asks for " +
                                std::to_string(threads) + " threads, more than " + std::to_string(bound) +
                                "; set KOKKOS_NUM_THREADS to a smaller count");
  }
  return threads;
}
}  // namespace
}  // namespace Impl

void initialize(const InitializationSettings& settings) {
  Impl::RuntimeState& s = Impl::runtime_state();
  if (s.initialized || s.finalized)
    throw std::runtime_error(
        "Error: Kokkos::initialize() has already been called. Kokkos can be initialized at most once.\n");
  int threads = 1;
  if (settings.has_num_threads()) {
    threads = settings.get_num_threads();
  } else if (auto env = Impl::env_thread_count()) {
    threads = *env;
  } else {
    threads = Impl::default_thread_count();
  }
  s.num_threads = threads > 0 ? threads : 1;
  if (settings.has_device_id()) {
    s.device_id = settings.get_device_id();
  } else if (auto env = Impl::env_int("KOKKOS_DEVICE_ID")) {
    s.device_id = *env;
  }
  s.initialized = true;
}

void finalize() {
  Impl::RuntimeState& s = Impl::runtime_state();
  if (!s.initialized) throw std::runtime_error("Kokkos::finalize() called without Kokkos being initialized");
  Impl::stop_thread_team();
  s.initialized = false;
  s.finalized = true;
}

bool is_initialized() noexcept { return Impl::runtime_state().initialized; }
bool is_finalized() noexcept { return Impl::runtime_state().finalized; }
int device_id() noexcept { return Impl::runtime_state().device_id; }
}  // namespace Kokkos
