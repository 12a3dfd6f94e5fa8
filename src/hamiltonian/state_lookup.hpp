// Basis lookups used inside the Hamiltonian kernel, answering `contains` and
// `index` with one call and without virtual dispatch.
//
// Every basis is an ascending list of words w_0 < w_1 < … < w_{D−1}. Three
// forms return exactly the position bisection would:
//   IdentityLookup  complete bases (w_i = i): index(s) = s for s < D;
//   TableLookup     split s = (hi, lo) with lo the low k bits. The words with a
//                   given hi form one contiguous run starting at offset[hi];
//                   rank_hi[lo] is the position of hi·2^k + lo inside that run
//                   (or "absent"), so index(s) = offset[hi] + rank_hi[lo].
//                   Runs whose sets of low parts are equal share one rank
//                   table (a sector fixes the low set by a few counts of hi),
//                   which keeps the tables small;
//   BisectLookup    lower bound in the list, for words too wide for a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/memory_request.hpp"
#include "model/basis.hpp"

namespace vantrel::detail {

inline constexpr std::uint64_t kNotInBasis = ~std::uint64_t(0);

struct IdentityLookup {
  std::uint64_t dim;
  std::uint64_t state(std::uint64_t i) const { return i; }
  std::uint64_t find(std::uint64_t s) const { return s < dim ? s : kNotInBasis; }
};

struct TableLookup {
  // One run entry packs offset[hi] (high 40 bits) and its rank table's number
  // (low 24 bits) into 8 bytes, so the high table stays small.
  static constexpr unsigned kTableBits = 24;
  static constexpr std::uint64_t kTableMask = (std::uint64_t(1) << kTableBits) - 1;
  static constexpr std::uint16_t kAbsent = 0xFFFF;

  const std::uint64_t* words;
  const std::uint64_t* runs;    // (offset << 24) | table
  const std::uint16_t* ranks;   // table t occupies ranks[t·2^k, (t+1)·2^k)
  std::uint64_t n_runs;
  unsigned lo_bits;
  std::uint64_t lo_mask;

  std::uint64_t state(std::uint64_t i) const { return words[i]; }
  std::uint64_t find(std::uint64_t s) const {
    const std::uint64_t hi = s >> lo_bits;
    if (hi >= n_runs) return kNotInBasis;
    const std::uint64_t run = runs[hi];
    const std::uint16_t r = ranks[((run & kTableMask) << lo_bits) | (s & lo_mask)];
    return r == kAbsent ? kNotInBasis : (run >> kTableBits) + r;
  }
};

struct BisectLookup {
  const std::uint64_t* words;
  std::uint64_t dim;
  std::uint64_t state(std::uint64_t i) const { return words[i]; }
  std::uint64_t find(std::uint64_t s) const {
    std::uint64_t lo = 0, len = dim;  // lower bound: first word ≥ s
    while (len > 0) {
      const std::uint64_t half = len / 2;
      if (words[lo + half] < s) { lo += half + 1; len -= half + 1; } else { len = half; }
    }
    return (lo < dim && words[lo] == s) ? lo : kNotInBasis;
  }
};

// Owns the storage behind one of the three lookups for one basis. A long
// build answers an interrupt (base/interrupt.hpp) every 2^16 words read.
class StateIndex {
 public:
  enum class Kind { Identity, Table, Bisect };

  // Builds the fastest form for the basis's state list. The list is read
  // through Basis::state once unless the concrete basis exposes its storage,
  // which must then outlive this index (the Hamiltonian owns the basis).
  explicit StateIndex(const Basis& basis);
  // The arrays the constructor allocates whose sizes the basis alone fixes:
  // a copy of the list when the basis exposes none, and the run tables of
  // the table form. The rank tables, bounded by a budget of about the
  // list's own size, are not counted.
  static std::vector<MemoryItem> memory_items(const Basis& basis);
  StateIndex(const StateIndex&) = delete;
  StateIndex& operator=(const StateIndex&) = delete;

  Kind kind() const { return kind_; }
  IdentityLookup identity() const { return {dim_}; }
  TableLookup table() const {
    return {words_, runs_.data(), ranks_.data(), runs_.size(), lo_bits_, (std::uint64_t(1) << lo_bits_) - 1};
  }
  BisectLookup bisect() const { return {words_, dim_}; }

  // Calls f with the active lookup (one dispatch per call, not per element).
  template <class F>
  decltype(auto) visit(F&& f) const {
    switch (kind_) {
      case Kind::Identity: return f(identity());
      case Kind::Table: return f(table());
      default: return f(bisect());
    }
  }

 private:
  Kind kind_ = Kind::Identity;
  std::uint64_t dim_ = 0;
  std::vector<std::uint64_t> own_words_;        // copy, when the basis exposes no list
  const std::uint64_t* words_ = nullptr;
  unsigned lo_bits_ = 0;
  std::vector<std::uint64_t> runs_;
  std::vector<std::uint16_t> ranks_;            // all distinct rank tables, 2^k each
};

}  // namespace vantrel::detail
