// Electron operators on mode μ = (k, σ) at bit position 2k + [σ = ↓], n_μ its bit:
//   Nup_k = n_{k↑},  Ndn_k = n_{k↓},  Nupdn_k = n_{k↑} n_{k↓}   (Hubbard only)
//   C_μ |…1_μ…⟩    = (−1)^(Σ_{ν<μ} n_ν) |…0_μ…⟩,   C_μ |…0_μ…⟩ = 0
//   Cdag_μ |…0_μ…⟩ = (−1)^(Σ_{ν<μ} n_ν) |…1_μ…⟩,   Cdag_μ |…1_μ…⟩ = 0
// with the sign read from the word before the operator acts. In the t-J model
// the creation is projected, Cdag_{kσ} → (1 − n_{k,−σ}) Cdag_{kσ}: it also
// vanishes when the other mode of the site is occupied.
#include "model/electron_sites.hpp"

#include <stdexcept>

#include "model/compile_patterns.hpp"

namespace vantrel {
namespace {

using detail::Pattern;
using detail::PatternList;
using detail::Word;

// What distinguishes the two electron site models.
struct ElectronModel {
  const char* site_class;      // named in site-range errors
  const char* unknown_prefix;  // message prefix for undefined operator names
  bool double_occupancy;       // Hubbard: "Nupdn" exists and creations are not projected
};

constexpr ElectronModel kHubbard{"HubbardSite", "Unknown Hubbard operator: ", true};
constexpr ElectronModel kTJ{"TJSite", "Unknown TJ operator: ", false};

enum class Action { Number, DoubleOccupancy, Annihilate, Create };

struct ElectronOp {
  Action action;
  bool down;  // acts on the down mode (for DoubleOccupancy: false, both modes)
};

// Names are recognised by length first: 3 ("Nup", "Ndn", "CUp", "CDn"),
// 5 ("Nupdn", Hubbard only), 6 ("CdagUp", "CdagDn").
ElectronOp electron_op(const ElectronModel& model, const std::string& name) {
  switch (name.size()) {
    case 3:
      if (name == "Nup") return {Action::Number, false};
      if (name == "Ndn") return {Action::Number, true};
      if (name == "CUp") return {Action::Annihilate, false};
      if (name == "CDn") return {Action::Annihilate, true};
      break;
    case 5:
      if (model.double_occupancy && name == "Nupdn") return {Action::DoubleOccupancy, false};
      break;
    case 6:
      if (name == "CdagUp") return {Action::Create, false};
      if (name == "CdagDn") return {Action::Create, true};
      break;
    default: break;
  }
  throw std::runtime_error(model.unknown_prefix + name);
}

// The operator's own mode bit and the other mode bit of the same site, with the
// mode's bit position (for its Jordan-Wigner string), after the site check.
struct ModeBits {
  Word mode;
  Word partner;
  long long position;
};

ModeBits mode_bits(const ElectronModel& model, int site, bool down) {
  detail::require_site_in_word(model.site_class, site, 2);
  const long long up_pos = 2LL * site;
  const long long pos = up_pos + (down ? 1 : 0);
  const long long partner_pos = up_pos + (down ? 0 : 1);
  return {detail::word_bit(pos), detail::word_bit(partner_pos), pos};
}

ApplyResult electron_apply(const ElectronModel& model, const std::string& op, int site, Word state) {
  const ElectronOp kind = electron_op(model, op);
  const ModeBits bits = mode_bits(model, site, kind.down);
  const bool n_mode = (state & bits.mode) != 0;
  const bool n_partner = (state & bits.partner) != 0;
  switch (kind.action) {
    case Action::Number:  // n_μ, never an annihilation
      return {true, state, n_mode ? 1.0 : 0.0};
    case Action::DoubleOccupancy:  // n_{k↑} n_{k↓}
      return {true, state, (n_mode && n_partner) ? 1.0 : 0.0};
    case Action::Annihilate:  // clear mode μ with (−1)^(modes below μ)
      if (!n_mode) return {};
      return {true, state & ~bits.mode, detail::parity_sign_below(state, bits.position)};
    case Action::Create:  // set mode μ with (−1)^(modes below μ); t-J: only on an empty site
      if (n_mode) return {};
      if (!model.double_occupancy && n_partner) return {};
      return {true, state | bits.mode, detail::parity_sign_below(state, bits.position)};
  }
  return {};
}

std::vector<Instruction> electron_compile(const ElectronModel& model, const OperatorTerm& term) {
  const auto electron_rule = [&model](const OperatorFactor& factor) {
    const ElectronOp kind = electron_op(model, factor.op);
    const ModeBits bits = mode_bits(model, factor.site, kind.down);
    const bool projected = !model.double_occupancy;
    return [kind, bits, projected](const Pattern& p, PatternList& out) {
      Pattern q = p;
      switch (kind.action) {
        case Action::Number:  // [w_μ = 1]
          if (!detail::require(q, bits.mode, true)) return;
          break;
        case Action::DoubleOccupancy:  // [w_{k↑} = 1] [w_{k↓} = 1]
          if (!detail::require(q, bits.mode, true) || !detail::require(q, bits.partner, true)) return;
          break;
        case Action::Annihilate:  // [w_μ = 1] · JW sign · toggle μ
          if (!detail::require(q, bits.mode, true)) return;
          detail::string_below(q, bits.mode);
          detail::move(q, bits.mode);
          break;
        case Action::Create:  // [w_μ = 0] (t-J: and [w_partner = 0]) · JW sign · toggle μ
          if (!detail::require(q, bits.mode, false)) return;
          if (projected && !detail::require(q, bits.partner, false)) return;
          detail::string_below(q, bits.mode);
          detail::move(q, bits.mode);
          break;
      }
      out.push_back(q);
    };
  };
  return detail::compile_term(term, electron_rule);
}

}  // namespace

namespace detail {

bool ElectronModes::occupied_up(std::uint64_t state, int site) { return (state & word_bit(2LL * site)) != 0; }
bool ElectronModes::occupied_dn(std::uint64_t state, int site) { return (state & word_bit(2LL * site + 1)) != 0; }
double ElectronModes::phase_up(std::uint64_t state, int site) { return parity_sign_below(state, 2LL * site); }
double ElectronModes::phase_dn(std::uint64_t state, int site) { return parity_sign_below(state, 2LL * site + 1); }

}  // namespace detail

ApplyResult HubbardSite::apply(const std::string& op, int site, std::uint64_t state) const {
  return electron_apply(kHubbard, op, site, state);
}
std::vector<Instruction> HubbardSite::compile(const OperatorTerm& term) const {
  return electron_compile(kHubbard, term);
}

ApplyResult TJSite::apply(const std::string& op, int site, std::uint64_t state) const {
  return electron_apply(kTJ, op, site, state);
}
std::vector<Instruction> TJSite::compile(const OperatorTerm& term) const { return electron_compile(kTJ, term); }

}  // namespace vantrel
