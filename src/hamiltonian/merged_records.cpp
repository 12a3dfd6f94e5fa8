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
  // each pattern with c = Σ c rounded once, and Σ c exactly beside it; those
  // with Σ c = 0 exactly left out
  void summed(std::vector<Instruction>& out, std::vector<CoefficientSum>& exact) && {
    for (std::size_t r = 0; r < records_.size(); ++r) {
      if (sums_[r].re.is_zero() && sums_[r].im.is_zero()) continue;
      out.push_back(records_[r]);
      out.back().coeff = std::complex<double>(sums_[r].re.rounded(), sums_[r].im.rounded());
      exact.push_back(std::move(sums_[r]));
    }
  }

 private:
  std::vector<Instruction> records_;
  std::vector<CoefficientSum> sums_;
  std::unordered_map<RecordPattern, std::size_t, RecordPatternHash> position_;
};
}  // namespace

MergedRecords merged_records(const Site& site, const std::vector<OperatorTerm>& terms) {
  PatternSums moves, diagonal;
  for_each_compiled_term(site, terms, [&](std::size_t, const std::vector<Instruction>& compiled) {
    for (const Instruction& ins : compiled) (ins.flip != 0 ? moves : diagonal).add(ins);
  });
  MergedRecords out;
  std::move(moves).summed(out.moves, out.move_sums);
  std::move(diagonal).summed(out.diagonal, out.diagonal_sums);
  return out;
}

}  // namespace vantrel::detail
