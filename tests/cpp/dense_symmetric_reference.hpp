// Test reference: eigenvalues of a dense real symmetric matrix by the cyclic
// Jacobi method in long double. Each rotation in the (p, q) plane uses
//   θ = (a_qq − a_pp)/(2·a_pq),  t = sgn θ/(|θ| + √(θ² + 1)),  c = 1/√(t² + 1),  s = t·c,
// which zeroes a_pq; sweeps repeat until the off-diagonal part is negligible.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace dense_reference {

using LongMatrix = std::vector<std::vector<long double>>;

inline std::vector<long double> symmetric_eigenvalues(LongMatrix a) {
  const int n = static_cast<int>(a.size());
  auto off_diagonal_square_sum = [&a, n] {
    long double sum = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) sum += a[i][j] * a[i][j];
    return sum;
  };
  long double norm_square = 0;
  for (const auto& row : a)
    for (long double x : row) norm_square += x * x;

  for (int sweep = 0; sweep < 100 && off_diagonal_square_sum() > 1e-40L * norm_square; ++sweep) {
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (a[p][q] == 0) continue;
        const long double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const long double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const long double c = 1 / std::sqrt(t * t + 1);
        const long double s = t * c;
        // columns p, q ← (c·col_p − s·col_q, s·col_p + c·col_q), then the same on rows
        for (int k = 0; k < n; ++k) {
          const long double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const long double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
      }
    }
  }
  std::vector<long double> values(n);
  for (int i = 0; i < n; ++i) values[i] = a[i][i];
  std::sort(values.begin(), values.end());
  return values;
}

// Eigenvalues of a complex Hermitian H = X + iY through its real symmetric
// embedding [[X, −Y], [Y, X]], whose spectrum is that of H with every value twice.
template <class Real>
std::vector<long double> hermitian_eigenvalues(const std::vector<std::vector<std::complex<Real>>>& h) {
  const int m = static_cast<int>(h.size());
  LongMatrix embedding(2 * m, std::vector<long double>(2 * m));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      const long double x = h[i][j].real(), y = h[i][j].imag();
      embedding[i][j] = x;
      embedding[i + m][j + m] = x;
      embedding[i][j + m] = -y;
      embedding[i + m][j] = y;
    }
  }
  const std::vector<long double> doubled = symmetric_eigenvalues(embedding);
  std::vector<long double> values(m);
  for (int k = 0; k < m; ++k) values[k] = doubled[2 * k];
  return values;
}

}  // namespace dense_reference
