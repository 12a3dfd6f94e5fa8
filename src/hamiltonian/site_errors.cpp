#include "hamiltonian/site_errors.hpp"

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/interrupt.hpp"
#include "base/precision.hpp"

namespace vantrel::detail {

namespace {
// Rows × terms applied between two interrupt polls (a fraction of a millisecond).
constexpr std::size_t kWorkPerPoll = std::size_t(1) << 14;

// Term applied to word s factor by factor, as the diagonal pass does; only
// whether a factor raises matters here.
void apply_term(const Site& site, const OperatorTerm& term, std::uint64_t s) {
  for (const OperatorFactor& f : term.factors) {
    const ApplyResult r = site.apply(f.op, f.site, s);
    if (!r.ok) return;
    s = r.new_state;
  }
}
}  // namespace

// Rows are shared out among threads in blocks; a block stops at its first
// raising row, blocks above the lowest failing one are skipped, and the
// lowest failing block's error is returned.
std::exception_ptr first_apply_error(const Basis& basis, const Site& site, const std::vector<OperatorTerm>& terms) {
  const std::size_t dim = basis.size();
  if (dim == 0 || terms.empty()) return nullptr;
  constexpr std::size_t block = 4096;
  const std::size_t n_blocks = (dim + block - 1) / block;
  std::vector<std::exception_ptr> errors(n_blocks);
  std::atomic<std::size_t> first_error{n_blocks};
  InterruptPoller interrupt;
  const std::size_t row_work = terms.size() + 1;
  if (dim * row_work >= kWorkPerPoll && interrupt.poll()) interrupt.rethrow_if_stopped();
  Kokkos::parallel_for("vantrel::site_errors",
                       Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(
                           0, n_blocks)
                           .set_chunk_size(1),
                       [&](Index b) {
                         if (b > first_error.load(std::memory_order_relaxed) || interrupt.stopped()) return;
                         try {
                           const std::size_t end = std::min(dim, (b + 1) * block);
                           std::size_t work = 0;
                           for (std::size_t i = b * block; i < end; ++i) {
                             const std::uint64_t s = basis.state(i);
                             for (const OperatorTerm& term : terms) apply_term(site, term, s);
                             if ((work += row_work) < kWorkPerPoll) continue;
                             work = 0;
                             if (interrupt.poll()) return;
                           }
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
