// Dense reference of a spin-1/2 operator sum, built from 2×2 matrices:
//   H = Σ_t c_t · O_{f_last} ⋯ O_{f_first}
// on the words of a basis. Each factor O on site k acts on a word w as the
// Kronecker product I ⊗ … ⊗ O ⊗ … ⊗ I does on |w⟩:
//   O_k |w⟩ = Σ_{b ∈ {0,1}} O[b][bit_k(w)] · |w with bit k set to b⟩,
// so column s of the block is Σ_t c_t · (O_{f_last} ⋯ O_{f_first} |s⟩) read off
// on the basis words. Independent of the compiled kernel.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "dense_reference.hpp"
#include "model/basis.hpp"
#include "model/operators.hpp"

namespace vantrel::test {

using Word = std::uint64_t;
using Amplitudes = std::map<Word, cd>;  // a state as word → amplitude

// The states of a basis, in basis order.
inline std::vector<Word> words_of(const Basis& b) {
  std::vector<Word> w(b.size());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = b.state(i);
  return w;
}

inline Op2 spin_factor_matrix(const std::string& op) {
  return spin_op(op == "Sz" ? 'z' : op == "Sx" ? 'x' : op == "Sy" ? 'y' : op == "Sp" ? '+' : '-');
}

// O_k |ψ⟩ for ψ = Σ_w a_w |w⟩: each word sends O[b][bit_k(w)]·a_w to w with bit k = b.
inline Amplitudes apply_on_site(const Op2& o, int k, const Amplitudes& psi) {
  const Word bit = Word(1) << k;
  Amplitudes out;
  for (const auto& [w, a] : psi)
    for (int b = 0; b < 2; ++b) {
      const cd element = o[b][(w >> k) & 1];
      if (element != cd(0)) out[(w & ~bit) | (Word(b) << k)] += element * a;
    }
  return out;
}

// ⟨t|H|s⟩ for t, s among `words` on an n_sites register.
inline Dense spin_reference_on(const OpSum& ops, int n_sites, const std::vector<Word>& words) {
  std::unordered_map<Word, std::size_t> row_of;
  for (std::size_t i = 0; i < words.size(); ++i) row_of[words[i]] = i;
  Dense h = zeros(words.size());
  for (std::size_t column = 0; column < words.size(); ++column) {
    for (const OperatorTerm& t : ops.terms()) {
      // O_{f_last} ⋯ O_{f_first} |s⟩, first factor first
      Amplitudes image{{words[column], cd(1)}};
      for (const OperatorFactor& f : t.factors) {
        if (f.site < 0 || f.site >= n_sites) throw std::out_of_range("reference factor off the register");
        image = apply_on_site(spin_factor_matrix(f.op), f.site, image);
      }
      // h[t][s] += c_t · ⟨t|image⟩ for the rows that are basis words
      for (const auto& [w, a] : image) {
        const auto row = row_of.find(w);
        if (row != row_of.end()) h[row->second][column] += t.coeff * a;
      }
    }
  }
  return h;
}

// The operator sum as a dense matrix on the states of `basis`.
inline Dense spin_reference_on(const OpSum& ops, int n_sites, const Basis& basis) {
  return spin_reference_on(ops, n_sites, words_of(basis));
}

}  // namespace vantrel::test
