// Spinless-fermion operators with Jordan-Wigner signs, n_k the bit of site k:
//   N_k |…n_k…⟩    = n_k |…n_k…⟩
//   C_k |…1_k…⟩    = (−1)^(Σ_{l<k} n_l) |…0_k…⟩,   C_k |…0_k…⟩ = 0
//   Cdag_k |…0_k…⟩ = (−1)^(Σ_{l<k} n_l) |…1_k…⟩,   Cdag_k |…1_k…⟩ = 0
//   Id_k           = 1
// the sign being read from the word before the operator acts.
#include "model/fermion_site.hpp"

#include <stdexcept>

#include "model/compile_patterns.hpp"

namespace vantrel {
namespace {

using detail::Pattern;
using detail::PatternList;
using detail::Word;

enum class FermionOp { N, C, Id, Cdag };

// Names are recognised by length first: "N", "C" (1), "Id" (2), "Cdag" (4).
FermionOp fermion_op(const std::string& name) {
  switch (name.size()) {
    case 1:
      if (name == "N") return FermionOp::N;
      if (name == "C") return FermionOp::C;
      break;
    case 2:
      if (name == "Id") return FermionOp::Id;
      break;
    case 4:
      if (name == "Cdag") return FermionOp::Cdag;
      break;
    default: break;
  }
  throw std::runtime_error("Unknown fermion operator: " + name);
}

// Bit of a fermion site, after checking that the site exists in the word.
Word fermion_bit(int site) {
  detail::require_site_in_word("FermionSite", site, 1);
  return detail::word_bit(site);
}

}  // namespace

bool FermionSite::occupied(std::uint64_t state, int site) { return (state & detail::word_bit(site)) != 0; }

double FermionSite::phase(std::uint64_t state, int site) { return detail::parity_sign_below(state, site); }

ApplyResult FermionSite::apply(const std::string& op, int site, std::uint64_t state) const {
  const FermionOp kind = fermion_op(op);
  const Word b = fermion_bit(site);
  const bool n = occupied(state, site);
  switch (kind) {
    case FermionOp::N:  // n_k, zero amplitude on an empty site but never an annihilation
      return {true, state, n ? 1.0 : 0.0};
    case FermionOp::Id:
      return {true, state, 1.0};
    case FermionOp::C:  // clear bit k with the Jordan-Wigner sign
      if (!n) return {};
      return {true, state & ~b, phase(state, site)};
    case FermionOp::Cdag:  // set bit k with the Jordan-Wigner sign
      if (n) return {};
      return {true, state | b, phase(state, site)};
  }
  return {};
}

std::vector<Instruction> FermionSite::compile(const OperatorTerm& term) const {
  const auto fermion_rule = [](const OperatorFactor& factor) {
    const FermionOp kind = fermion_op(factor.op);
    const Word b = fermion_bit(factor.site);
    return [kind, b](const Pattern& p, PatternList& out) {
      Pattern q = p;
      switch (kind) {
        case FermionOp::N:  // [w_b = 1]; the empty branch has amplitude 0 and is left out
          if (!detail::require(q, b, true)) return;
          break;
        case FermionOp::Id:
          break;
        case FermionOp::C:  // [w_b = 1] · JW sign · toggle b
        case FermionOp::Cdag:  // [w_b = 0] · JW sign · toggle b
          if (!detail::require(q, b, kind == FermionOp::C)) return;
          detail::string_below(q, b);
          detail::move(q, b);
          break;
      }
      out.push_back(q);
    };
  };
  return detail::compile_term(term, fermion_rule);
}

}  // namespace vantrel
