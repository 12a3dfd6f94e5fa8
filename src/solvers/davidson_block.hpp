// Orthonormalisation of a block of new directions T = {t_1 … t_b} against an
// orthonormal space V, on whole blocks of long vectors:
//   projection:   C = Vᴴ·T,  T ← T − V·C           (block classical Gram–Schmidt)
//   basis:        S = Tᴴ·T,  n_p = √S_pp,  Ŝ = N⁻¹·S·N⁻¹ = U·Λ·Uᴴ (N = diag n_p),
//                 T ← {Σ_p t_p·U_pj/(n_p·√λ_j) : λ_j > f}   over the t_p with n_p > f,
// an orthonormal basis of the span of the corrections that keep a direction
// outside V. Done twice ("twice is enough"): the second round removes what
// rounding left along V and within T after the first. Each pass reads every
// vector of V and T once (the inner products in fixed pieces, the
// combinations in cache-sized blocks), instead of once per pair of vectors.
// The small matrices C, S, Ŝ and their eigensystems are in double.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

#include "solvers/davidson_space.hpp"
#include "solvers/hermitian_jacobi.hpp"

namespace vantrel::detail::davidson {

// T ← T − V·(Vᴴ·T)
template <class Real>
void project_out(const Space<Real>& V, Space<Real>& T) {
  const std::size_t m = V.size(), b = T.size();
  if (m == 0 || b == 0) return;
  std::vector<Scalar<Real>> C(m * b);  // C[i·b + p] = ⟨V_i|t_p⟩
  block_inner_products<Real>(data_of(V, 0, m), data_of(T, 0, b), V[0].extent(0), C.data(), b);
  Coefficients<Real> minus(b, std::vector<Scalar<Real>>(m));
  for (std::size_t p = 0; p < b; ++p)
    for (std::size_t i = 0; i < m; ++i) minus[p][i] = -C[i * b + p];
  kernels::combine_add(minus, inputs(V), outputs(T));  // t_p ← t_p − Σ_i V_i·C[i][p]
}

// T ← an orthonormal basis of the part of span T that the norms allow (see
// the head of the file); the old vectors return to the pool.
template <class Real>
void orthonormal_basis(VectorPool<Real>& pool, Space<Real>& T, Real floor) {
  const std::size_t b = T.size();
  if (b == 0) return;
  std::vector<std::complex<double>> S(b * b);  // S[p·b + q] = ⟨t_p|t_q⟩
  block_inner_products<Real>(data_of(T, 0, b), data_of(T, 0, b), T[0].extent(0), S.data(), b);
  std::vector<std::size_t> kept;  // the t_p with n_p > f
  std::vector<double> n;
  for (std::size_t p = 0; p < b; ++p) {
    const double np = std::sqrt(std::max(S[p * b + p].real(), 0.0));
    if (np > double(floor)) {
      kept.push_back(p);
      n.push_back(np);
    }
  }
  HermitianMatrix<double> scaled(kept.size(), std::vector<std::complex<double>>(kept.size()));
  for (std::size_t a = 0; a < kept.size(); ++a)
    for (std::size_t c = 0; c < kept.size(); ++c)
      scaled[a][c] = a == c ? std::complex<double>(1, 0) : S[kept[a] * b + kept[c]] / (n[a] * n[c]);  // Ŝ
  const HermitianEigensystemT<double> eig = hermitian_jacobi_eigensystem(scaled);
  Coefficients<Real> rows;  // one row per kept direction, largest λ first
  for (std::size_t j = kept.size(); j-- > 0;) {
    const double lambda = eig.eigenvalues[j];
    if (!(lambda > double(floor))) continue;
    std::vector<Scalar<Real>> row(b, Scalar<Real>(0, 0));
    for (std::size_t a = 0; a < kept.size(); ++a) {
      const std::complex<double> w = eig.eigenvectors[j][a] / (n[a] * std::sqrt(lambda));  // U_aj/(n_a·√λ_j)
      row[kept[a]] = Scalar<Real>(Real(w.real()), Real(w.imag()));
    }
    rows.push_back(std::move(row));
  }
  Space<Real> W;
  for (std::size_t j = 0; j < rows.size(); ++j) W.push_back(pool.take("t"));
  kernels::combine(rows, inputs(T), outputs(W));
  pool.give_all(T);
  T = std::move(W);
}

// T ⟂ V and orthonormal, in two rounds of projection and basis.
template <class Real>
void orthonormalise_against(const Space<Real>& V, VectorPool<Real>& pool, Space<Real>& T, Real floor) {
  for (int round = 0; round < 2 && !T.empty(); ++round) {
    project_out(V, T);
    orthonormal_basis(pool, T, floor);
  }
}

}  // namespace vantrel::detail::davidson
