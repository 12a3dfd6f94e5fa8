// Test reference: eigenvalues of a dense real symmetric matrix by the cyclic
// Jacobi method in a chosen precision T (T by default). Each rotation in the (p, q) plane uses
//   θ = (a_qq − a_pp)/(2·a_pq),  t = sgn θ/(|θ| + √(θ² + 1)),  c = 1/√(t² + 1),  s = t·c,
// which zeroes a_pq; sweeps repeat until the off-diagonal part is negligible.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace dense_reference {

template <class T>
using Matrix = std::vector<std::vector<T>>;
using LongMatrix = Matrix<long double>;

template <class T>
std::vector<T> symmetric_eigenvalues(Matrix<T> a) {
  const int n = static_cast<int>(a.size());
  auto off_diagonal_square_sum = [&a, n] {
    T sum = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) sum += a[i][j] * a[i][j];
    return sum;
  };
  // (ε/10)² relative: about 1e-40 in long double, 5e-34 in double
  const T negligible = std::numeric_limits<T>::epsilon() * std::numeric_limits<T>::epsilon() / 100;
  T norm_square = 0;
  for (const auto& row : a)
    for (T x : row) norm_square += x * x;

  for (int sweep = 0; sweep < 100 && off_diagonal_square_sum() > negligible * norm_square; ++sweep) {
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (a[p][q] == 0) continue;
        const T theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const T t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const T c = 1 / std::sqrt(t * t + 1);
        const T s = t * c;
        // columns p, q ← (c·col_p − s·col_q, s·col_p + c·col_q), then the same on rows
        for (int k = 0; k < n; ++k) {
          const T akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const T apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
      }
    }
  }
  std::vector<T> values(n);
  for (int i = 0; i < n; ++i) values[i] = a[i][i];
  std::sort(values.begin(), values.end());
  return values;
}

// Eigenvalues of a complex Hermitian H = X + iY: of X itself when Y = 0, else
// through the real symmetric embedding [[X, −Y], [Y, X]], whose spectrum is that
// of H with every value twice.
template <class T = long double, class Real>
std::vector<T> hermitian_eigenvalues(const std::vector<std::vector<std::complex<Real>>>& h) {
  const int m = static_cast<int>(h.size());
  bool real = true;
  for (const auto& row : h)
    for (const auto& x : row) real = real && x.imag() == 0;
  if (real) {
    Matrix<T> x(m, std::vector<T>(m));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) x[i][j] = h[i][j].real();
    return symmetric_eigenvalues(x);
  }
  Matrix<T> embedding(2 * m, std::vector<T>(2 * m));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      const T x = h[i][j].real(), y = h[i][j].imag();
      embedding[i][j] = x;
      embedding[i + m][j + m] = x;
      embedding[i][j + m] = -y;
      embedding[i + m][j] = y;
    }
  }
  const std::vector<T> doubled = symmetric_eigenvalues(embedding);
  std::vector<T> values(m);
  for (int k = 0; k < m; ++k) values[k] = doubled[2 * k];
  return values;
}

}  // namespace dense_reference
