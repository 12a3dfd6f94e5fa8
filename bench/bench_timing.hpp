// Wall-clock helpers shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>

namespace vantrel::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Best-of-repeats seconds of one call of `op`, after one warm-up call.
template <class Op>
double best_time(int repeats, Op&& op) {
  op();
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    op();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace vantrel::bench
