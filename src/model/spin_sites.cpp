// Spin operators on one site of a state word.
//
// Spin 1/2, basis |↑⟩ = set bit, |↓⟩ = clear bit, S = σ/2:
//   Sz = diag(+1/2, −1/2),  S+|↓⟩ = |↑⟩,  S−|↑⟩ = |↓⟩,
//   Sx = (S+ + S−)/2,       Sy = (S+ − S−)/(2i):  Sy|↑⟩ = +i/2 |↓⟩, Sy|↓⟩ = −i/2 |↑⟩.
// Spin S, level n = 0 … d−1, m = n − S:
//   Sz|m⟩ = m|m⟩,  S±|m⟩ = √(S(S+1) − m(m±1)) |m±1⟩.
#include "model/spin_value.hpp"
#include "model/spin_sites.hpp"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "model/compile_patterns.hpp"

namespace vantrel {
namespace {

using detail::Amplitude;
using detail::Pattern;
using detail::PatternList;
using detail::Word;

enum class SpinHalfOp { Sz, Sp, Sm, Sx, Sy };

// Every spin-1/2 name has length 2: "S" followed by z, p, m, x or y.
SpinHalfOp spin_half_op(const std::string& name) {
  if (name.size() == 2 && name[0] == 'S') {
    switch (name[1]) {
      case 'z': return SpinHalfOp::Sz;
      case 'p': return SpinHalfOp::Sp;
      case 'm': return SpinHalfOp::Sm;
      case 'x': return SpinHalfOp::Sx;
      case 'y': return SpinHalfOp::Sy;
      default: break;
    }
  }
  throw std::runtime_error("Unknown spin operator: " + name);
}

// Bit of a spin-1/2 site, after checking that the site exists in the word.
Word spin_half_bit(int site) {
  detail::require_site_in_word("SpinHalfSite", site, 1);
  return detail::word_bit(site);
}

// F·P appended to out for a spin-1/2 operator F on the site of bit b, one
// function per operator kind, in the order of SpinHalfOp.

// Sz = (+1/2)·[w_b = 1] + (−1/2)·[w_b = 0]
void sz_times(const Pattern& p, Word b, PatternList& out) {
  detail::branch_on_current_bit(p, b, out, [](Pattern& r, bool x) { detail::scale(r, x ? 0.5 : -0.5); });
}

// S+ = [w_b = 0] then toggle b
void sp_times(const Pattern& p, Word b, PatternList& out) {
  Pattern q = p;
  if (!detail::require(q, b, false)) return;
  detail::move(q, b);
  out.push_back(q);
}

// S− = [w_b = 1] then toggle b
void sm_times(const Pattern& p, Word b, PatternList& out) {
  Pattern q = p;
  if (!detail::require(q, b, true)) return;
  detail::move(q, b);
  out.push_back(q);
}

// Sx = 1/2 · toggle b, whatever w_b
void sx_times(const Pattern& p, Word b, PatternList& out) {
  Pattern q = p;
  detail::scale(q, 0.5);
  detail::move(q, b);
  out.push_back(q);
}

// Sy = (+i/2)·[w_b = 1] + (−i/2)·[w_b = 0], then toggle b
void sy_times(const Pattern& p, Word b, PatternList& out) {
  detail::branch_on_current_bit(p, b, out, [b](Pattern& r, bool x) {
    detail::scale(r, x ? Amplitude{0.0, 0.5} : Amplitude{0.0, -0.5});
    detail::move(r, b);
  });
}

using SpinHalfTimes = void (*)(const Pattern&, Word, PatternList&);
constexpr SpinHalfTimes kSpinHalfTimes[] = {&sz_times, &sp_times, &sm_times, &sx_times, &sy_times};
static_assert(std::size(kSpinHalfTimes) == static_cast<std::size_t>(SpinHalfOp::Sy) + 1);

// One factor of a term, checked (name, then site) and bound to its bit: the
// rule compile_term applies to every pattern.
struct SpinHalfFactor {
  SpinHalfTimes times;
  Word b;
  void operator()(const Pattern& p, PatternList& out) const { times(p, b, out); }
};

SpinHalfFactor spin_half_factor(const OperatorFactor& factor) {
  const SpinHalfOp kind = spin_half_op(factor.op);
  const Word b = spin_half_bit(factor.site);
  return {kSpinHalfTimes[static_cast<int>(kind)], b};
}

enum class SpinSOp { Sz, Sp, Sm };

// "Sz", "Sp", "Sm" are recognised first; "Sx" and "Sy" get their own advice.
SpinSOp spin_s_op(const std::string& name) {
  if (name == "Sz") return SpinSOp::Sz;
  if (name == "Sp") return SpinSOp::Sp;
  if (name == "Sm") return SpinSOp::Sm;
  if (name == "Sx")
    throw std::runtime_error("SpinSSite: For S > 1/2, please express Sx as 0.5*Sp + 0.5*Sm in OpSum.");
  if (name == "Sy")
    throw std::runtime_error("SpinSSite: For S > 1/2, please express Sy as -0.5i*Sp + 0.5i*Sm in OpSum.");
  throw std::runtime_error("Unknown spin operator for SpinSSite: " + name);
}

// d = 2S + 1 rounded to the nearest integer, halves away from zero. S must be
// positive (NaN is not) and small enough for d to be an int.
int local_dimension(double S) {
  if (!detail::spin_is_positive(S))
    throw std::runtime_error("SpinSSite: Spin S must be positive (e.g., 0.5, 1.0, 1.5, 2.0, 2.5).");
  const double d = std::round(2.0 * S + 1.0);
  if (!(d <= static_cast<double>(std::numeric_limits<int>::max())))
    throw std::runtime_error("SpinSSite: Spin S is too large (2S+1 must not exceed " +
                             std::to_string(std::numeric_limits<int>::max()) + ").");
  return static_cast<int>(d);
}

// Place value p = d^site of a base-d digit, by repeated multiplication. A site
// whose place value exceeds 2^64 − 1 (or a negative site) has no digit in the
// word: dividing by a wrapped product would be meaningless or divide by zero,
// so such a site is refused with std::invalid_argument.
Word place_value(int d, int site) {
  constexpr Word kMaxWord = std::numeric_limits<Word>::max();
  const Word base = static_cast<Word>(d);
  Word p = 1;
  bool fits = site >= 0;
  if (fits && base > 1) {
    for (int k = 0; k < site; ++k) {
      if (p > kMaxWord / base) {
        fits = false;
        break;
      }
      p *= base;  // p = d^(k+1)
    }
  }
  if (fits) return p;

  std::string valid = "0 and above";
  if (base > 1) {
    int last = 0;  // largest k with d^k ≤ 2^64 − 1
    for (Word q = 1; q <= kMaxWord / base; q *= base) ++last;
    valid = "0 to " + std::to_string(last);
  }
  throw std::invalid_argument("SpinSSite: site " + std::to_string(site) +
                              " is outside the 64-bit state word (valid sites for d = " + std::to_string(d) +
                              " are " + valid + ").");
}

}  // namespace

// ---------------------------------------------------------------- spin 1/2

bool SpinHalfSite::spin_up(std::uint64_t state, int site) { return (state & detail::word_bit(site)) != 0; }

ApplyResult SpinHalfSite::apply(const std::string& op, int site, std::uint64_t state) const {
  const SpinHalfOp kind = spin_half_op(op);
  const Word b = spin_half_bit(site);
  const bool up = spin_up(state, site);
  switch (kind) {
    case SpinHalfOp::Sz:  // Sz|s⟩ = ±1/2 |s⟩
      return {true, state, up ? 0.5 : -0.5};
    case SpinHalfOp::Sp:  // S+|↓⟩ = |↑⟩, S+|↑⟩ = 0
      if (up) return {};
      return {true, state | b, 1.0};
    case SpinHalfOp::Sm:  // S−|↑⟩ = |↓⟩, S−|↓⟩ = 0
      if (!up) return {};
      return {true, state & ~b, 1.0};
    case SpinHalfOp::Sx:  // Sx|s⟩ = 1/2 |s̄⟩
      return {true, state ^ b, 0.5};
    case SpinHalfOp::Sy:  // Sy|↑⟩ = +i/2 |↓⟩, Sy|↓⟩ = −i/2 |↑⟩
      return {true, state ^ b, up ? Amplitude{0.0, 0.5} : Amplitude{0.0, -0.5}};
  }
  return {};
}

std::vector<Instruction> SpinHalfSite::compile(const OperatorTerm& term) const {
  return detail::compile_term(term, spin_half_factor);
}

// ---------------------------------------------------------------- spin S

SpinSSite::SpinSSite(double S) : S_(S), d_(local_dimension(S)) {}

ApplyResult SpinSSite::apply(const std::string& op, int site, std::uint64_t state) const {
  const SpinSOp kind = spin_s_op(op);
  const Word d = static_cast<Word>(d_);
  const Word p = place_value(d_, site);  // p = d^site
  const Word n = (state / p) % d;        // level of the site
  const double m = static_cast<double>(n) - S_;
  const double s_s1 = S_ * (S_ + 1.0);
  // √max(0, x): a negative or NaN radicand gives 0
  const auto clamped_sqrt = [](double x) { return x > 0.0 ? std::sqrt(x) : 0.0; };
  switch (kind) {
    case SpinSOp::Sz:  // Sz|m⟩ = m|m⟩
      return {true, state, m};
    case SpinSOp::Sp:  // S+|m⟩ = √(S(S+1) − m(m+1)) |m+1⟩, zero at the top level
      if (n + 1 >= d) return {};
      return {true, state + p, clamped_sqrt(s_s1 - m * (m + 1.0))};
    case SpinSOp::Sm:  // S−|m⟩ = √(S(S+1) − m(m−1)) |m−1⟩, zero at the bottom level
      if (n == 0) return {};
      return {true, state - p, clamped_sqrt(s_s1 - m * (m - 1.0))};
  }
  return {};
}

}  // namespace vantrel
