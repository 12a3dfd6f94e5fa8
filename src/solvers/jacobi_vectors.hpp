// The eigenvectors of the classical Jacobi method (hermitian_jacobi.hpp):
// U = J_1·J_2·…, built from U = 1 by the update of columns p, q for each
// rotation J of the plane (p, q):
//   U[k][p] ← c·U[k][p] + σ̄·U[k][q],  U[k][q] ← c·U[k][q] − σ·U[k][p]   (every row k).
// Nothing else reads U while the rotations run, so they are queued and
// applied in batches. U is kept transposed (column j contiguous,
// Ut[j·m + k] = U[k][j]).
#pragma once

#include "linalg/block_loop.hpp"
#include "solvers/jacobi_rotation.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace vantrel::detail {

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

template <class Real>
class JacobiVectors {
  using Complex = std::complex<Real>;

 public:
  static constexpr std::size_t kBatch = 8192;  // rotations of U applied at once

  // U = 1 (m×m).
  explicit JacobiVectors(int m) : m_(m), Ut_(std::size_t(m) * m, Complex(0, 0)), u_(m) {
    const std::size_t mm = std::size_t(m);
    for (int k = 0; k < m; ++k) Ut_[k * mm + k] = Complex(1, 0);
    for (std::size_t j = 0; j < mm; ++j) u_[j] = &Ut_[j * mm];
    batch_.reserve(kBatch);
  }

  // U ← U·J, queued; a full queue is applied.
  void rotate(const JacobiRotation<Real>& J) {
    const Real sr = J.sigma.real();
    const Real si = J.sigma.imag();
    batch_.push_back({J.p, J.q, J.c, sr, si, std::isfinite(J.c) && std::isfinite(sr) && std::isfinite(si)});
    if (batch_.size() == kBatch) apply_queued();
  }

  // Applies the queued rotations.
  void apply_queued() {
    rotate_columns_of_u(batch_, u_.data(), m_);
    batch_.clear();
  }

  // Column j of U as far as the rotations have been applied (apply_queued
  // brings in the queued ones).
  const Complex* column(int j) const { return u_[j]; }

 private:
  int m_;
  std::vector<Complex> Ut_;
  std::vector<Complex*> u_;  // u[j] = column j of U
  std::vector<jacobi::PlaneRotation<Real>> batch_;
};

}  // namespace vantrel::detail
