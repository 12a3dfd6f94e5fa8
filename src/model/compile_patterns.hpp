// Compilation of an operator term into bit-mask instructions, shared by every
// site model whose sites are bit fields of the state word.
//
// A pattern P = (mask, value, flip, sign_mask, coeff) is the operator
//   P |o⟩ = coeff · (−1)^popcount(o ∧ sign_mask) · |o ⊕ flip⟩   if (o ∧ mask) = value,
//   P |o⟩ = 0                                                   otherwise.
// A term c · F_n ⋯ F_2 F_1 (F_1 acts first) is compiled by starting from the
// single pattern c · 1 and replacing, factor by factor, every pattern P by the
// zero, one or two patterns whose sum is F_k · P. The site supplies, per factor,
// the rule that does this for one pattern; the rules are built from four steps
// (require, move, string below, scale) that act on the *current* word
// w = o ⊕ flip, i.e. on the word as the earlier factors have left it.
#pragma once

#include <bit>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "hamiltonian/instruction.hpp"
#include "model/operators.hpp"

namespace vantrel::detail {

using Word = std::uint64_t;
using Amplitude = std::complex<double>;
using Pattern = Instruction;
using PatternList = std::vector<Pattern>;

// Current value of bit b, meaningful when b ∈ mask: w_b = value_b ⊕ flip_b.
inline bool current_bit(const Pattern& p, Word b) { return ((p.value ^ p.flip) & b) != 0; }

// require b = x: keep P only on words whose current bit b is x.
//   b ∈ mask: a fixed current value, the pattern survives iff w_b = x;
//   b ∉ mask: fix it, value_b = x ⊕ flip_b, so that w_b = o_b ⊕ flip_b = x.
// Returns false when the pattern is dropped.
[[nodiscard]] inline bool require(Pattern& p, Word b, bool x) {
  if (p.mask & b) return current_bit(p, b) == x;
  p.mask |= b;
  p.value |= (x ? b : Word{0}) ^ (p.flip & b);
  return true;
}

// move b: the operator toggles bit b, flip ← flip ⊕ b.
inline void move(Pattern& p, Word b) { p.flip ^= b; }

// string below b: multiply by (−1)^popcount(w ∧ (b − 1)), the Jordan-Wigner
// sign of the mode b on the current word. Since w = o ⊕ flip,
//   popcount(w ∧ (b−1)) ≡ popcount(flip ∧ (b−1)) + popcount(o ∧ (b−1))  (mod 2):
// the first parity is known now and folded into coeff, the second is deferred
// to evaluation time through sign_mask ← sign_mask ⊕ (b − 1).
inline void string_below(Pattern& p, Word b) {
  const Word below = b - 1;
  if (std::popcount(p.flip & below) & 1) p.coeff = -p.coeff;
  p.sign_mask ^= below;
}

// scale by a: coeff ← coeff · a (both parts times a real a, or the complex product).
inline void scale(Pattern& p, double a) { p.coeff *= a; }
inline void scale(Pattern& p, Amplitude a) { p.coeff *= a; }

// A rule that depends on the current value of b yields the branch w_b = 1 first,
// then w_b = 0; where b is already fixed only the matching branch survives.
// finish(q, x) completes the branch q on which w_b = x.
template <class FinishBranch>
void branch_on_current_bit(const Pattern& p, Word b, PatternList& out, FinishBranch&& finish) {
  for (const bool x : {true, false}) {
    Pattern q = p;
    if (!require(q, b, x)) continue;
    finish(q, x);
    out.push_back(q);
  }
}

// The scheme itself. resolve(factor) is called once per factor that is reached
// with at least one pattern left; it checks the factor (name, site) and returns
// the rule rule(const Pattern&, PatternList& out) that appends F · P to out.
// Once the list is empty the remaining factors are not examined. Nothing is
// merged or dropped: equal patterns, zero coefficients and flip = 0 patterns
// all come back.
template <class ResolveFactor>
PatternList compile_term(const OperatorTerm& term, ResolveFactor&& resolve) {
  PatternList current{Pattern{0, 0, 0, 0, term.coeff}};  // c · 1
  PatternList next;
  for (const OperatorFactor& factor : term.factors) {
    if (current.empty()) break;
    const auto rule = resolve(factor);
    next.clear();
    for (const Pattern& p : current) rule(p, next);  // F_k · P for every P
    current.swap(next);
  }
  return current;
}

}  // namespace vantrel::detail
