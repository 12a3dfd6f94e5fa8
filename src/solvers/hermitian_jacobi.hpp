// All eigenpairs of a dense complex Hermitian m×m matrix G by the classical
// Jacobi method:  G = U·diag(λ)·Uᴴ.
// Each step picks the upper-triangle entry a = A[p][q] of largest modulus r = |a|
// and annihilates it with the unitary plane rotation
//   J[p][p] = c, J[p][q] = −σ, J[q][p] = σ̄, J[q][q] = c,
//   θ = ½·atan2(2r, Re A[p][p] − Re A[q][q]),  c = cos θ,  s = sin θ,  σ = s·a/r,
// A ← Jᴴ·A·J, U ← U·J, until max |A[p][q]| < 10ε (absolute) or the rotation
// budget is spent. The columns of U are the eigenvectors, Re diag(A) the values.
// G's upper triangle and real diagonal are read (its lower triangle is taken
// as their conjugate mirror).
// Written once over Real and exposed in vantrel::fp32 / vantrel::fp64.
#pragma once

#include "linalg/ascending_order.hpp"
#include "linalg/block_loop.hpp"
#include "solvers/jacobi_pivot.hpp"
#include "solvers/jacobi_rotation.hpp"
#include "solvers/recurrence_scale.hpp"

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantrel::detail {

template <class Real>
struct HermitianEigensystemT {
  std::vector<Real> eigenvalues;  // ascending
  HermitianMatrix<Real> eigenvectors;  // eigenvectors[k][i]: component i of the k-th unit eigenvector
};

// Rotation budget: max(1000, 20·m²). The classical method annihilates about
// m(m−1)/2 entries per sweep and a dense matrix needs a few sweeps (about
// 2.2·m² to 3·m² rotations for m = 20 … 80, whatever the scale of the entries),
// so a fixed budget would stop larger matrices unconverged. The floor of 1000
// leaves every small matrix's result exactly as before.
inline std::int64_t jacobi_rotation_budget(int m) {
  const std::int64_t mm = static_cast<std::int64_t>(m) * m;
  return std::max<std::int64_t>(1000, 20 * mm);
}

// θ = ½·atan2(2r, Δ), always taken in double precision and rounded to Real.
template <class Real>
Real jacobi_angle(Real r, Real diag_difference) {
  return static_cast<Real>(0.5 * std::atan2(2.0 * static_cast<double>(r), static_cast<double>(diag_difference)));
}

// (sin θ, cos θ) in Real through the C library's sincos of that precision.
inline void sin_cos(float theta, float& s, float& c) { ::sincosf(theta, &s, &c); }
inline void sin_cos(double theta, double& s, double& c) { ::sincos(theta, &s, &c); }

// u·v of std::complex, spelled out: (u_r·v_r − u_i·v_i) + i(u_r·v_i + u_i·v_r),
// the library's result whenever it is not NaN in both parts (only then does
// the library recover infinities, so that case is left to it). Written on the
// parts, the rotation loops keep their operands in registers.
template <class Real>
inline std::complex<Real> complex_times(const std::complex<Real>& u, const std::complex<Real>& v) {
  const Real re = u.real() * v.real() - u.imag() * v.imag();
  const Real im = u.real() * v.imag() + u.imag() * v.real();
  if (std::isnan(re) && std::isnan(im)) [[unlikely]] return u * v;
  return {re, im};
}

// (x, y) ← (c·x + σ̄·y, c·y − σ·x), the pair update of a Jacobi rotation.
template <class Real>
inline void rotate_pair(Real c, const std::complex<Real>& sigma, std::complex<Real>& x, std::complex<Real>& y) {
  const std::complex<Real> x0 = x, y0 = y;
  const std::complex<Real> sx = complex_times(sigma, x0), sy = complex_times(std::conj(sigma), y0);
  x = {c * x0.real() + sy.real(), c * x0.imag() + sy.imag()};
  y = {c * y0.real() - sx.real(), c * y0.imag() - sx.imag()};
}

// Rows p, q of S (x, y, whole) rotated in place as columns p, q of A:
// (x_k, y_k) ← conj of rotate_pair(conj x_k, conj y_k), vector by vector
// where that gives the same bits (jacobi_rotation.hpp). Should the vector
// code meet a NaN, restore() gathers the rows again (S is still unchanged)
// and the scalar code does it all.
template <class Real, class Restore>
void rotate_rows_of_s(jacobi::RotateRows<Real> simd, Real c, const std::complex<Real>& sigma, std::complex<Real>* x,
                      std::complex<Real>* y, int n, const Restore& restore) {
  int k = 0;
  if (std::isfinite(c) && std::isfinite(sigma.real()) && std::isfinite(sigma.imag())) {
    Real* const xr = reinterpret_cast<Real*>(x);
    Real* const yr = reinterpret_cast<Real*>(y);
    k = simd(c, sigma.real(), sigma.imag(), xr, yr, xr, yr, n);
    if (k == 0) restore();
  }
  for (; k < n; ++k) {
    std::complex<Real> xk = std::conj(x[k]);
    std::complex<Real> yk = std::conj(y[k]);
    rotate_pair(c, sigma, xk, yk);
    x[k] = std::conj(xk);
    y[k] = std::conj(yk);
  }
}

// The scalar end of a rotation of U's columns (jacobi::FinishRotation).
template <class Real>
void finish_rotation(const jacobi::PlaneRotation<Real>& g, const Real* x, const Real* y, Real* xo, Real* yo, int from,
                     int n) {
  const std::complex<Real> sigma(g.sr, g.si);
  for (int k = from; k < n; ++k) {
    std::complex<Real> xk(x[2 * k], x[2 * k + 1]), yk(y[2 * k], y[2 * k + 1]);
    rotate_pair(g.c, sigma, xk, yk);
    xo[2 * k] = xk.real();
    xo[2 * k + 1] = xk.imag();
    yo[2 * k] = yk.real();
    yo[2 * k + 1] = yk.imag();
  }
}

// U ← U·J_1·J_2·… for a batch of rotations. Every entry U[k][j] meets the
// rotations on column j in their order, whatever else happens meanwhile, so
// the batch is applied block of rows by block of rows (each block's part of
// U stays in cache), blocks on the thread pool when the batch is large.
template <class Real>
void rotate_columns_of_u(const std::vector<jacobi::PlaneRotation<Real>>& batch, std::complex<Real>* const* u, int m) {
  const jacobi::RotateBlock<Real> rotate_block = jacobi::rotate_block_for_this_processor<Real>();
  const jacobi::PlaneRotation<Real>* const list = batch.data();
  const std::size_t count = batch.size();
  Real* const* const columns = reinterpret_cast<Real* const*>(u);
  auto rotate_rows_of_block = [=](std::size_t b) {
    const int k0 = static_cast<int>(b) * jacobi::kBlock;
    rotate_block(list, count, columns, k0, std::min(jacobi::kBlock, m - k0), &finish_rotation<Real>);
  };
  const std::size_t n_blocks = (static_cast<std::size_t>(m) + jacobi::kBlock - 1) / jacobi::kBlock;
  linalg::for_each_block("vantrel::jacobi_vectors", n_blocks, count * static_cast<std::size_t>(m),
                         linalg::kParallelBatchWork, rotate_rows_of_block);
}

// Stop threshold on the largest off-diagonal modulus: 10ε on the matrix's own
// scale, 10ε·ρ(σ) with σ the largest finite modulus of G's upper triangle
// (ρ = 1 for entries of order one), so that G and c·G take the same rotations
// whatever the unit of energy.
template <class Real>
Real jacobi_stop_threshold(const HermitianMatrix<Real>& G) {
  const int m = static_cast<int>(G.size());
  Real largest_finite = 0;
  for (int r = 0; r < m; ++r)
    for (int c = r; c < m; ++c) {
      const Real modulus = std::abs(G[r][c]);
      if (modulus <= std::numeric_limits<Real>::max()) largest_finite = std::max(largest_finite, modulus);
    }
  return Real(10) * std::numeric_limits<Real>::epsilon() * ::vantrel::detail::energy_unit(largest_finite);
}

template <class Real>
HermitianEigensystemT<Real> hermitian_jacobi_eigensystem(const HermitianMatrix<Real>& G) {
  using Complex = std::complex<Real>;
  const int m = static_cast<int>(G.size());
  HermitianEigensystemT<Real> result;
  if (m == 0) return result;

  const Real off_diagonal_tol = jacobi_stop_threshold(G);

  // The matrix is kept as the upper triangle of S, row-major (S[r·m + c],
  // c ≥ r), each off-diagonal entry the conjugate of its mirror: S[r][c] =
  // conj(A[c][r]) for the A of the rotations above, so the whole row r of S
  // (its part left of the diagonal being conj(S[c][r]), c < r) is column r
  // of A and the rotation's column updates run along rows. The one exception
  // is a pair (p, q) annihilated and not rotated since: the method sets both
  // A[p][q] and A[q][p] to +0, so S[q][p] is conj(+0) like S[p][q] (whose
  // conjugate it is not); partner[q] = p marks it. Rows p, q of a rotation
  // are gathered whole, rotated and scattered back (parts left of the
  // diagonal to the columns above it). S starts as G's upper triangle (a
  // Hermitian G has nothing else). Beside it Uᵀ (column j of U contiguous,
  // Ut[j·m + k] = U[k][j]).
  const std::size_t mm = std::size_t(m);
  std::vector<Complex> Sflat(mm * mm), Ut(mm * mm, Complex(0, 0));
  for (int r = 0; r < m; ++r) std::copy(G[r].begin() + r, G[r].begin() + m, Sflat.begin() + r * mm + r);
  for (int k = 0; k < m; ++k) Ut[k * mm + k] = Complex(1, 0);
  std::vector<Complex*> u(mm);  // u[j] = column j of U
  for (std::size_t j = 0; j < mm; ++j) u[j] = &Ut[j * mm];
  constexpr std::size_t kBatch = 8192;  // rotations of U applied at once
  std::vector<jacobi::PlaneRotation<Real>> batch;
  batch.reserve(kBatch);
  Complex* const S = Sflat.data();
  auto at = [S, mm](int r, int c) -> Complex& { return S[r * mm + c]; };
  std::vector<int> partner(mm, -1);
  std::vector<Complex> rows_pq(2 * mm);  // rows p, q of S, whole
  Complex* const row_p = rows_pq.data();
  Complex* const row_q = row_p + m;
  // row[c] = S[r][c] for every c (left of the diagonal from the column above it)
  auto gather = [&](int r, Complex* row) {
    const Complex* above = S + r;
    for (int c = 0; c < r; ++c, above += m) row[c] = std::conj(*above);
    if (partner[r] >= 0 && partner[r] < r) row[partner[r]] = std::conj(Complex(0, 0));
    std::copy(S + r * mm + r, S + r * mm + m, row + r);
  };
  // S[r][c] = row[c] for c > r, the columns above the diagonal for c < r
  auto scatter = [&](int r, const Complex* row) {
    Complex* above = S + r;
    for (int c = 0; c < r; ++c, above += m) jacobi::store_conj(row + c, above);
    std::copy(row + r + 1, row + m, S + r * mm + r + 1);
  };
  const jacobi::RotateRows<Real> rotate_columns_simd = jacobi::rotate_rows_for_this_processor<Real, true>();

  const std::int64_t budget = m > 1 ? jacobi_rotation_budget(m) : 0;
  JacobiPivotIndex<Real> pivots(S, m);
  for (std::int64_t rotation = 0; rotation < budget; ++rotation) {
    const JacobiPivotT<Real> pivot = pivots.largest();
    if (pivot.modulus < off_diagonal_tol) break;
    const int p = pivot.p;
    const int q = pivot.q;

    // Rotation: θ = ½·atan2(2r, Re A_pp − Re A_qq), c = cos θ, s = sin θ, σ = s·a/r.
    const Complex a = at(p, q);
    const Real r = std::abs(a);
    const Real theta = jacobi_angle<Real>(r, at(p, p).real() - at(q, q).real());
    Real s;
    Real c;
    sin_cos(theta, s, c);
    const Complex sigma(s * a.real() / r, s * a.imag() / r);
    const Complex app = at(p, p);
    const Complex aqq = at(q, q);

    // Columns p, q of U and of A (rows k ∉ {p, q}):
    //   X[k][p] ← c·X[k][p] + σ̄·X[k][q],  X[k][q] ← c·X[k][q] − σ·X[k][p];
    // U's in batches (nothing else depends on it); for A these are the
    // conjugated rows p, q of S, whose mirrors (the entries k of S's
    // columns p, q) follow.
    batch.push_back({p, q, c, sigma.real(), sigma.imag(),
                     std::isfinite(c) && std::isfinite(sigma.real()) && std::isfinite(sigma.imag())});
    if (batch.size() == kBatch) {
      rotate_columns_of_u(batch, u.data(), m);
      batch.clear();
    }
    gather(p, row_p);
    gather(q, row_q);
    rotate_rows_of_s(rotate_columns_simd, c, sigma, row_p, row_q, m, [&] {
      gather(p, row_p);
      gather(q, row_q);
    });
    scatter(p, row_p);
    scatter(q, row_q);

    // 2×2 block: X = 2·Re((c·σ)·ā) = 2csr,
    //   A_pp ← c²·A_pp + s²·A_qq + X,  A_qq ← s²·A_pp + c²·A_qq − X,  A_pq = A_qp = 0.
    const Real X = Real(2) * ((c * sigma) * std::conj(a)).real();
    const Real c2 = c * c;
    const Real s2 = sigma.real() * sigma.real() + sigma.imag() * sigma.imag();
    at(p, p) = c2 * app + s2 * aqq + X;
    at(q, q) = s2 * app + c2 * aqq - X;
    at(p, q) = std::conj(Complex(0, 0));
    for (int j : {p, q})  // pairs with p or q are rotated now
      if (partner[j] >= 0) partner[partner[j]] = -1;
    partner[p] = q;
    partner[q] = p;
    row_p[p] = at(p, p);
    row_p[q] = at(p, q);
    row_q[p] = std::conj(Complex(0, 0));
    row_q[q] = at(q, q);
    pivots.rotated(p, q, row_p, row_q);
  }

  rotate_columns_of_u(batch, u.data(), m);

  // λ_k = Re A[idx[k]][idx[k]] ascending, v_k = column idx[k] of U.
  std::vector<Real> diagonal(m);
  for (int k = 0; k < m; ++k) diagonal[k] = at(k, k).real();
  const std::vector<std::int32_t> idx = linalg::ascending_order(diagonal);
  result.eigenvalues.reserve(m);
  result.eigenvectors.reserve(m);
  for (int k = 0; k < m; ++k) {
    result.eigenvalues.push_back(diagonal[idx[k]]);
    const Complex* column = u[idx[k]];
    result.eigenvectors.emplace_back(column, column + m);
  }
  return result;
}

}  // namespace vantrel::detail

namespace vantrel::fp32 {
using HermitianEigensystem = ::vantrel::detail::HermitianEigensystemT<float>;
using ::vantrel::detail::hermitian_jacobi_eigensystem;
}  // namespace vantrel::fp32

namespace vantrel::fp64 {
using HermitianEigensystem = ::vantrel::detail::HermitianEigensystemT<double>;
using ::vantrel::detail::hermitian_jacobi_eigensystem;
}  // namespace vantrel::fp64
