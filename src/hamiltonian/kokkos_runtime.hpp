// Lazy start of the parallel runtime. The first Hamiltonian construction that
// passes its argument checks starts Kokkos with default settings (Kokkos reads
// its own environment, e.g. KOKKOS_NUM_THREADS) and registers one exit handler
// that finalises it if it is still running. Callers hold the Python interpreter
// lock, so no once-flag is needed.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstdlib>

namespace vantrel::detail {

// Exit handler of whichever path started Kokkos.
inline void kokkos_finalize_at_exit() {
  if (Kokkos::is_initialized()) Kokkos::finalize();
}

// Starts Kokkos with the given settings and registers the exit handler; only
// called when Kokkos is not running yet.
inline void start_kokkos(const Kokkos::InitializationSettings& settings) {
  Kokkos::initialize(settings);
  std::atexit(&kokkos_finalize_at_exit);
}

inline void ensure_kokkos_initialized() {
  if (Kokkos::is_initialized()) return;
  start_kokkos(Kokkos::InitializationSettings());
}

}  // namespace vantrel::detail
