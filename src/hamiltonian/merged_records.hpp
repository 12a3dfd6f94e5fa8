// The records H holds: every term's compiled records merged per pattern
// (mask, value, flip, sign mask), their coefficients summed exactly and
// rounded once (exact_sum.hpp), a pattern whose sum is exactly 0 dropped.
// The exact sums are kept beside the records, so that single precision
// rounds them once to float rather than their double.
// So terms that add nothing on the basis (c·X − c·X, 2^100·X − (2^100 −
// 2^60)·X) change neither the rounding of the rest nor H's scale.
#pragma once

#include <vector>

#include "hamiltonian/exact_sum.hpp"
#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

// Σ c of one pattern, exactly: Re and Im
struct CoefficientSum {
  ExactSum re, im;
};

struct MergedRecords {
  std::vector<Instruction> moves;     // flip ≠ 0: the off-diagonal records, in order of first appearance
  std::vector<Instruction> diagonal;  // flip = 0: what the diagonal D sums, pattern by pattern
  std::vector<CoefficientSum> move_sums, diagonal_sums;  // the exact Σ c of each, in the same order
};

MergedRecords merged_records(const Site& site, const std::vector<OperatorTerm>& terms);

}  // namespace vantrel::detail
