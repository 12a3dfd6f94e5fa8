// What every listed basis shares: the ascending list of state words, how it is
// reserved and filled, and the two ways a word is looked up in it.
//
//   complete list  {0, 1, ..., M-1}:  index(s) = s            for s < M
//   filtered list  {w_0 < w_1 < ...}: index(s) = lower_bound(s) if w there == s
//
// Every list is reserved at its exact length before it is filled, so a build
// holds no memory beyond its own states.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"

namespace vantrel::detail {

using StateWord = std::uint64_t;
using StateList = std::vector<StateWord>;

// Longest list ever reserved: its byte size must stay within ptrdiff_t, so at
// most (2^63 - 1) / 8 = 2^60 - 1 words. Checked here so that the limit and its
// error are the same whatever the standard library's own maximum.
inline constexpr StateWord kMaxListLength = (StateWord{1} << 60) - 1;

// A list short enough to exist but too large for the memory at hand. It is an
// allocation failure (std::bad_alloc, MemoryError in Python) whose text names
// the basis, its sector and the number of states.
class StateListAllocationError : public std::bad_alloc {
 public:
  explicit StateListAllocationError(std::string message)
      : message_(std::make_shared<const std::string>(std::move(message))) {}
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;  // shared: copying an exception must not throw
};

// "Name(N=<N>, field=[v, ...], ...)": a basis and the sector fields it reads.
using LabelField = std::pair<std::string_view, std::string>;
std::string basis_label(std::string_view name, int N, std::initializer_list<LabelField> fields);
std::string listed_values(const std::vector<int>& values);
std::string listed_values(const std::vector<double>& values);
std::string shortest_text(double value);  // shortest form that reads back as the same double

// "<label>: <count> states need <8·count> bytes, more than memory allows"
std::string allocation_message(const std::string& label, StateWord count);

// Reserve exactly `count` words. Beyond the longest list this is the length
// error; a list that fits the limit but not the memory raises the allocation
// error labelled by `label()` (called only then).
template <class Label>
void reserve_states(StateList& states, StateWord count, Label label) {
  if (count > kMaxListLength) throw std::length_error("vector::reserve");
  try {
    states.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw StateListAllocationError(allocation_message(label(), count));
  }
}

// Appends one word of a list being built. A long build (about 10 ns a word)
// answers an interrupt (base/interrupt.hpp) once per 2^16 words, well under
// a millisecond apart; the list under construction unwinds with its basis.
inline constexpr std::size_t kWordsPerInterruptCheck = std::size_t(1) << 16;
inline void append_word(StateList& states, StateWord s) {
  states.push_back(s);
  if (states.size() % kWordsPerInterruptCheck == 0) check_interrupt();
}

// Complete list: every word 0 ... count-1.
template <class Label>
void enumerate_complete(StateList& states, StateWord count, Label label) {
  reserve_states(states, count, label);
  for (StateWord s = 0; s < count; ++s) append_word(states, s);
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
// becomes one table look-up.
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
