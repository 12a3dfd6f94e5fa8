// Base-d words of n digits (digit k weighs d^k, k = 0 least significant) whose
// digit sum is D: how many there are, and all of them in ascending order.
//
// Count. c_k(t), the number of k-digit words with digit sum t, obeys
//   c_0(t) = [t = 0],   c_k(t) = Σ_{j=0}^{d−1} c_{k−1}(t − j),
// a sliding window over t. Reflecting every digit (j → d−1−j) maps sum D to
// n(d−1) − D, so only t ≤ T = min(D, n(d−1) − D) is tabulated. One and two
// digits are counted in closed form (there d alone may be large):
//   c_1(D) = [D ≤ d−1],   c_2(D) = #{j : max(0, D−d+1) ≤ j ≤ min(D, d−1)}.
// Every partial count is at most d^k, so with d^n < 2^64 nothing overflows.
//
// Listing. The least word of k digits with sum t puts the sum into the lowest
// digits, d−1 each. The next word raises by one the lowest digit j that is
// below d−1 and has a non-zero digit beneath it, and refills the j digits
// beneath with their old sum minus one, least first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/state_list.hpp"

namespace vantrel::detail {

// c_n(D) for d ≥ 2 and d^n < 2^64.
inline StateWord count_digit_sum_words(int n, StateWord d, StateWord D) {
  const StateWord top = static_cast<StateWord>(n) * (d - 1);
  if (D > top) return 0;
  const StateWord T = std::min(D, top - D);
  if (n == 1) return 1;  // D ≤ d−1
  if (n == 2) return std::min(T, d - 1) + 1;  // T ≤ d−1 after reflection, so the lower bound is 0
  std::vector<StateWord> previous(T + 1, 0), current(T + 1);
  previous[0] = 1;  // c_0
  for (int k = 1; k <= n; ++k) {
    // c_k(t) = Σ_{t−d < u ≤ t} c_{k−1}(u), the window sum carried along t
    StateWord window = 0;
    for (StateWord t = 0; t <= T; ++t) {
      window += previous[t];
      if (t >= d) window -= previous[t - d];
      current[t] = window;
    }
    std::swap(previous, current);
  }
  return previous[T];
}

// Append the words of c_n(D), ascending (d ≥ 2, d^n < 2^64, D ≤ n(d−1)).
inline void append_digit_sum_words(StateList& states, int n, StateWord d, StateWord D) {
  std::vector<StateWord> digit(n, 0), weight(n, 1);
  for (int k = 1; k < n; ++k) weight[k] = weight[k - 1] * d;
  // least word of the lowest k digits with sum t: its value
  auto fill_lowest = [&](int k_end, StateWord t) {
    StateWord value = 0;
    for (int k = 0; k < k_end; ++k) {
      digit[k] = std::min(t, d - 1);
      t -= digit[k];
      value += digit[k] * weight[k];
    }
    return value;
  };
  StateWord word = fill_lowest(n, D);
  for (;;) {
    append_word(states, word);
    // lowest digit j < d−1 with a non-zero digit beneath; sum and value beneath it
    StateWord sum_below = 0, value_below = 0;
    int j = 0;
    for (; j < n; ++j) {
      if (digit[j] < d - 1 && sum_below > 0) break;
      sum_below += digit[j];
      value_below += digit[j] * weight[j];
    }
    if (j == n) return;
    ++digit[j];
    word = word - value_below + weight[j] + fill_lowest(j, sum_below - 1);
  }
}

}  // namespace vantrel::detail
