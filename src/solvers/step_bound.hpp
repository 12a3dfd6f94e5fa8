// Bounds of a Krylov run by the dimension of the space:
//   bound = min(cap, D),
// formed in 64 bits. A count of states is a std::size_t, and a space of 2^31
// states or more (a 31-site spin-1/2 basis, the Sz = 0 sector from 34 sites on)
// must leave a 32-bit cap as it is rather than wrap to a negative bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::detail {

// min(cap, D) for a cap given as a 32-bit count; a cap ≤ 0 is returned
// unchanged (the callers refuse or treat it as degenerate input).
inline std::int32_t bounded_by_dimension(std::int32_t cap, std::size_t D) {
  if (cap <= 0) return cap;
  return static_cast<std::size_t>(cap) <= D ? cap : static_cast<std::int32_t>(D);  // D < cap fits in 32 bits
}

// Whether step j of a run is the last one the space holds: j = D.
inline bool reaches_dimension(std::int32_t j, std::size_t D) {
  return j >= 0 && static_cast<std::size_t>(j) == D;
}

}  // namespace vantrel::detail
