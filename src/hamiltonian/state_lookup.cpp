#include "hamiltonian/state_lookup.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "model/basis_access.hpp"

namespace vantrel::detail {

namespace {
constexpr unsigned kMaxLoBits = 15;          // ranks fit in 16 bits with a spare "absent" value
constexpr std::uint64_t kMaxRuns = 1u << 22; // beyond this the high table is not worth its memory
constexpr std::uint64_t kMinTableBudget = std::uint64_t(64) << 20;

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
    for (std::uint64_t i = 0; i < dim_; ++i) own_words_[i] = basis.state(i);
    words_ = own_words_.data();
  }
  const std::uint64_t top = words_[dim_ - 1];
  if (top == dim_ - 1) return;  // complete list: w_i = i

  // Split the words into high and low parts of about equal width.
  const unsigned width = static_cast<unsigned>(std::bit_width(top));
  lo_bits_ = std::min(kMaxLoBits, std::max(1u, (width + 1) / 2));
  const std::uint64_t lo_mask = (std::uint64_t(1) << lo_bits_) - 1;
  const std::uint64_t n_runs = (top >> lo_bits_) + 1;
  const std::uint64_t table_len = std::uint64_t(1) << lo_bits_;
  const std::uint64_t budget = std::max(kMinTableBudget, dim_ * sizeof(std::uint64_t));
  kind_ = Kind::Bisect;
  if (n_runs > kMaxRuns || dim_ >> (64 - TableLookup::kTableBits)) return;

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
  for (std::uint64_t b = 0; b < dim_;) {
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

}  // namespace vantrel::detail
