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

template <class Real>
HermitianEigensystemT<Real> hermitian_jacobi_eigensystem(const HermitianMatrix<Real>& G) {
  using Complex = std::complex<Real>;
  // 10ε: absolute stop threshold on the largest off-diagonal modulus.
  const Real off_diagonal_tol = Real(10) * std::numeric_limits<Real>::epsilon();

  const int m = static_cast<int>(G.size());
  HermitianMatrix<Real> A = G;
  HermitianMatrix<Real> U(m, std::vector<Complex>(m, Complex(0, 0)));
  for (int k = 0; k < m; ++k) U[k][k] = Complex(1, 0);

  HermitianEigensystemT<Real> result;
  if (m == 0) return result;

  const std::int64_t budget = m > 1 ? jacobi_rotation_budget(m) : 0;
  for (std::int64_t rotation = 0; rotation < budget; ++rotation) {
    const JacobiPivotT<Real> pivot = largest_off_diagonal(A);
    if (pivot.modulus < off_diagonal_tol) break;
    const int p = pivot.p;
    const int q = pivot.q;

    // Rotation: θ = ½·atan2(2r, Re A_pp − Re A_qq), c = cos θ, s = sin θ, σ = s·a/r.
    const Complex a = A[p][q];
    const Real r = std::abs(a);
    const Real theta = jacobi_angle<Real>(r, A[p][p].real() - A[q][q].real());
    Real s;
    Real c;
    sin_cos(theta, s, c);
    const Complex sigma(s * a.real() / r, s * a.imag() / r);
    const Complex sigma_conj = std::conj(sigma);
    const Complex app = A[p][p];
    const Complex aqq = A[q][q];

    // Columns p, q of U and of A (rows k ∉ {p, q}), one pass over k:
    //   X[k][p] ← c·X[k][p] + σ̄·X[k][q],  X[k][q] ← c·X[k][q] − σ·X[k][p];
    // the rows p, q of A follow as the conjugate mirror, A[p][k] = conj(A[k][p]).
    for (int k = 0; k < m; ++k) {
      const Complex ukp = U[k][p];
      const Complex ukq = U[k][q];
      U[k][p] = c * ukp + sigma_conj * ukq;
      U[k][q] = c * ukq - sigma * ukp;
      if (k == p || k == q) continue;
      const Complex akp = A[k][p];
      const Complex akq = A[k][q];
      A[k][p] = c * akp + sigma_conj * akq;
      A[k][q] = c * akq - sigma * akp;
      A[p][k] = std::conj(A[k][p]);
      A[q][k] = std::conj(A[k][q]);
    }

    // 2×2 block: X = 2·Re((c·σ)·ā) = 2csr,
    //   A_pp ← c²·A_pp + s²·A_qq + X,  A_qq ← s²·A_pp + c²·A_qq − X,  A_pq = A_qp = 0.
    const Real X = Real(2) * ((c * sigma) * std::conj(a)).real();
    const Real c2 = c * c;
    const Real s2 = sigma.real() * sigma.real() + sigma.imag() * sigma.imag();
    A[p][p] = c2 * app + s2 * aqq + X;
    A[q][q] = s2 * app + c2 * aqq - X;
    A[p][q] = Complex(0, 0);
    A[q][p] = Complex(0, 0);
  }

  // λ_k = Re A[idx[k]][idx[k]] ascending, v_k = column idx[k] of U.
  std::vector<Real> diagonal(m);
  for (int k = 0; k < m; ++k) diagonal[k] = A[k][k].real();
  const std::vector<std::int32_t> idx = linalg::ascending_order(diagonal);
  result.eigenvalues.reserve(m);
  result.eigenvectors.reserve(m);
  for (int k = 0; k < m; ++k) {
    result.eigenvalues.push_back(diagonal[idx[k]]);
    std::vector<Complex> column(m);
    for (int i = 0; i < m; ++i) column[i] = U[i][idx[k]];
    result.eigenvectors.push_back(std::move(column));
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
