// Independent blocks of work (rows of an eigenvector matrix under a batch of
// plane rotations, pieces and groups of inner products, blocks of a vector
// combination): on the calling thread while the work is small, where waking
// the thread team would cost more than it saves, otherwise handed out to the
// team one block at a time. Each block is done by one thread, with the same
// operations in the same order either way.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstddef>

namespace vantrel::detail::linalg {

// Below this many entry updates (rotations × rows) a batch of rotations stays
// on one thread.
inline constexpr std::size_t kParallelBatchWork = std::size_t(1) << 20;

// Below this many multiply-adds a set of vector operations (groups of dots, a
// combination of vectors) runs on the calling thread: the same measured
// break-even as the host layer's static loops.
inline constexpr std::size_t kParallelVectorWork = std::size_t(1) << 16;

// True when a sum reduction over n elements is one sequential sum on the
// calling thread (the bundled host layer below its parallel threshold), so
// that reductions of different outputs may run on different threads with the
// bits of `dot`. An installed Kokkos partitions every reduction its own way.
inline bool sums_sequentially(std::size_t n) {
#ifdef KOKKOS_VERSION
  (void)n;
  return false;
#else
  return Kokkos::Impl::run_inline(std::size_t(0), n, Kokkos::Impl::host_thread_count());
#endif
}

// body(b) for b < n_blocks; on the team when there are several blocks and
// `work` reaches min_parallel_work.
template <class Body>
void for_each_block(const char* label, std::size_t n_blocks, std::size_t work, std::size_t min_parallel_work,
                    const Body& body) {
  if (n_blocks < 2 || work < min_parallel_work) {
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
