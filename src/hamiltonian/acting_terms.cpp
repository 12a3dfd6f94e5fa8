#include "hamiltonian/acting_terms.hpp"

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

#include "base/interrupt.hpp"
#include "base/precision.hpp"
#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/exact_sum.hpp"
#include "hamiltonian/instruction.hpp"
#include "hamiltonian/record_match.hpp"

namespace vantrel::detail {

namespace {

using Word = std::uint64_t;

struct TermRecord {
  std::size_t term;
  Instruction ins;
};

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
    // A pending Ctrl-C ends a long scan (words × patterns ≥ 2^24 word tests);
    // shorter ones never poll.
    const bool polled = (end - next) * block * open.size() >= std::size_t(1) << 24;
    InterruptPoller interrupt;
    // the patterns that the words of block (j·stride mod n_blocks) meet
    const auto meet_in_block = [&](Index j) {
      const std::size_t b = j * stride % n_blocks, lo = b * block, hi = std::min(n_words, lo + block);
      for (std::size_t c = 0; c < n_chunks; ++c) {
        if (polled && interrupt.poll()) return;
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
    interrupt.rethrow_if_stopped();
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

// Union-find over the terms: terms joined by a cancelling set act together.
class TermComponents {
 public:
  explicit TermComponents(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t root(std::size_t t) {
    while (parent_[t] != t) t = parent_[t] = parent_[parent_[t]];
    return t;
  }
  void join(std::size_t a, std::size_t b) { parent_[root(a)] = root(b); }

 private:
  std::vector<std::size_t> parent_;
};

// Compile and filter: the records with c ≠ 0 of every term, in term order;
// or the error of the first term the site cannot compile.
std::exception_ptr nonzero_records(const Site& site, const std::vector<OperatorTerm>& terms,
                                   std::vector<TermRecord>& records) {
  return for_each_compiled_term_until_error(site, terms,
                                            [&records](std::size_t t, const std::vector<Instruction>& compiled) {
                                              for (const Instruction& ins : compiled)
                                                if (ins.coeff != 0.0) records.push_back({t, ins});
                                            });
}

// The column test (1): the records (by index) whose column pattern
// (mask, value) some basis word meets; each pattern is looked for once.
std::vector<std::size_t> records_on_basis(const Basis& basis, const std::vector<TermRecord>& records) {
  std::vector<std::pair<Word, Word>> columns;
  for (const TermRecord& r : records) columns.emplace_back(r.ins.mask, r.ins.value);
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  std::vector<Word> mask(columns.size()), value(columns.size());
  for (std::size_t p = 0; p < columns.size(); ++p) std::tie(mask[p], value[p]) = columns[p];
  const std::vector<bool> met = patterns_met(basis, mask, value);
  std::vector<std::size_t> on_basis;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::pair<Word, Word> column{records[r].ins.mask, records[r].ins.value};
    if (met[std::lower_bound(columns.begin(), columns.end(), column) - columns.begin()]) on_basis.push_back(r);
  }
  return on_basis;
}

// Cancellation (2) among the records on the basis: per pattern, the records
// cancel as a whole when their coefficients sum to exactly 0, else in pairs
// c, −c; terms of one cancelling set are joined, and a record left over makes
// its term, and every term joined to it, act. Returns acts[t] per term.
std::vector<bool> terms_left_by_cancellation(const std::vector<TermRecord>& records,
                                             std::vector<std::size_t> on_basis, std::size_t n_terms) {
  std::stable_sort(on_basis.begin(), on_basis.end(), [&](std::size_t a, std::size_t b) {
    return pattern_of(records[a].ins) < pattern_of(records[b].ins);
  });
  TermComponents components(n_terms);
  std::vector<bool> seeded(n_terms, false);
  for (std::size_t first = 0; first < on_basis.size();) {
    std::size_t last = first;
    ExactSum re, im;  // Σ c of the pattern
    for (; last < on_basis.size() && pattern_of(records[on_basis[last]].ins) == pattern_of(records[on_basis[first]].ins);
         ++last) {
      re.add(records[on_basis[last]].ins.coeff.real());
      im.add(records[on_basis[last]].ins.coeff.imag());
    }
    if (re.is_zero() && im.is_zero()) {
      for (std::size_t k = first + 1; k < last; ++k)
        components.join(records[on_basis[k]].term, records[on_basis[first]].term);
    } else {
      std::map<std::pair<double, double>, std::vector<std::size_t>> unpaired;  // coefficient → records
      for (std::size_t k = first; k < last; ++k) {
        const TermRecord& r = records[on_basis[k]];
        auto partner = unpaired.find({-r.ins.coeff.real(), -r.ins.coeff.imag()});
        if (partner != unpaired.end() && !partner->second.empty()) {
          components.join(r.term, partner->second.back());
          partner->second.pop_back();
        } else {
          unpaired[{r.ins.coeff.real(), r.ins.coeff.imag()}].push_back(r.term);
        }
      }
      for (const auto& entry : unpaired)
        for (std::size_t t : entry.second) seeded[t] = true;
    }
    first = last;
  }

  std::vector<bool> component_acts(n_terms, false);
  for (std::size_t t = 0; t < n_terms; ++t)
    if (seeded[t]) component_acts[components.root(t)] = true;
  std::vector<bool> acts(n_terms, false);
  for (std::size_t t = 0; t < n_terms; ++t) acts[t] = component_acts[components.root(t)];
  return acts;
}

}  // namespace

ActingTerms::ActingTerms(std::vector<bool> acts)
    : every_(std::all_of(acts.begin(), acts.end(), [](bool a) { return a; })), acts_(std::move(acts)) {
  if (every_) acts_.clear();
}

ActingTermsScan acting_terms(const Basis& basis, const Site& site, const OpSum& ops) {
  const auto& terms = ops.terms();
  if (basis.size() == 0) return {ActingTerms::none(terms.size()), nullptr};
  std::vector<TermRecord> records;
  if (std::exception_ptr error = nonzero_records(site, terms, records)) return {ActingTerms(), error};
  return {ActingTerms(terms_left_by_cancellation(records, records_on_basis(basis, records), terms.size())), nullptr};
}

}  // namespace vantrel::detail
