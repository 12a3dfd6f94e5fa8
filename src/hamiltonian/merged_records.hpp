// The records H holds: every term's compiled records merged per pattern
// (mask, value, flip, sign mask), their coefficients summed exactly and
// rounded once (exact_sum.hpp), a pattern whose sum is exactly 0 dropped.
// So terms that add nothing on the basis (c·X − c·X, 2^100·X − (2^100 −
// 2^60)·X) change neither the rounding of the rest nor H's scale.
#pragma once

#include <vector>

#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel::detail {

struct MergedRecords {
  std::vector<Instruction> moves;     // flip ≠ 0: the off-diagonal records, in order of first appearance
  std::vector<Instruction> diagonal;  // flip = 0: what the diagonal D sums, pattern by pattern
};

MergedRecords merged_records(const Site& site, const std::vector<OperatorTerm>& terms);

}  // namespace vantrel::detail
