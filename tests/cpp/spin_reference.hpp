// Dense reference of a spin-1/2 operator sum, built from 2×2 matrices:
//   H = Σ_t c_t · O_{f_last} ⋯ O_{f_first}  on the 2^N basis words,
// restricted to the words of a basis. Independent of the compiled kernel.
#pragma once

#include <cstdint>
#include <vector>

#include "dense_reference.hpp"
#include "model/basis.hpp"
#include "model/operators.hpp"

namespace vantrel::test {

inline Dense spin_reference_matrix(const OpSum& ops, int n_sites) {
  const std::size_t dim = std::size_t(1) << n_sites;
  Dense h = zeros(dim);
  for (const OperatorTerm& t : ops.terms()) {
    Dense product = zeros(dim);
    for (std::size_t i = 0; i < dim; ++i) product[i][i] = 1;
    for (const OperatorFactor& f : t.factors) {
      const char which = f.op == "Sz" ? 'z' : f.op == "Sx" ? 'x' : f.op == "Sy" ? 'y' : f.op == "Sp" ? '+' : '-';
      product = matmul(on_site(spin_op(which), f.site, n_sites), product);
    }
    add_scaled(h, product, t.coeff);
  }
  return h;
}

inline std::vector<std::uint64_t> basis_words(const Basis& b) {
  std::vector<std::uint64_t> w(b.size());
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = b.state(i);
  return w;
}

// The operator sum as a dense matrix on the states of `basis`.
inline Dense spin_reference_on(const OpSum& ops, int n_sites, const Basis& basis) {
  return restrict_to(spin_reference_matrix(ops, n_sites), basis_words(basis));
}

}  // namespace vantrel::test
