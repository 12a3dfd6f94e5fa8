// Independent dense references for the Hamiltonian tests: spin-1/2 operators
// as 2×2 matrices embedded at a site (the Kronecker product I ⊗ … ⊗ O ⊗ … ⊗ I
// written out on the 2^N basis words) and a plain cyclic Jacobi eigensolver.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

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

// O acting on site k of an N-site register: M[s'][s] = O[bit_k(s')][bit_k(s)]
// when s' and s agree on every other bit.
inline Dense on_site(const Op2& o, int k, int n_sites) {
  const std::size_t dim = std::size_t(1) << n_sites;
  Dense m = zeros(dim);
  for (std::size_t s = 0; s < dim; ++s)
    for (int out = 0; out < 2; ++out) {
      const std::size_t t = (s & ~(std::size_t(1) << k)) | (std::size_t(out) << k);
      m[t][s] += o[out][(s >> k) & 1];
    }
  return m;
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

// The block of m on the given (ascending) basis words.
inline Dense restrict_to(const Dense& m, const std::vector<std::uint64_t>& words) {
  Dense r = zeros(words.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = 0; j < words.size(); ++j) r[i][j] = m[words[i]][words[j]];
  return r;
}

// Eigenvalues of a real symmetric matrix by cyclic Jacobi rotations, ascending.
inline std::vector<double> symmetric_eigenvalues(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-26) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        if (std::abs(a[p][q]) < 1e-300) continue;
        // rotation angle: tan 2φ = 2 a_pq / (a_qq − a_pp)
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
      }
  }
  std::vector<double> ev(n);
  for (std::size_t i = 0; i < n; ++i) ev[i] = a[i][i];
  std::sort(ev.begin(), ev.end());
  return ev;
}

// Eigenvalues of a Hermitian matrix through its real embedding [[Re, −Im], [Im, Re]]
// (every eigenvalue appears twice there; one copy of each is returned).
inline std::vector<double> hermitian_eigenvalues(const Dense& h) {
  const std::size_t n = h.size();
  bool real = true;
  for (const auto& row : h)
    for (const cd& v : row) real = real && v.imag() == 0;
  if (real) {
    std::vector<std::vector<double>> r(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) r[i][j] = h[i][j].real();
    return symmetric_eigenvalues(r);
  }
  std::vector<std::vector<double>> r(2 * n, std::vector<double>(2 * n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      r[i][j] = r[n + i][n + j] = h[i][j].real();
      r[i][n + j] = -h[i][j].imag();
      r[n + i][j] = h[i][j].imag();
    }
  std::vector<double> all = symmetric_eigenvalues(r), once;
  for (std::size_t i = 0; i < all.size(); i += 2) once.push_back(all[i]);
  return once;
}

}  // namespace vantrel::test
