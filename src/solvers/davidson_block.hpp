// Orthonormalisation of a block of new directions T = {t_1 … t_b} against an
// orthonormal space V, on whole blocks of long vectors:
//   projection:   C = Vᴴ·T,  T ← T − V·C           (block classical Gram–Schmidt)
//   basis:        S = Tᴴ·T,  n_p = √S_pp,  Ŝ = N⁻¹·S·N⁻¹ = U·Λ·Uᴴ (N = diag n_p),
//                 T ← T·A,  A_pj = U_pj/(n_p·√λ_j) over the λ_j > f and the t_p with n_p > f,
// an orthonormal basis of the span of the corrections that keep a direction
// outside V. The small matrices C, S, Ŝ, A and their eigensystems are in double.
//
// A second round ("twice is enough") is needed only when the first one lost
// accuracy. The projection leaves each t_p orthogonal to V up to rounding of
// the size of what it removed, ε·‖t_p‖ before; the basis divides by n_p·√λ,
// and its Gram matrix holds T's own orthonormality to about ε/λ. So one
// round is enough when no projection removed more than half of a ‖t_p‖²
// and ε/√λ ≤ ε^(3/4), i.e. λ ≥ √ε; a second basis pass on T alone (which
// reads none of V) follows when ε/λ > ε^(3/4), i.e. λ < ε^(1/4). Both
// losses then stay below ε^(3/4) (2e-12 in double, 7e-6 in single
// precision, well inside the tolerances either is run with).
//
// When C and TᴴT are both known (the residual pass forms them), the first
// round needs no pass of its own: S = TᴴT − CᴴC is the Gram matrix of
// T − V·C, so A comes from the small matrices and W = T·A − V·(C·A) is one
// combination (orthonormalise_in_one_pass).
//
// Along with T the rows HVt[i][p] = ⟨HV_i|t_p⟩ may be carried through every
// step, HVt ← HVt − G·C and HVt ← HVt·A, with G[i][l] = ⟨V_i|HV_l⟩ = ⟨HV_i|V_l⟩ (H
// Hermitian): they are then the new entries ⟨V_i|H t_j⟩ of the projected
// matrix, known before H·t is formed. They are kept only when no second
// projection was needed, i.e. when they are as accurate as T itself.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "solvers/davidson_space.hpp"
#include "solvers/hermitian_jacobi.hpp"

namespace vantrel::detail::davidson {

using Dense = std::vector<std::complex<double>>;  // a small matrix, row-major

// Projections of the b directions on an m-vector space: C[i·b + p] = ⟨V_i|t_p⟩,
// and HVt[i·b + p] = ⟨HV_i|t_p⟩ while `tracked`; with them, when known, the
// Gram matrix of the directions.
struct Projections {
  Dense C, HVt;
  Dense gram;  // ⟨t_p|t_q⟩ at [p·b + q], when formed with C
  bool tracked = false;
};

// Qᴴ·M for the columns q_a of Q (each of length m) and an m×b matrix M:
//   (Qᴴ·M)[a·b + p] = Σ_i conj(q_a[i])·M[i·b + p].
inline Dense adjoint_times(const std::vector<Dense>& Q, const Dense& M, std::size_t b) {
  const std::size_t r = Q.size(), m = Q.empty() ? 0 : Q[0].size();
  Dense out(r * b);
  for (std::size_t a = 0; a < r; ++a)
    for (std::size_t p = 0; p < b; ++p) {
      std::complex<double> sum = 0;
      for (std::size_t i = 0; i < m; ++i) sum += std::conj(Q[a][i]) * M[i * b + p];
      out[a * b + p] = sum;
    }
  return out;
}

// After V ← V·Q (columns q_a): C ← Qᴴ·C and HVt ← Qᴴ·HVt, the projections on
// the rotated space, from the small matrices alone.
inline void rotate(Projections& known, const std::vector<Dense>& Q) {
  const std::size_t m = Q.empty() ? 0 : Q[0].size();
  if (m == 0 || known.C.size() % m != 0) return known = {}, void();
  const std::size_t b = known.C.size() / m;
  known.C = adjoint_times(Q, known.C, b);
  if (known.tracked) known.HVt = adjoint_times(Q, known.HVt, b);
}

// C = Vᴴ·T
template <class Real>
Dense projections_on(const Space<Real>& V, const Space<Real>& T) {
  Dense C(V.size() * T.size());
  if (!V.empty() && !T.empty())
    block_inner_products<Real>(data_of(V, 0, V.size()), data_of(T, 0, T.size()), V[0].extent(0), C.data(), T.size());
  return C;
}

// T ← T − V·C; returns Σ_i |C[i][p]|², the part of each ‖t_p‖² removed.
template <class Real>
std::vector<double> subtract_projection(const Space<Real>& V, Space<Real>& T, const Dense& C) {
  const std::size_t m = V.size(), b = T.size();
  std::vector<double> removed(b, 0.0);
  if (m == 0 || b == 0) return removed;
  Coefficients<Real> minus(b, std::vector<Scalar<Real>>(m));
  for (std::size_t p = 0; p < b; ++p)
    for (std::size_t i = 0; i < m; ++i) {
      const std::complex<double> c = C[i * b + p];
      minus[p][i] = Scalar<Real>(Real(-c.real()), Real(-c.imag()));
      removed[p] += std::norm(c);
    }
  kernels::block_combine<true, Real>(minus, inputs(V), outputs(T));  // t_p ← t_p − Σ_i V_i·C[i][p]
  return removed;
}

// HVt ← HVt − G·C (m×b): the rows follow t_p ← t_p − Σ_l V_l·C[l][p].
inline void subtract_projection_rows(const HermitianMatrix<double>& G, const Dense& C, std::size_t b, Dense& HVt) {
  const std::size_t m = G.size();
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t l = 0; l < m; ++l) {
      const std::complex<double> g = G[i][l];
      for (std::size_t p = 0; p < b; ++p) HVt[i * b + p] -= g * C[l * b + p];
    }
}

// The coefficients of one basis pass: rows[j][p] = A_pj, with the squared
// norms n_p² and the smallest λ kept.
struct BasisStep {
  std::vector<std::vector<std::complex<double>>> rows;
  std::vector<double> norm2;
  double min_lambda = 1.0;
};

// HVt ← HVt·A (m×b → m×b')
inline Dense transform_rows(const Dense& HVt, std::size_t b, const BasisStep& step) {
  const std::size_t m = b == 0 ? 0 : HVt.size() / b, bb = step.rows.size();
  Dense out(m * bb);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < bb; ++j) {
      std::complex<double> s = 0;
      for (std::size_t p = 0; p < b; ++p) s += HVt[i * b + p] * step.rows[j][p];
      out[i * bb + j] = s;
    }
  return out;
}

// The basis coefficients A from the Gram matrix S (b×b) of the directions:
// A_pj = U_pj/(n_p·√λ_j) over the t_p with n_p > f and the λ_j > f, one row
// per kept direction, largest λ first, each entry rounded to Real as the
// long-vector combination will use it.
template <class Real>
BasisStep basis_from_gram(const Dense& S, std::size_t b, Real floor) {
  BasisStep step;
  std::vector<std::size_t> kept;  // the t_p with n_p > f
  std::vector<double> n;
  for (std::size_t p = 0; p < b; ++p) {
    step.norm2.push_back(std::max(S[p * b + p].real(), 0.0));
    const double np = std::sqrt(step.norm2.back());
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
  for (std::size_t j = kept.size(); j-- > 0;) {
    const double lambda = eig.eigenvalues[j];
    if (!(lambda > double(floor))) continue;
    step.min_lambda = std::min(step.min_lambda, lambda);
    std::vector<std::complex<double>> a(b, 0.0);
    for (std::size_t q = 0; q < kept.size(); ++q) {
      const std::complex<double> w = eig.eigenvectors[j][q] / (n[q] * std::sqrt(lambda));  // U_qj/(n_q·√λ_j)
      a[kept[q]] = {double(Real(w.real())), double(Real(w.imag()))};
    }
    step.rows.push_back(std::move(a));
  }
  return step;
}

// Rows of long-vector coefficients as kernel scalars.
template <class Real>
std::vector<Scalar<Real>> kernel_row(const std::vector<std::complex<double>>& row) {
  std::vector<Scalar<Real>> out;
  for (const std::complex<double>& z : row) out.push_back(Scalar<Real>(Real(z.real()), Real(z.imag())));
  return out;
}

// T ← an orthonormal basis of the part of span T that the norms allow (see
// the head of the file); the old vectors return to the pool.
template <class Real>
BasisStep orthonormal_basis(VectorPool<Real>& pool, Space<Real>& T, Real floor) {
  const std::size_t b = T.size();
  if (b == 0) return BasisStep{};
  Dense S(b * b);  // S[p·b + q] = ⟨t_p|t_q⟩
  block_inner_products<Real>(data_of(T, 0, b), data_of(T, 0, b), T[0].extent(0), S.data(), b);
  BasisStep step = basis_from_gram(S, b, floor);
  Coefficients<Real> rows;
  for (const auto& a : step.rows) rows.push_back(kernel_row<Real>(a));
  Space<Real> W;
  for (std::size_t j = 0; j < rows.size(); ++j) W.push_back(pool.take("t"));
  kernels::block_combine<false, Real>(rows, inputs(T), outputs(W));
  pool.give_all(T);
  T = std::move(W);
  return step;
}

// One basis pass, with the tracked rows following T.
template <class Real>
BasisStep basis_pass(VectorPool<Real>& pool, Space<Real>& T, Real floor, Projections& known) {
  const std::size_t b = T.size();
  BasisStep step = orthonormal_basis(pool, T, floor);
  if (known.tracked) known.HVt = transform_rows(known.HVt, b, step);
  return step;
}

// One round is enough (see the head of the file) when the projection kept at
// least half of each direction, kept[p] = ‖t_p − V·C_p‖² ≥ ½·‖t_p‖² = ½·before[p],
// and the basis divided by no √λ with λ < √ε (ε/√λ ≤ ε^(3/4)).
template <class Real>
bool one_round_is_enough(const std::vector<double>& kept, const std::vector<double>& before, double min_lambda) {
  constexpr double kKeptFraction = 0.5;
  const double lambda_least = std::sqrt(double(std::numeric_limits<Real>::epsilon()));
  if (min_lambda < lambda_least) return false;
  for (std::size_t p = 0; p < kept.size(); ++p)
    if (!(kept[p] >= kKeptFraction * before[p])) return false;
  return true;
}

// One pass instead of three when the Gram matrix of T is known too: with V
// orthonormal, T' = T − V·C has the Gram matrix S = TᴴT − Cᴴ·C, so the basis
// A is found before any long vector is touched, and
//   W = T'·A = T·A − V·(C·A)
// is one combination of T and V. It is taken only when one round is enough,
// whose kept half of each ‖t_p‖² also keeps the subtraction TᴴT − CᴴC from
// losing more than a bit. Returns the basis step taken, or nothing (and
// touches nothing) otherwise.
template <class Real>
std::optional<BasisStep> orthonormalise_in_one_pass(const Space<Real>& V, const HermitianMatrix<double>& G,
                                                    VectorPool<Real>& pool, Space<Real>& T, Real floor,
                                                    Projections& known) {
  const std::size_t m = V.size(), b = T.size();
  if (known.gram.size() != b * b || known.C.size() != m * b) return std::nullopt;
  Dense S = known.gram;  // S = TᴴT − CᴴC
  for (std::size_t p = 0; p < b; ++p)
    for (std::size_t q = 0; q < b; ++q)
      for (std::size_t i = 0; i < m; ++i) S[p * b + q] -= std::conj(known.C[i * b + p]) * known.C[i * b + q];
  BasisStep step = basis_from_gram(S, b, floor);
  std::vector<double> kept(b), before(b);
  for (std::size_t p = 0; p < b; ++p) kept[p] = S[p * b + p].real(), before[p] = known.gram[p * b + p].real();
  if (!one_round_is_enough<Real>(kept, before, step.min_lambda)) return std::nullopt;
  // W_j = Σ_p A_pj·t_p + Σ_i (−(C·A)_ij)·V_i
  Coefficients<Real> rows;
  for (const auto& a : step.rows) {
    std::vector<std::complex<double>> row(a);
    for (std::size_t i = 0; i < m; ++i) {
      std::complex<double> ca = 0;
      for (std::size_t p = 0; p < b; ++p) ca += known.C[i * b + p] * a[p];
      row.push_back(-ca);
    }
    rows.push_back(kernel_row<Real>(row));
  }
  std::vector<const View<Real>*> terms = inputs(T);
  for (const View<Real>& v : V) terms.push_back(&v);
  Space<Real> W;
  for (std::size_t j = 0; j < rows.size(); ++j) W.push_back(pool.take("t"));
  kernels::block_combine<false, Real>(rows, terms, outputs(W));
  pool.give_all(T);
  T = std::move(W);
  if (known.tracked) {
    subtract_projection_rows(G, known.C, b, known.HVt);  // HVt ← HVt − G·C
    known.HVt = transform_rows(known.HVt, b, step);      // HVt ← HVt·A
  }
  return step;
}

// T ⟂ V and orthonormal (see the head of the file). `known` holds C = Vᴴ·T
// when the caller has it (with HVt when tracked, and TᴴT when formed), else
// C is formed here; G = Vᴴ·HV is read only to carry HVt. On return
// `known.tracked` says whether HVt holds the rows ⟨HV_i|t_j⟩ of the final T.
template <class Real>
void orthonormalise_against(const Space<Real>& V, const HermitianMatrix<double>& G, VectorPool<Real>& pool,
                            Space<Real>& T, Real floor, Projections& known) {
  const double lambda_within_T = std::sqrt(std::sqrt(double(std::numeric_limits<Real>::epsilon())));  // ε/λ ≤ ε^(3/4)
  if (T.empty()) return;
  if (known.C.size() != V.size() * T.size()) {
    known.C = projections_on(V, T);
    known.gram.clear();
    known.tracked = false;
  }
  double min_lambda;
  if (const std::optional<BasisStep> one = orthonormalise_in_one_pass(V, G, pool, T, floor, known)) {
    min_lambda = one->min_lambda;
  } else {
    const std::size_t b = T.size();
    const std::vector<double> removed = subtract_projection(V, T, known.C);  // T ← T − V·C
    if (known.tracked) subtract_projection_rows(G, known.C, b, known.HVt);   // HVt ← HVt − G·C
    const BasisStep first = basis_pass(pool, T, floor, known);
    min_lambda = first.min_lambda;
    std::vector<double> before(b);  // ‖t_p‖² = ‖t_p − V·C_p‖² + Σ_i |C[i][p]|²
    for (std::size_t p = 0; p < b; ++p) before[p] = first.norm2[p] + removed[p];
    if (!one_round_is_enough<Real>(first.norm2, before, first.min_lambda) && !T.empty()) {
      known.tracked = false;
      subtract_projection(V, T, projections_on(V, T));  // the second round
      basis_pass(pool, T, floor, known);
      return;
    }
  }
  if (min_lambda < lambda_within_T && !T.empty()) basis_pass(pool, T, floor, known);  // orthonormality within T only
}

}  // namespace vantrel::detail::davidson
