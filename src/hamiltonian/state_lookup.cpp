#include "hamiltonian/state_lookup.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "base/interrupt.hpp"
#include "model/basis_access.hpp"
#include "model/state_list.hpp"  // kWordsPerInterruptCheck

namespace vantrel::detail {

namespace {
constexpr unsigned kMaxLoBits = 15;          // ranks fit in 16 bits with a spare "absent" value
constexpr std::uint64_t kMaxRuns = 1u << 22; // beyond this the high table is not worth its memory
constexpr std::uint64_t kMinTableBudget = std::uint64_t(64) << 20;

// The split of words up to `top` into high and low parts of about equal width:
// k low bits, and n_runs = (top >> k) + 1 possible high parts.
struct TableShape {
  unsigned lo_bits;
  std::uint64_t n_runs;
};
TableShape table_shape(std::uint64_t top) {
  const unsigned width = static_cast<unsigned>(std::bit_width(top));
  const unsigned lo_bits = std::min(kMaxLoBits, std::max(1u, (width + 1) / 2));
  return {lo_bits, (top >> lo_bits) + 1};
}

// Whether a table is tried at all for `dim` words split into `n_runs` runs.
bool table_possible(std::uint64_t dim, std::uint64_t n_runs) {
  return n_runs <= kMaxRuns && (dim >> (64 - TableLookup::kTableBits)) == 0;
}

// FNV-1a over the low parts of one run, to find runs with equal low sets.
std::uint64_t run_signature(const std::uint64_t* w, std::uint64_t n, std::uint64_t lo_mask) {
  std::uint64_t h = 1469598103934665603ull ^ n;
  for (std::uint64_t i = 0; i < n; ++i) { h ^= (w[i] & lo_mask); h *= 1099511628211ull; }
  return h;
}
}  // namespace

StateIndex::StateIndex(const Basis& basis) {
  dim_ = basis.size();
  if (dim_ == 0 || basis_is_implicit(basis)) return;  // Identity

  if (const auto* list = basis_state_list(basis)) {
    words_ = list->data();
  } else {
    own_words_.resize(dim_);
    for (std::uint64_t i = 0; i < dim_; ++i) {
      if (i % kWordsPerInterruptCheck == 0) check_interrupt();
      own_words_[i] = basis.state(i);
    }
    words_ = own_words_.data();
  }
  const std::uint64_t top = words_[dim_ - 1];
  if (top == dim_ - 1) return;  // complete list: w_i = i

  // Split the words into high and low parts of about equal width.
  const TableShape shape = table_shape(top);
  lo_bits_ = shape.lo_bits;
  const std::uint64_t lo_mask = (std::uint64_t(1) << lo_bits_) - 1;
  const std::uint64_t n_runs = shape.n_runs;
  const std::uint64_t table_len = std::uint64_t(1) << lo_bits_;
  const std::uint64_t budget = std::max(kMinTableBudget, dim_ * sizeof(std::uint64_t));
  kind_ = Kind::Bisect;
  if (!table_possible(dim_, n_runs)) return;

  // Group the words into runs of equal high part; runs with equal low sets
  // share a rank table. Table 0 is the all-absent table of empty runs.
  struct Rep { std::uint64_t begin, end; };
  std::vector<Rep> reps{{0, 0}};
  std::vector<std::uint32_t> table_of(n_runs, 0);
  std::vector<std::uint64_t> offset_of(n_runs, 0);
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_signature;
  auto same_low_set = [&](const Rep& a, std::uint64_t b, std::uint64_t e) {
    if (a.end - a.begin != e - b) return false;
    for (std::uint64_t i = 0; i < e - b; ++i)
      if ((words_[a.begin + i] & lo_mask) != (words_[b + i] & lo_mask)) return false;
    return true;
  };
  std::uint64_t next_check = kWordsPerInterruptCheck;
  for (std::uint64_t b = 0; b < dim_;) {
    if (b >= next_check) {
      next_check = b + kWordsPerInterruptCheck;
      check_interrupt();
    }
    const std::uint64_t hi = words_[b] >> lo_bits_;
    std::uint64_t e = b + 1;
    while (e < dim_ && (words_[e] >> lo_bits_) == hi) ++e;
    auto& candidates = by_signature[run_signature(words_ + b, e - b, lo_mask)];
    std::uint32_t table = 0;
    for (std::uint32_t t : candidates)
      if (same_low_set(reps[t], b, e)) { table = t; break; }
    if (table == 0) {
      table = static_cast<std::uint32_t>(reps.size());
      reps.push_back({b, e});
      candidates.push_back(table);
      if (reps.size() * table_len * sizeof(std::uint16_t) > budget || reps.size() > TableLookup::kTableMask)
        return;  // stays Bisect
    }
    table_of[hi] = table;
    offset_of[hi] = b;
    b = e;
  }

  // rank_t[lo] = position of lo inside the representative run of table t
  // One spare entry at the end: a vector gather reads four bytes per rank.
  ranks_.assign(reps.size() * table_len + 1, TableLookup::kAbsent);
  for (std::size_t t = 1; t < reps.size(); ++t)
    for (std::uint64_t p = reps[t].begin; p < reps[t].end; ++p)
      ranks_[t * table_len + (words_[p] & lo_mask)] = static_cast<std::uint16_t>(p - reps[t].begin);
  runs_.resize(n_runs);
  for (std::uint64_t hi = 0; hi < n_runs; ++hi) runs_[hi] = (offset_of[hi] << TableLookup::kTableBits) | table_of[hi];
  kind_ = Kind::Table;
}

std::vector<MemoryItem> StateIndex::memory_items(const Basis& basis) {
  const std::uint64_t dim = basis.size();
  if (dim == 0 || basis_is_implicit(basis)) return {};
  std::vector<MemoryItem> items;
  const auto* list = basis_state_list(basis);
  if (!list) items.push_back({"copy of the basis states", {1, dim}, sizeof(std::uint64_t)});
  const std::uint64_t top = list ? list->back() : basis.state(dim - 1);
  if (top == dim - 1) return items;
  const TableShape shape = table_shape(top);
  // table number, offset and packed entry per possible high part
  if (table_possible(dim, shape.n_runs))
    items.push_back({"state lookup runs", {1, shape.n_runs}, sizeof(std::uint32_t) + 2 * sizeof(std::uint64_t)});
  return items;
}

}  // namespace vantrel::detail
