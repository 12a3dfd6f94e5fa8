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
//
// The steps, each in its own file: the pivot (JacobiPivotIndex,
// jacobi_pivot.hpp), the rotation that annihilates it (JacobiRotation,
// jacobi_rotation.hpp), A ← Jᴴ·A·J (JacobiMatrix, jacobi_matrix.hpp),
// U ← U·J (JacobiVectors, jacobi_vectors.hpp), and the eigenpairs in
// ascending order (ascending_eigensystem).
// Written once over Real and exposed in vantrel::fp32 / vantrel::fp64.
#pragma once

#include "linalg/ascending_order.hpp"
#include "solvers/jacobi_matrix.hpp"
#include "solvers/jacobi_pivot.hpp"
#include "solvers/jacobi_rotation.hpp"
#include "solvers/jacobi_vectors.hpp"
#include "solvers/recurrence_scale.hpp"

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
// so the budget grows with m²; below m = 8 the floor of 1000 holds.
inline std::int64_t jacobi_rotation_budget(int m) {
  const std::int64_t mm = static_cast<std::int64_t>(m) * m;
  return std::max<std::int64_t>(1000, 20 * mm);
}

// Stop threshold on the largest off-diagonal modulus: 10ε relative to the
// matrix's own scale, 10ε·σ with σ the largest finite modulus of G's upper
// triangle, so that G and c·G take the same rotations whatever the unit of
// energy.
template <class Real>
Real jacobi_off_diagonal_tolerance(const HermitianMatrix<Real>& G) {
  const int m = static_cast<int>(G.size());
  Real largest_finite = 0;
  for (int r = 0; r < m; ++r)
    for (int c = r; c < m; ++c) {
      const Real modulus = std::abs(G[r][c]);
      if (modulus <= std::numeric_limits<Real>::max()) largest_finite = std::max(largest_finite, modulus);
    }
  return Real(10) * std::numeric_limits<Real>::epsilon() * largest_finite;
}

// λ_k = diagonal[idx[k]] ascending, v_k = column idx[k] of U.
template <class Real>
HermitianEigensystemT<Real> ascending_eigensystem(const std::vector<Real>& diagonal, const JacobiVectors<Real>& U) {
  const int m = static_cast<int>(diagonal.size());
  const std::vector<std::int32_t> idx = linalg::ascending_order(diagonal);
  HermitianEigensystemT<Real> result;
  result.eigenvalues.reserve(m);
  result.eigenvectors.reserve(m);
  for (int k = 0; k < m; ++k) {
    result.eigenvalues.push_back(diagonal[idx[k]]);
    const std::complex<Real>* column = U.column(idx[k]);
    result.eigenvectors.emplace_back(column, column + m);
  }
  return result;
}

template <class Real>
HermitianEigensystemT<Real> hermitian_jacobi_eigensystem(const HermitianMatrix<Real>& G) {
  const int m = static_cast<int>(G.size());
  if (m == 0) return {};
  JacobiMatrix<Real> A(G);    // A = G
  JacobiVectors<Real> U(m);   // U = 1
  JacobiPivotIndex<Real> pivots(A.upper_rows(), m);
  const Real stop_below = jacobi_off_diagonal_tolerance(G);
  const std::int64_t budget = m > 1 ? jacobi_rotation_budget(m) : 0;
  for (std::int64_t rotation = 0; rotation < budget; ++rotation) {
    const JacobiPivotT<Real> pivot = pivots.largest();
    if (pivot.modulus < stop_below || pivot.modulus == Real(0)) break;  // a zero G is diagonal already
    const int p = pivot.p;
    const int q = pivot.q;
    const JacobiRotation<Real> J(p, q, A.upper(p, q), A.upper(p, p).real() - A.upper(q, q).real());
    U.rotate(J);  // U ← U·J
    A.rotate(J);  // A ← Jᴴ·A·J
    pivots.rotated(p, q, A.row_p(), A.row_q());
  }
  U.apply_queued();
  return ascending_eigensystem(A.real_diagonal(), U);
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
