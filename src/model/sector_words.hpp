// Words of a sector in ascending order, found without visiting the words
// outside it, and the number of such words from binomial coefficients.
//
// Successor rule. Let s be a sector word and w the next larger one. Read from
// the top, w first differs from s at a bit b where s has 0 and w has 1:
//   w = head_b + fill,   head_b = (s with bits 0 ... b cleared) + 2^b,   fill < 2^b.
// A lower b gives a smaller w, and for one b the least fill completing head_b
// to a sector word gives the least w. So the successor comes from the clear
// bits b of s tried from the lowest upward: the first head that admits a fill,
// with its least fill. The first sector word is the least fill below the whole
// width (head 0, b = width).
//
// The sectors here fix counts of set bits in classes of bit positions, so a
// least fill puts each class's missing bits into its lowest free positions.
#pragma once

#include <array>
#include <bit>
#include <optional>

#include "model/state_list.hpp"

namespace vantrel::detail {

// Least fill below bit b of a head, or nothing: (head, b) -> optional<StateWord>.
template <class LeastFill>
void append_ascending(StateList& states, int width, LeastFill least_fill) {
  std::optional<StateWord> word = least_fill(StateWord{0}, width);
  const StateWord below_width = (StateWord{1} << width) - 1;  // width <= 63
  while (word) {
    const StateWord s = *word;
    append_word(states, s);
    word.reset();
    // successor: lowest clear bit b whose head admits a fill
    for (StateWord clear = ~s & below_width; clear != 0; clear &= clear - 1) {
      const int b = std::countr_zero(clear);
      const StateWord bit_b = StateWord{1} << b;
      const StateWord head = (s & ~(bit_b - 1)) | bit_b;  // bit b of s is clear
      if (const auto fill = least_fill(head, b)) {
        word = head | *fill;
        break;
      }
    }
  }
}

// The lowest `count` bits: 2^count − 1 (count <= 63).
inline StateWord low_bits(int count) { return (StateWord{1} << count) - 1; }

// For each bit count q, the least accepted count ≥ q (kNoCount when none):
// how many bits a fill must add to a head holding q.
inline constexpr int kNoCount = 1 << 20;
using CountSteps = std::array<int, 66>;

inline CountSteps least_accepted_from(const CountTable& accepted) {
  CountSteps least{};
  least[65] = kNoCount;
  for (int q = 64; q >= 0; --q) least[q] = accepted[q] ? q : least[q + 1];
  return least;
}

// C(n, k) for 0 ≤ k ≤ n ≤ 64 (C(64, 32) < 2^61 fits a word).
inline StateWord binomial(int n, int k) {
  static const auto pascal = [] {
    std::array<std::array<StateWord, 65>, 65> c{};
    for (int m = 0; m <= 64; ++m) {
      c[m][0] = 1;
      for (int j = 1; j <= m; ++j) c[m][j] = c[m - 1][j - 1] + c[m - 1][j];
    }
    return c;
  }();
  return (k < 0 || k > n) ? 0 : pascal[n][k];
}

// Words of n bits whose popcount is accepted: Σ_{p accepted} C(n, p).
inline StateWord count_by_popcount(int n, const CountTable& accepted) {
  StateWord count = 0;
  for (int p = 0; p <= n; ++p) {
    if (accepted[p]) count += binomial(n, p);
  }
  return count;
}

// One class of bits (every bit) with an accepted popcount: the fill below bit
// b adds r = least accepted count ≥ popcount(head), minus popcount(head), bits
// in positions 0 ... r−1, which needs r ≤ b.
inline auto least_popcount_fill(const CountTable& accepted) {
  return [least = least_accepted_from(accepted)](StateWord head, int b) -> std::optional<StateWord> {
    const int held = std::popcount(head);
    const int missing = least[held] - held;
    if (missing > b) return std::nullopt;
    return low_bits(missing);
  };
}

// The words of `width` bits whose popcount is accepted, ascending, with the
// list reserved at their exact count first (reserve_states: a count that does
// not fit is refused, labelled by label()).
template <class Label>
void append_by_popcount(StateList& states, int width, const CountTable& accepted, Label label) {
  reserve_states(states, count_by_popcount(width, accepted), label);
  append_ascending(states, width, least_popcount_fill(accepted));
}

}  // namespace vantrel::detail
