// Process-wide state of the host parallel layer.
#include "Kokkos_Core.hpp"

#include <cstdlib>

namespace Kokkos {
namespace Impl {
RuntimeState& runtime_state() {
  static RuntimeState state;
  return state;
}

namespace {
// A positive integer from the environment, or nothing.
std::optional<int> env_int(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return std::nullopt;
  return static_cast<int>(v);
}
}  // namespace
}  // namespace Impl

void initialize(const InitializationSettings& settings) {
  Impl::RuntimeState& s = Impl::runtime_state();
  if (s.initialized || s.finalized)
    throw std::runtime_error(
        "Error: Kokkos::initialize() has already been called. Kokkos can be initialized at most once.\n");
  int threads = omp_get_max_threads();
  if (settings.has_num_threads()) {
    threads = settings.get_num_threads();
  } else if (auto env = Impl::env_int("KOKKOS_NUM_THREADS")) {
    threads = *env;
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
  s.initialized = false;
  s.finalized = true;
}

bool is_initialized() noexcept { return Impl::runtime_state().initialized; }
bool is_finalized() noexcept { return Impl::runtime_state().finalized; }
int device_id() noexcept { return Impl::runtime_state().device_id; }
}  // namespace Kokkos
