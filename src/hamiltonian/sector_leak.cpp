#include "hamiltonian/sector_leak.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "base/interrupt.hpp"
#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/instruction.hpp"
#include "hamiltonian/term_text.hpp"
#include "model/basis_access.hpp"
#include "model/state_list.hpp"

namespace vantrel::detail {

namespace {

using Word = std::uint64_t;
using Complex = std::complex<double>;
using WalshSum = std::map<Word, Complex>;  // character bits S → ĝ(S)

// Beyond this many bits a Walsh expansion (2^bits terms) is not formed; such a
// record or flip is judged alone, without credit for cancellation.
constexpr int kMaxExpandedBits = 16;

struct TermRecord {
  std::size_t term;
  Instruction ins;
};

// All records with one flip, and their summed element as a Walsh sum.
struct FlipGroup {
  std::vector<TermRecord> records;
  WalshSum walsh;
  double magnitude = 0;   // Σ |c| of the records, the scale of a cancellation
  bool expanded = true;   // false once a record was too wide to expand
};

struct Leak {
  std::size_t term;
  const FixedCount* count;
  int from, to;
};

// c·2^−|mask| · Σ_{T ⊆ mask} (−1)^|value ∩ T| · χ_(T XOR sign_mask)
void add_walsh(const Instruction& ins, WalshSum& walsh) {
  const Complex share = ins.coeff * std::ldexp(1.0, -std::popcount(ins.mask));
  for (Word T = ins.mask;; T = (T - 1) & ins.mask) {
    walsh[T ^ ins.sign_mask] += std::popcount(ins.value & T) % 2 ? -share : share;
    if (T == 0) break;
  }
}

// A count q = |α ∩ Q| + b, b ≤ free, that the sector accepts while q + Δ it does not.
std::optional<std::pair<int, int>> leaving_count(const FixedCount& count, int held, int free, int delta) {
  for (int b = 0; b <= free; ++b) {
    const int from = held + b, to = from + delta;
    if (count.accepted[from] && (to < 0 || to > 64 || !count.accepted[to])) return std::pair{from, to};
  }
  return std::nullopt;
}

// Whether g_f with the bits of P fixed to α vanishes (up to the rounding of
// the sums on the records' own scale).
bool vanishes_at(const FlipGroup& group, Word P, Word alpha) {
  WalshSum rest;
  for (const auto& [S, c] : group.walsh) rest[S & ~P] += std::popcount(S & alpha) % 2 ? -c : c;
  const double tolerance = 64 * std::numeric_limits<double>::epsilon() * group.magnitude;
  for (const auto& entry : rest)
    if (std::abs(entry.second) > tolerance) return false;
  return true;
}

// The first term of the group whose records act on a word with the bits of P
// equal to α.
std::size_t first_term_at(const FlipGroup& group, Word P, Word alpha) {
  std::size_t first = std::numeric_limits<std::size_t>::max();
  for (const TermRecord& r : group.records)
    if (((alpha ^ r.ins.value) & r.ins.mask & P) == 0) first = std::min(first, r.term);
  return first;
}

// The leak of the group with the lowest term, over every α of P.
std::optional<Leak> group_leak(const FlipGroup& group, Word flip, const std::vector<FixedCount>& counts, Word P) {
  std::optional<Leak> best;
  for (Word alpha = P;; alpha = (alpha - 1) & P) {
    for (const FixedCount& count : counts) {
      const Word f = flip & count.bits;
      if (f == 0) continue;
      const int delta = std::popcount(f & ~alpha) - std::popcount(f & alpha);
      const auto change = leaving_count(count, std::popcount(alpha & count.bits),
                                        std::popcount(count.bits & ~flip), delta);
      if (!change || vanishes_at(group, P, alpha)) continue;
      const std::size_t term = first_term_at(group, P, alpha);
      if (!best || term < best->term) best = Leak{term, &count, change->first, change->second};
      break;
    }
    if (alpha == 0) break;
  }
  return best;
}

// A record judged alone (too wide to expand): with u flipped counted bits
// outside its mask free, a of them set, the rest of the count's bits free.
std::optional<Leak> record_leak(const TermRecord& r, const std::vector<FixedCount>& counts) {
  const Instruction& ins = r.ins;
  for (const FixedCount& count : counts) {
    const Word f = ins.flip & count.bits;
    if (f == 0) continue;
    const Word known = f & ins.mask;
    const int d0 = std::popcount(known & ~ins.value) - std::popcount(known & ins.value);
    const int u = std::popcount(f & ~ins.mask);
    const int held = std::popcount(ins.value & ins.mask & count.bits);
    const int free = std::popcount(count.bits & ~ins.mask & ~f);
    for (int a = 0; a <= u; ++a)
      if (const auto change = leaving_count(count, held + a, free, d0 + u - 2 * a))
        return Leak{r.term, &count, change->first, change->second};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_sector_leak(const Basis& basis, const Site& site, const OpSum& ops,
                                             const ActingTerms& acting) {
  const std::vector<FixedCount> counts = basis_fixed_counts(basis);
  if (counts.empty()) return std::nullopt;
  Word counted = 0;
  for (const FixedCount& count : counts) counted |= count.bits;

  // records of the terms that act on the basis that move counted bits, grouped by flip
  std::map<Word, FlipGroup> groups;
  for_each_compiled_term(site, ops.terms(), acting, [&](std::size_t t, const std::vector<Instruction>& records) {
    for (const Instruction& ins : records) {
      if ((ins.flip & counted) == 0) continue;
      FlipGroup& group = groups[ins.flip];
      group.records.push_back({t, ins});
      group.magnitude += std::abs(ins.coeff);
      if (std::popcount(ins.mask) > kMaxExpandedBits) group.expanded = false;
      if (group.expanded) add_walsh(ins, group.walsh);
    }
  });

  std::optional<Leak> first;
  auto keep_first = [&first](const std::optional<Leak>& leak) {
    if (leak && (!first || leak->term < first->term)) first = leak;
  };
  std::size_t work_since_check = 0;  // records × characters of the groups judged since the last check
  for (const auto& [flip, group] : groups) {
    const Word P = flip & counted;
    if ((work_since_check += group.records.size() << std::min(std::popcount(P), kMaxExpandedBits)) >= 1u << 16) {
      work_since_check = 0;
      check_interrupt();
    }
    if (group.expanded && std::popcount(P) <= kMaxExpandedBits) {
      keep_first(group_leak(group, flip, counts, P));
    } else {
      for (const TermRecord& r : group.records) keep_first(record_leak(r, counts));
    }
  }
  if (!first) return std::nullopt;
  const FixedCount& count = *first->count;
  return term_text(ops.terms()[first->term], first->term) + " changes " + count.quantity + " from " +
         shortest_text(first->from + count.zero_value) + " to " + shortest_text(first->to + count.zero_value) +
         ", which the sector of " + count.basis + " excludes";
}

}  // namespace vantrel::detail
