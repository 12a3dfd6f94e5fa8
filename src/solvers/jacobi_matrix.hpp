// The matrix A of the classical Jacobi method (hermitian_jacobi.hpp) and its
// update A ← Jᴴ·A·J by a rotation J of the plane (p, q):
//   columns p, q (rows k ∉ {p, q}):
//     A[k][p] ← c·A[k][p] + σ̄·A[k][q],  A[k][q] ← c·A[k][q] − σ·A[k][p],
//   rows p, q their conjugate mirrors, and the 2×2 block, with X = 2·Re((c·σ)·ā) = 2csr:
//     A[p][p] ← c²·A[p][p] + s²·A[q][q] + X,  A[q][q] ← s²·A[p][p] + c²·A[q][q] − X,
//     A[p][q] = A[q][p] = 0.
//
// A is kept as the upper triangle of S, row-major (S[r·m + c], c ≥ r), each
// off-diagonal entry the conjugate of its mirror: S[r][c] = conj(A[c][r]),
// so the whole row r of S (its part left of the diagonal being
// conj(S[c][r]), c < r) is column r of A and the column updates run along
// rows. The one exception is a pair (p, q) whose rows were last rotated
// together: that rotation set both A[p][q] and A[q][p] to +0, so S[q][p] is
// conj(+0) like S[p][q] (whose conjugate it is not); partner[q] = p marks
// it. Rows p, q of a rotation are gathered whole, rotated and scattered back
// (parts left of the diagonal to the columns above it).
#pragma once

#include "solvers/jacobi_pivot.hpp"
#include "solvers/jacobi_rotation.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace vantrel::detail {

template <class Real>
class JacobiMatrix {
  using Complex = std::complex<Real>;

 public:
  // S = G's upper triangle (a Hermitian G has nothing else; its lower
  // triangle is never read).
  explicit JacobiMatrix(const HermitianMatrix<Real>& G)
      : m_(static_cast<int>(G.size())), S_(std::size_t(m_) * m_), partner_(m_, -1), rows_pq_(2 * std::size_t(m_)) {
    const std::size_t mm = std::size_t(m_);
    for (int r = 0; r < m_; ++r) std::copy(G[r].begin() + r, G[r].begin() + m_, S_.begin() + r * mm + r);
  }

  // The m×m row-major array whose upper triangle holds A's (S).
  const Complex* upper_rows() const { return S_.data(); }
  // A[r][c] for c ≥ r.
  const Complex& upper(int r, int c) const { return S_[r * std::size_t(m_) + c]; }

  // A ← Jᴴ·A·J. Afterwards rows p and q of S are at hand whole (row_p, row_q).
  void rotate(const JacobiRotation<Real>& J) {
    const Complex app = upper(J.p, J.p);
    const Complex aqq = upper(J.q, J.q);
    rotate_columns_p_q(J);
    set_pivot_block(J, app, aqq);
  }
  const Complex* row_p() const { return rows_pq_.data(); }
  const Complex* row_q() const { return rows_pq_.data() + m_; }

  // Re A[k][k], k = 0 … m−1.
  std::vector<Real> real_diagonal() const {
    std::vector<Real> diagonal(m_);
    for (int k = 0; k < m_; ++k) diagonal[k] = upper(k, k).real();
    return diagonal;
  }

 private:
  Complex& at(int r, int c) { return S_[r * std::size_t(m_) + c]; }

  // row[c] = S[r][c] for every c (left of the diagonal from the column above it)
  void gather(int r, Complex* row) const {
    const int m = m_;
    const Complex* const S = S_.data();
    const Complex* above = S + r;
    for (int c = 0; c < r; ++c, above += m) row[c] = std::conj(*above);
    if (partner_[r] >= 0 && partner_[r] < r) row[partner_[r]] = std::conj(Complex(0, 0));
    std::copy(S + r * std::size_t(m) + r, S + r * std::size_t(m) + m, row + r);
  }

  // S[r][c] = row[c] for c > r, the columns above the diagonal for c < r
  void scatter(int r, const Complex* row) {
    const int m = m_;
    Complex* const S = S_.data();
    Complex* above = S + r;
    for (int c = 0; c < r; ++c, above += m) jacobi::store_conj(row + c, above);
    std::copy(row + r + 1, row + m, S + r * std::size_t(m) + r + 1);
  }

  // Columns p, q of A through the rotation: rows p, q of S gathered, each
  // entry pair (x_k, y_k) ← conj of rotate_pair(conj x_k, conj y_k), vector
  // by vector where that gives the same bits (jacobi_rotation.hpp), and
  // scattered back. Should the vector code meet a NaN, the rows are gathered
  // again (S is still unchanged) and the scalar code does them all.
  void rotate_columns_p_q(const JacobiRotation<Real>& J) {
    Complex* const x = rows_pq_.data();
    Complex* const y = x + m_;
    gather(J.p, x);
    gather(J.q, y);
    const Real c = J.c;
    const Complex sigma = J.sigma;
    int k = 0;
    if (std::isfinite(c) && std::isfinite(sigma.real()) && std::isfinite(sigma.imag())) {
      Real* const xr = reinterpret_cast<Real*>(x);
      Real* const yr = reinterpret_cast<Real*>(y);
      k = rotate_conj_rows_(c, sigma.real(), sigma.imag(), xr, yr, xr, yr, m_);
      if (k == 0) {
        gather(J.p, x);
        gather(J.q, y);
      }
    }
    for (; k < m_; ++k) {
      Complex xk = std::conj(x[k]);
      Complex yk = std::conj(y[k]);
      rotate_pair(c, sigma, xk, yk);
      x[k] = std::conj(xk);
      y[k] = std::conj(yk);
    }
    scatter(J.p, x);
    scatter(J.q, y);
  }

  // The 2×2 block from its entries before the rotation, X = 2·Re((c·σ)·ā):
  //   A[p][p] ← c²·A[p][p] + s²·A[q][q] + X,  A[q][q] ← s²·A[p][p] + c²·A[q][q] − X,
  //   A[p][q] = A[q][p] = +0,
  // marked in partner[] and written into the gathered rows p, q as well.
  void set_pivot_block(const JacobiRotation<Real>& J, const Complex& app, const Complex& aqq) {
    const int p = J.p;
    const int q = J.q;
    const Real c = J.c;
    const Complex sigma = J.sigma;
    const Real X = Real(2) * ((c * sigma) * std::conj(J.a)).real();
    const Real c2 = c * c;
    const Real s2 = sigma.real() * sigma.real() + sigma.imag() * sigma.imag();
    at(p, p) = c2 * app + s2 * aqq + X;
    at(q, q) = s2 * app + c2 * aqq - X;
    at(p, q) = std::conj(Complex(0, 0));
    for (int j : {p, q})  // pairs with p or q are rotated by this rotation
      if (partner_[j] >= 0) partner_[partner_[j]] = -1;
    partner_[p] = q;
    partner_[q] = p;
    Complex* const row_p = rows_pq_.data();
    Complex* const row_q = row_p + m_;
    row_p[p] = at(p, p);
    row_p[q] = at(p, q);
    row_q[p] = std::conj(Complex(0, 0));
    row_q[q] = at(q, q);
  }

  const jacobi::RotateRows<Real> rotate_conj_rows_ = jacobi::rotate_rows_for_this_processor<Real, true>();
  int m_;
  std::vector<Complex> S_;
  std::vector<int> partner_;      // partner[q] = p while rows p, q were last rotated together, else −1
  std::vector<Complex> rows_pq_;  // rows p, q of S, whole, of the last rotation
};

}  // namespace vantrel::detail
