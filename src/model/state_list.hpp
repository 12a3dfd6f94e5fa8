// What every listed basis shares: the ascending list of state words, how it is
// reserved, filled and trimmed, and the two ways a word is looked up in it.
//
//   complete list  {0, 1, ..., M-1}:  index(s) = s            for s < M
//   filtered list  {w_0 < w_1 < ...}: index(s) = lower_bound(s) if w there == s
//
// A filtered enumeration first reserves half its candidates, scans every
// candidate word in increasing order (so the list is ascending without a
// sort) and finally gives back the spare capacity.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <vector>

namespace vantrel::detail {

using StateWord = std::uint64_t;
using StateList = std::vector<StateWord>;

// Longest list ever reserved: its byte size must stay within ptrdiff_t, so at
// most (2^63 - 1) / 8 = 2^60 - 1 words. Checked here so that the limit and its
// error are the same whatever the standard library's own maximum.
inline constexpr StateWord kMaxListLength = (StateWord{1} << 60) - 1;

// Reserve room for `count` words; beyond the longest list this is a length error.
inline void reserve_states(StateList& states, StateWord count) {
  if (count > kMaxListLength) throw std::length_error("vector::reserve");
  states.reserve(static_cast<std::size_t>(count));
}

// Give back the capacity a filter did not use; failing to do so costs only memory.
inline void release_spare(StateList& states) noexcept {
  try {
    states.shrink_to_fit();
  } catch (...) {
  }
}

// Complete list: every word 0 ... count-1, reserved exactly.
inline void enumerate_complete(StateList& states, StateWord count) {
  reserve_states(states, count);
  for (StateWord s = 0; s < count; ++s) states.push_back(s);
}

// Filtered list: the words s in 0 ... n_candidates-1 with accept(s), reserving
// n_candidates / 2 words up front.
template <class Accept>
void enumerate_filtered(StateList& states, StateWord n_candidates, Accept accept) {
  reserve_states(states, n_candidates / 2);
  for (StateWord s = 0; s < n_candidates; ++s) {
    if (accept(s)) states.push_back(s);
  }
  release_spare(states);
}

[[noreturn]] inline void throw_absent_state() { throw std::runtime_error("State not present in basis"); }

// Complete basis of `count` words: the index of a word is the word itself.
inline std::size_t complete_index(StateWord count, StateWord s) {
  if (s >= count) throw_absent_state();
  return static_cast<std::size_t>(s);
}

// Filtered basis: bisection for the first word not below s.
inline bool listed_contains(const StateList& states, StateWord s) {
  auto first_not_below = std::lower_bound(states.begin(), states.end(), s);
  return first_not_below != states.end() && *first_not_below == s;
}

inline std::size_t listed_index(const StateList& states, StateWord s) {
  auto first_not_below = std::lower_bound(states.begin(), states.end(), s);
  if (first_not_below == states.end() || *first_not_below != s) throw_absent_state();
  return static_cast<std::size_t>(first_not_below - states.begin());
}

// Which bit counts 0 ... 64 a filter accepts: a filter on a count of set bits
// becomes one table look-up per candidate word.
using CountTable = std::array<bool, 65>;

template <class AcceptCount>
CountTable count_table(AcceptCount accept_count) {
  CountTable accepted{};
  for (int count = 0; count <= 64; ++count) accepted[count] = accept_count(count);
  return accepted;
}

// A 2·Sz target from a real number v: trunc(v) when it is an int. NaN or a
// value beyond the int range can equal no word's 2·Sz, so it gives nothing
// (and never reaches an undefined float-to-int conversion).
inline std::optional<int> int_target(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
  return static_cast<int>(v);
}

// Whether `value` is one of `listed` (an empty list accepts nothing).
template <class T>
bool is_listed(const std::vector<T>& listed, T value) {
  return std::find(listed.begin(), listed.end(), value) != listed.end();
}

}  // namespace vantrel::detail
