// Independent dense references for the Hamiltonian tests: complex dense
// matrices and their products, spin-1/2 operators as 2×2 matrices, and dense
// Hermitian eigenvalues.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "dense_symmetric_reference.hpp"

namespace vantrel::test {

using cd = std::complex<double>;
using Dense = std::vector<std::vector<cd>>;
using Op2 = std::array<std::array<cd, 2>, 2>;  // [out bit][in bit], bit 1 = spin up

inline Dense zeros(std::size_t n) { return Dense(n, std::vector<cd>(n)); }

inline Op2 spin_op(char which) {
  const cd i(0, 1);
  switch (which) {
    case 'z': return Op2{{{-0.5, 0}, {0, 0.5}}};
    case 'x': return Op2{{{0, 0.5}, {0.5, 0}}};
    case 'y': return Op2{{{0, 0.5 * i}, {-0.5 * i, 0}}};  // ⟨0|Sy|1⟩ = i/2, ⟨1|Sy|0⟩ = −i/2
    case '+': return Op2{{{0, 0}, {1, 0}}};               // |1⟩⟨0|
    default: return Op2{{{0, 1}, {0, 0}}};                // '-': |0⟩⟨1|
  }
}

inline Dense matmul(const Dense& a, const Dense& b) {
  const std::size_t n = a.size();
  Dense c = zeros(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k)
      if (a[i][k] != cd(0))
        for (std::size_t j = 0; j < n; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline void add_scaled(Dense& acc, const Dense& m, cd factor) {
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < m.size(); ++j) acc[i][j] += factor * m[i][j];
}

// Eigenvalues of a Hermitian matrix, ascending (cyclic Jacobi in double).
inline std::vector<double> hermitian_eigenvalues(const Dense& h) {
  return dense_reference::hermitian_eigenvalues<double>(h);
}

}  // namespace vantrel::test
