// Independent blocks of work (rows of an eigenvector matrix under a batch of
// plane rotations, slices and groups of inner products, blocks of a vector
// combination): on the calling thread while the work is small, where waking
// the thread team would cost more than it saves, otherwise handed out to the
// team one block at a time. Each block is done by one thread, with the same
// operations in the same order either way.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstddef>

#include "base/parallel_threshold.hpp"
#include "base/precision.hpp"

namespace vantrel::detail::linalg {

// Below this many entry updates (rotations × rows) a batch of rotations stays
// on one thread.
inline constexpr std::size_t kParallelBatchWork = std::size_t(1) << 20;

// Below this many multiply-adds a set of vector operations (groups of dots, a
// combination of vectors) runs on the calling thread: the break-even of every
// vector loop.
inline constexpr std::size_t kParallelVectorWork = kParallelRange;

// True when sum_reduce over n elements is one sum in index order on the
// calling thread, so that reductions of different outputs may run on
// different threads with the bits of `dot`.
inline bool sums_sequentially(std::size_t n) {
  return n < kParallelRange || Kokkos::OpenMP::concurrency() <= 1;
}

// Σ_i body(i, acc) over [0, n), acc starting at T(): the one sum reduction of
// the vector kernels. One sum in index order on the calling thread when
// sums_sequentially(n), whichever parallel layer is built in; otherwise the
// layer's reduction on the OpenMP threads. T is the accumulator of the
// elements summed (linalg/accumulator.hpp), never a single-precision type.
template <class T, class Body>
T sum_reduce(const char* label, std::size_t n, const Body& body) {
  T sum = T();
  if (sums_sequentially(n)) {
    for (std::size_t i = 0; i < n; ++i) body(Index(i), sum);
    return sum;
  }
  Kokkos::parallel_reduce(label, Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(0, n), body, sum);
  return sum;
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
