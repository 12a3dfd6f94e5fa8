// The one size below which a loop over vector elements, or a sum over them,
// runs on the calling thread. A pass over n complex values costs about
// 1–4 ns per element while waking the thread team costs tens of µs: from
// 2^16 elements on the work (≥ 100 µs) clearly outweighs a wake-up, below it
// a busy machine costs a short kernel nothing. Both the vector kernels and
// the bundled parallel layer read it, so that a sum the kernels take as one
// sequential sum is one under either parallel layer.
#pragma once

#include <cstddef>

namespace vantrel::detail {

inline constexpr std::size_t kParallelRange = std::size_t(1) << 16;

}  // namespace vantrel::detail
