// Independent blocks of a batched update (rows of an eigenvector matrix under
// a batch of plane rotations): on the calling thread while the batch is small,
// where waking the thread team would cost more than the work, otherwise handed
// out to the team one block at a time. Each block is done by one thread, in
// the same order of operations either way.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstddef>

namespace vantrel::detail::linalg {

// Below this many entry updates (rotations × rows) a batch stays on one thread.
inline constexpr std::size_t kParallelBatchWork = std::size_t(1) << 20;

template <class Body>
void for_each_block(const char* label, std::size_t n_blocks, std::size_t work, const Body& body) {
  if (work < kParallelBatchWork) {
    for (std::size_t b = 0; b < n_blocks; ++b) body(b);
    return;
  }
  Kokkos::parallel_for(
      label,
      Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<std::size_t>>(0, n_blocks)
          .set_chunk_size(1),
      body);
}

}  // namespace vantrel::detail::linalg
