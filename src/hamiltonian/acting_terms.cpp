#include "hamiltonian/acting_terms.hpp"

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <tuple>

#include "base/precision.hpp"
#include "hamiltonian/instruction.hpp"
#include "hamiltonian/record_match.hpp"

namespace vantrel::detail {

namespace {

using Word = std::uint64_t;

struct TermRecord {
  std::size_t term;
  Instruction ins;
};

auto pattern_of(const Instruction& r) { return std::tie(r.mask, r.value, r.flip, r.sign_mask); }

// (2): record r counts when c_r ≠ 0 and Σ c over the records with r's pattern
// ≠ 0; the sum runs in operator-sum order, so exact cancellation is exact.
std::vector<bool> uncancelled(const std::vector<TermRecord>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return pattern_of(records[a].ins) < pattern_of(records[b].ins);
  });
  std::vector<bool> counts(records.size(), false);
  for (std::size_t first = 0; first < order.size();) {
    std::size_t last = first;
    std::complex<double> sum = 0;  // Σ c over the pattern's records
    while (last < order.size() && pattern_of(records[order[last]].ins) == pattern_of(records[order[first]].ins))
      sum += records[order[last++]].ins.coeff;
    if (sum != 0.0)
      for (std::size_t k = first; k < last; ++k) counts[order[k]] = records[order[k]].ins.coeff != 0.0;
    first = last;
  }
  return counts;
}

// (1): met[p] when some basis word o has (o AND mask[p]) = value[p]. Blocks of
// words are visited in the order j·stride mod n_blocks, stride coprime to
// n_blocks near 0.618·n_blocks, so early rounds sample the whole basis; the
// rounds double in length, and each tests only the patterns still unmet.
std::vector<bool> patterns_met(const Basis& basis, const std::vector<Word>& mask, const std::vector<Word>& value) {
  constexpr std::size_t block = 4096;
  const std::size_t n_words = basis.size(), n_blocks = (n_words + block - 1) / block;
  std::size_t stride = std::max<std::size_t>(1, n_blocks * 618 / 1000);
  while (std::gcd(stride, n_blocks) != 1) ++stride;

  std::vector<bool> met(mask.size(), false);
  std::vector<std::size_t> open(mask.size());  // unmet patterns
  std::iota(open.begin(), open.end(), std::size_t{0});
  std::size_t next = 0, round = 4 * static_cast<std::size_t>(Kokkos::OpenMP::concurrency());
  while (!open.empty() && next < n_blocks) {
    std::vector<Word> open_mask(open.size()), open_value(open.size());
    for (std::size_t q = 0; q < open.size(); ++q) open_mask[q] = mask[open[q]], open_value[q] = value[open[q]];
    const std::size_t n_chunks = (open.size() + kMatchBlock - 1) / kMatchBlock;
    std::vector<std::atomic<Word>> chunk_met(n_chunks);  // bit q of chunk c: pattern open[64c + q] met
    const std::size_t end = std::min(n_blocks, next + round);
    // the patterns that the words of block (j·stride mod n_blocks) meet
    const auto meet_in_block = [&](Index j) {
      const std::size_t b = j * stride % n_blocks, lo = b * block, hi = std::min(n_words, lo + block);
      for (std::size_t c = 0; c < n_chunks; ++c) {
        const int len = static_cast<int>(std::min<std::size_t>(kMatchBlock, open.size() - c * kMatchBlock));
        const Word all = len == 64 ? ~Word{0} : (Word{1} << len) - 1;
        Word bits = chunk_met[c].load(std::memory_order_relaxed);
        for (std::size_t i = lo; i < hi && bits != all; ++i)
          bits |= match_records_plain(basis.state(i), open_mask.data() + c * kMatchBlock,
                                      open_value.data() + c * kMatchBlock, len);
        chunk_met[c].fetch_or(bits, std::memory_order_relaxed);
      }
    };
    Kokkos::parallel_for(
        "vantrel::acting_terms_scan",
        Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(next, end)
            .set_chunk_size(1),
        meet_in_block);
    std::vector<std::size_t> still_open;
    for (std::size_t q = 0; q < open.size(); ++q) {
      if (chunk_met[q / kMatchBlock].load() >> (q % kMatchBlock) & 1)
        met[open[q]] = true;
      else
        still_open.push_back(open[q]);
    }
    open.swap(still_open);
    next = end;
    round *= 2;
  }
  return met;
}

}  // namespace

ActingTerms acting_terms(const Basis& basis, const Site& site, const OpSum& ops) {
  const auto& terms = ops.terms();
  std::vector<TermRecord> records;
  for (std::size_t t = 0; t < terms.size(); ++t)
    for (const Instruction& ins : site.compile(terms[t])) records.push_back({t, ins});
  const std::vector<bool> counts = uncancelled(records);

  // the column patterns (mask, value) of the records that count, each once
  std::vector<std::pair<Word, Word>> columns;
  for (std::size_t r = 0; r < records.size(); ++r)
    if (counts[r]) columns.emplace_back(records[r].ins.mask, records[r].ins.value);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  std::vector<Word> mask(columns.size()), value(columns.size());
  for (std::size_t p = 0; p < columns.size(); ++p) std::tie(mask[p], value[p]) = columns[p];
  const std::vector<bool> met = patterns_met(basis, mask, value);

  ActingTerms acting;
  acting.acts.assign(terms.size(), false);
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (!counts[r] || acting.acts[records[r].term]) continue;
    const auto p = std::lower_bound(columns.begin(), columns.end(),
                                    std::pair{records[r].ins.mask, records[r].ins.value}) - columns.begin();
    if (met[p]) acting.acts[records[r].term] = true;
  }
  if (std::all_of(acting.acts.begin(), acting.acts.end(), [](bool a) { return a; })) acting.acts.clear();
  return acting;
}

}  // namespace vantrel::detail
