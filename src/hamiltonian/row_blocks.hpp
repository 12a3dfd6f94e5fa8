// A pass over the basis rows that may raise (a site's apply), shared out
// among the OpenMP threads in blocks of kRowBlock rows:
//   block_rows(b, lo, hi, stop) does rows lo … hi−1 of block b and, after
//   each row, returns when stop() says so (a pending Ctrl-C, asked once per
//   kWorkPerPoll rows × terms, a fraction of a millisecond);
// a block stops at its first raising row and blocks above the lowest failing
// one are skipped, so the error reported is that of the lowest failing row,
// as a row-by-row pass would report it. A pass shorter than one poll's work
// never polls.
#pragma once

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "base/interrupt.hpp"
#include "base/precision.hpp"

namespace vantrel::detail {

inline constexpr std::size_t kRowBlock = 4096;
inline constexpr std::size_t kWorkPerPoll = std::size_t(1) << 14;

// The lowest failing block's error, or null; a Ctrl-C is rethrown.
template <class BlockRows>
std::exception_ptr first_row_error(const char* label, std::size_t dim, std::size_t row_work,
                                   const BlockRows& block_rows) {
  const std::size_t n_blocks = (dim + kRowBlock - 1) / kRowBlock;
  std::vector<std::exception_ptr> errors(n_blocks);
  std::atomic<std::size_t> first_error{n_blocks};
  InterruptPoller interrupt;
  if (dim * row_work >= kWorkPerPoll && interrupt.poll()) interrupt.rethrow_if_stopped();
  Kokkos::parallel_for(
      label,
      Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(0, n_blocks)
          .set_chunk_size(1),
      [&](Index b) {
        if (b > first_error.load(std::memory_order_relaxed) || interrupt.stopped()) return;
        try {
          std::size_t work = 0;
          const auto stop = [&] {
            if ((work += row_work) < kWorkPerPoll) return false;
            work = 0;
            return interrupt.poll();
          };
          block_rows(b, b * kRowBlock, std::min(dim, (b + 1) * kRowBlock), stop);
        } catch (...) {
          errors[b] = std::current_exception();
          std::size_t prev = first_error.load();
          while (b < prev && !first_error.compare_exchange_weak(prev, b)) {}
        }
      });
  interrupt.rethrow_if_stopped();
  return first_error < n_blocks ? errors[first_error] : nullptr;
}

}  // namespace vantrel::detail
