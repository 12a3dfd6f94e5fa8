// All eigenpairs of a dense complex Hermitian m×m matrix G by the classical
// Jacobi method:  G = U·diag(λ)·Uᴴ.
// Each step picks the upper-triangle entry a = A[p][q] of largest modulus r = |a|
// and annihilates it with the unitary plane rotation
//   J[p][p] = c, J[p][q] = −σ, J[q][p] = σ̄, J[q][q] = c,
//   θ = ½·atan2(2r, Re A[p][p] − Re A[q][q]),  c = cos θ,  s = sin θ,  σ = s·a/r,
// A ← Jᴴ·A·J, U ← U·J, until max |A[p][q]| < 10ε (absolute) or the rotation
// budget is spent. The columns of U are the eigenvectors, Re diag(A) the values.
// Written once over Real and exposed in vantrel::fp32 / vantrel::fp64.
#pragma once

#include "linalg/ascending_order.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantrel::detail {

template <class Real>
using HermitianMatrix = std::vector<std::vector<std::complex<Real>>>;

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

// Pivot: the first (p, q), p < q in row-major order, of strictly largest
// |A[p][q]|; the running maximum starts at 0, so a NaN modulus is never chosen.
template <class Real>
struct JacobiPivotT {
  int p = 0;
  int q = 1;
  Real modulus = Real(0);
};

template <class Real>
JacobiPivotT<Real> largest_off_diagonal(const HermitianMatrix<Real>& A) {
  const int m = static_cast<int>(A.size());
  JacobiPivotT<Real> pivot;
  for (int i = 0; i + 1 < m; ++i) {
    for (int j = i + 1; j < m; ++j) {
      const Real modulus = std::abs(A[i][j]);
      if (modulus > pivot.modulus) pivot = {i, j, modulus};
    }
  }
  return pivot;
}

// The same pivot without scanning the whole triangle at every rotation: the
// first largest modulus of each row's upper part is kept and refreshed after
// a rotation on (p, q), which changes rows p and q completely and, in every
// other row r, only the entries of columns p and q that lie right of r. A row
// is scanned again only when its largest entry was one of those; otherwise
// the two new entries compete with it (the earlier column winning a tie, as a
// scan would decide). The first row of strictly largest row maximum then holds
// the first largest entry of the triangle in row-major order: the pivot of
// largest_off_diagonal, with the same moduli.
//
// The modulus |a| (std::abs, a correctly scaled hypot) is the costly part, so
// an entry is first screened by |a|² = (Re a)² + (Im a)² in double precision:
// when that lies below best²·(1 − 16ε), |a| is certainly below best (both
// estimates are within a few ε of the true value) and cannot win or tie.
// The matrix is the m×m row-major array A (A[r·m + c]).
template <class Real>
class JacobiPivotIndex {
 public:
  JacobiPivotIndex(const std::complex<Real>* A, int m) : A_(A), m_(m), max_(m, Real(0)), arg_(m, 0) {
    for (int r = 0; r + 1 < m_; ++r) {
      scan(r);
      take_if_larger(r);
    }
  }

  // The first row of strictly largest row maximum, found while the rows were
  // last brought up to date.
  JacobiPivotT<Real> largest() const { return largest_; }

  void rotated(int p, int q) {
    largest_ = JacobiPivotT<Real>();
    for (int r = 0; r + 1 < m_; ++r) {
      update_row(r, p, q);
      take_if_larger(r);
    }
  }

 private:
  void take_if_larger(int r) {
    if (max_[r] > largest_.modulus) largest_ = {r, arg_[r], max_[r]};
  }

  // Row r after a rotation on (p, q) (see the class comment).
  void update_row(int r, int p, int q) {
    if (r == p || r == q || arg_[r] == p || arg_[r] == q) {
      scan(r);
      return;
    }
    const double bound = screen_bound(max_[r]);
    for (int col : {p, q}) {
      if (col <= r) continue;
      // A[r][col] was just written together with its mirror A[col][r] =
      // conj(A[r][col]); the mirror lies in a row, so it is read there.
      const std::complex<Real> a = A_[std::size_t(col) * m_ + r];
      if (squared(a) < bound) continue;
      const Real modulus = std::abs(a);  // |conj(z)| = |z|, the same hypot
      if (modulus > max_[r] || (modulus == max_[r] && col < arg_[r])) {
        max_[r] = modulus;
        arg_[r] = col;
      }
    }
  }

  static double squared(const std::complex<Real>& a) {
    const double re = a.real(), im = a.imag();
    return re * re + im * im;
  }
  static double screen_bound(Real best) {
    const double b = best;
    return b * b * (1.0 - 16.0 * double(std::numeric_limits<Real>::epsilon()));
  }

  void scan(int r) {
    const std::complex<Real>* row = A_ + std::size_t(r) * m_;
    Real best = Real(0);
    double bound = 0.0;
    int arg = r + 1;
    for (int q = r + 1; q < m_; ++q) {
      if (squared(row[q]) < bound) continue;
      const Real modulus = std::abs(row[q]);
      if (modulus > best) {
        best = modulus;
        bound = screen_bound(best);
        arg = q;
      }
    }
    max_[r] = best;
    arg_[r] = arg;
  }

  const std::complex<Real>* A_;
  int m_;
  std::vector<Real> max_;  // largest |A[r][q]|, q > r (0 when none is above 0)
  std::vector<int> arg_;   // its first column
  JacobiPivotT<Real> largest_;
};

template <class Real>
HermitianEigensystemT<Real> hermitian_jacobi_eigensystem(const HermitianMatrix<Real>& G) {
  using Complex = std::complex<Real>;
  // 10ε: absolute stop threshold on the largest off-diagonal modulus.
  const Real off_diagonal_tol = Real(10) * std::numeric_limits<Real>::epsilon();

  const int m = static_cast<int>(G.size());
  HermitianEigensystemT<Real> result;
  if (m == 0) return result;

  // A (row-major, A[r·m + c]) and Uᵀ (column j of U contiguous, Ut[j·m + k] = U[k][j]):
  // flat arrays, so that the rotation's column updates of U are unit-stride.
  const std::size_t mm = std::size_t(m);
  std::vector<Complex> Aflat(mm * mm), Ut(mm * mm, Complex(0, 0));
  for (int r = 0; r < m; ++r) std::copy(G[r].begin(), G[r].begin() + m, Aflat.begin() + r * mm);
  for (int k = 0; k < m; ++k) Ut[k * mm + k] = Complex(1, 0);
  Complex* const A = Aflat.data();
  auto at = [A, mm](int r, int c) -> Complex& { return A[r * mm + c]; };

  const std::int64_t budget = m > 1 ? jacobi_rotation_budget(m) : 0;
  JacobiPivotIndex<Real> pivots(A, m);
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
    // the rows p, q of A follow as the conjugate mirror, A[p][k] = conj(A[k][p]).
    Complex* const up = &Ut[p * mm];
    Complex* const uq = &Ut[q * mm];
    for (int k = 0; k < m; ++k) rotate_pair(c, sigma, up[k], uq[k]);
    for (int k = 0; k < m; ++k) {
      if (k == p || k == q) continue;
      rotate_pair(c, sigma, at(k, p), at(k, q));
      at(p, k) = std::conj(at(k, p));
      at(q, k) = std::conj(at(k, q));
    }

    // 2×2 block: X = 2·Re((c·σ)·ā) = 2csr,
    //   A_pp ← c²·A_pp + s²·A_qq + X,  A_qq ← s²·A_pp + c²·A_qq − X,  A_pq = A_qp = 0.
    const Real X = Real(2) * ((c * sigma) * std::conj(a)).real();
    const Real c2 = c * c;
    const Real s2 = sigma.real() * sigma.real() + sigma.imag() * sigma.imag();
    at(p, p) = c2 * app + s2 * aqq + X;
    at(q, q) = s2 * app + c2 * aqq - X;
    at(p, q) = Complex(0, 0);
    at(q, p) = Complex(0, 0);
    pivots.rotated(p, q);
  }

  // λ_k = Re A[idx[k]][idx[k]] ascending, v_k = column idx[k] of U.
  std::vector<Real> diagonal(m);
  for (int k = 0; k < m; ++k) diagonal[k] = at(k, k).real();
  const std::vector<std::int32_t> idx = linalg::ascending_order(diagonal);
  result.eigenvalues.reserve(m);
  result.eigenvectors.reserve(m);
  for (int k = 0; k < m; ++k) {
    result.eigenvalues.push_back(diagonal[idx[k]]);
    const Complex* column = &Ut[std::size_t(idx[k]) * mm];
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
