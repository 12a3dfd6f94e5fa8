#include "hamiltonian/merged_records.hpp"

#include <complex>
#include <unordered_map>

#include "hamiltonian/compiled_terms.hpp"
#include "hamiltonian/exact_sum.hpp"

namespace vantrel::detail {

namespace {
// Σ c per pattern, the patterns in the order they first appear
class PatternSums {
 public:
  void add(const Instruction& ins) {
    const auto [at, added] = position_.try_emplace(pattern_of(ins), records_.size());
    if (added) {
      records_.push_back(ins);
      sums_.emplace_back();
    }
    sums_[at->second].re.add(ins.coeff.real());
    sums_[at->second].im.add(ins.coeff.imag());
  }
  // each pattern with c = Σ c rounded once; those with Σ c = 0 exactly left out
  std::vector<Instruction> summed() && {
    std::vector<Instruction> out;
    for (std::size_t r = 0; r < records_.size(); ++r) {
      if (sums_[r].re.is_zero() && sums_[r].im.is_zero()) continue;
      out.push_back(records_[r]);
      out.back().coeff = std::complex<double>(sums_[r].re.rounded(), sums_[r].im.rounded());
    }
    return out;
  }

 private:
  struct Sum {
    ExactSum re, im;
  };
  std::vector<Instruction> records_;
  std::vector<Sum> sums_;
  std::unordered_map<RecordPattern, std::size_t, RecordPatternHash> position_;
};
}  // namespace

MergedRecords merged_records(const Site& site, const std::vector<OperatorTerm>& terms) {
  PatternSums moves, diagonal;
  for_each_compiled_term(site, terms, [&](std::size_t, const std::vector<Instruction>& compiled) {
    for (const Instruction& ins : compiled) (ins.flip != 0 ? moves : diagonal).add(ins);
  });
  return {std::move(moves).summed(), std::move(diagonal).summed()};
}

}  // namespace vantrel::detail
