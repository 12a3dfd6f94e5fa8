// Lazy start of the parallel runtime. The first Hamiltonian construction that
// passes its argument checks starts Kokkos with default settings (Kokkos reads
// its own environment, e.g. KOKKOS_NUM_THREADS) and registers one exit handler
// that finalises it if it is still running. Callers hold the Python interpreter
// lock, so no once-flag is needed.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstdlib>

namespace vantrel::detail {

inline void finalize_kokkos_at_exit() {
  if (Kokkos::is_initialized()) Kokkos::finalize();
}

inline void ensure_kokkos_initialized() {
  if (Kokkos::is_initialized()) return;
  Kokkos::initialize(Kokkos::InitializationSettings());
  std::atexit(&finalize_kokkos_at_exit);
}

}  // namespace vantrel::detail
