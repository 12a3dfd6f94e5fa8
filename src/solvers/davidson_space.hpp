// The Davidson search space and the linear algebra done on it.
//
//   V = {v_1 … v_m} orthonormal, HV = {H v_1 … H v_m} kept in step with it;
//   Gram–Schmidt:      t ← t − Σ_b b·⟨b|t⟩ over b ∈ V in order (modified);
//   projected matrix:  G[j][i] = ⟨v_j|H v_i⟩, Hermitian, m×m (in double).
// Search vectors come from one pool, so a run allocates its vectors while the
// space first grows and reuses them from then on.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "linalg/block_dot.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/strip_kernels.hpp"
#include "solvers/jacobi_pivot.hpp"
#include "linalg/vector_kernels.hpp"

namespace vantrel::detail::davidson {

template <class Real>
using View = VectorViewT<Real>;
template <class Real>
using Space = std::vector<View<Real>>;
template <class Real>
using Scalar = Kokkos::complex<Real>;
// Rows of linear-combination coefficients: outs[p] = Σ_i rows[p][i]·xs[i].
template <class Real>
using Coefficients = std::vector<std::vector<Scalar<Real>>>;

// f = 100ε: floor for vanishing norms and preconditioner denominators.
template <class Real>
constexpr Real norm_floor() {
  return Real(100) * std::numeric_limits<Real>::epsilon();
}

// ‖v‖ = sqrt(Re⟨v|v⟩)
template <class Real>
Real norm(const View<Real>& v) {
  return std::sqrt(kernels::dot(v, v).real());
}

// Pointers to the vectors of a list, the operand forms of the fused kernels:
// inputs are read, outputs written.
template <class Real>
std::vector<const View<Real>*> inputs(const Space<Real>& vs) {
  std::vector<const View<Real>*> p;
  for (const View<Real>& v : vs) p.push_back(&v);
  return p;
}
template <class Real>
std::vector<View<Real>*> outputs(Space<Real>& vs) {
  std::vector<View<Real>*> p;
  for (View<Real>& v : vs) p.push_back(&v);
  return p;
}

// One modified Gram–Schmidt pass, then ‖t‖: for each b in order,
// t ← t − b·⟨b|t⟩ with ⟨b|t⟩ taken on t as already reduced by the vectors
// before b. Each update is fused with the next dot (and the last with the
// norm's dot), so t is read once per basis vector; the values are those of
// the plain dot/axpy sequence.
template <class Real>
Real gram_schmidt_norm(const Space<Real>& basis, View<Real>& t) {
  if (basis.empty()) return norm(t);
  Scalar<Real> gamma = kernels::dot(basis[0], t);  // ⟨b_0|t⟩
  for (std::size_t i = 1; i < basis.size(); ++i)
    gamma = kernels::axpy_dot(-gamma, basis[i - 1], t, basis[i]);  // t −= b_{i−1}γ, γ = ⟨b_i|t⟩
  return std::sqrt(kernels::axpy_dot(-gamma, basis.back(), t, t).real());  // t −= b_last γ, ‖t‖
}

template <class Real>
class VectorPool {
 public:
  explicit VectorPool(std::size_t dim) : dim_(dim) {}
  View<Real> take(const char* label) {
    if (free_.empty()) return View<Real>(label, dim_);
    View<Real> v = std::move(free_.back());
    free_.pop_back();
    return v;
  }
  void give(View<Real>&& v) { free_.push_back(std::move(v)); }
  void give_all(Space<Real>& vs) {
    for (auto& v : vs) give(std::move(v));
    vs.clear();
  }

 private:
  std::size_t dim_;
  Space<Real> free_;
};

// V and HV with the Hamiltonian that keeps them in step and the pool their
// vectors come from. H is applied only here, once per vector added.
template <class Real, class ExecSpace>
struct SearchSpace {
  explicit SearchSpace(const MatrixFreeHamiltonianT<Real, ExecSpace>& hamiltonian)
      : H(hamiltonian), pool(hamiltonian.dimension()) {}

  std::size_t size() const { return V.size(); }

  // V ← V ∪ {v}, HV ← HV ∪ {H·v}
  void append(View<Real> v) {
    View<Real> hv = pool.take("hv");
    H.apply(v, hv);
    V.push_back(std::move(v));
    HV.push_back(std::move(hv));
  }

  // V ← X, HV ← Y (Y = H·X formed by the caller); the old vectors return to the pool.
  void replace(Space<Real>&& X, Space<Real>&& Y) {
    pool.give_all(V);
    pool.give_all(HV);
    V = std::move(X);
    HV = std::move(Y);
  }

  const MatrixFreeHamiltonianT<Real, ExecSpace>& H;
  VectorPool<Real> pool;
  Space<Real> V, HV;
};

// Data pointers of the vectors [first, last) of a list, as the block kernels take them.
template <class Real>
std::vector<const Scalar<Real>*> data_of(const Space<Real>& vs, std::size_t first, std::size_t last) {
  std::vector<const Scalar<Real>*> p;
  for (std::size_t i = first; i < last; ++i) p.push_back(vs[i].data());
  return p;
}

// out[a·ld + b] = ⟨xs_a|ys_b⟩ for every pair, in one blocked pass over the
// elements (fixed slices: the same sums for any number of threads and on
// every instruction set).
template <class Real, class Out>
void block_inner_products(const std::vector<const Scalar<Real>*>& xs, const std::vector<const Scalar<Real>*>& ys,
                          std::size_t n, Out* out, std::size_t ld) {
  kernels::block_products<Real>(xs, ys, n, out, ld);
}

// Projected matrix G[j][i] = ⟨V_j|H V_i⟩, Hermitian, kept in double in both
// precisions (its eigenvectors are the coefficients of every long-vector
// combination, so it is worth the exact small arithmetic). V and HV only grow
// between restarts, so the rows of the vectors added since the last update
// are all that is new: they are formed in one blocked pass,
//   G[j][i] = ⟨V_j|HV_i⟩ for the new j and every i ≤ j, G[i][j] = conj(G[j][i]).
// A restart rotates the space, and G with it (rotate).
class ProjectedMatrix {
 public:
  using Matrix = HermitianMatrix<double>;

  template <class Real>
  const Matrix& update(const Space<Real>& V, const Space<Real>& HV) {
    resize(V.size());
    form_rows(V, HV, rows_done_, 0);
    rows_done_ = V.size();
    return G_;
  }

  // The rows of the vectors appended since the last update, given their
  // entries against the m_old earlier vectors, HVt[i·b + j] = ⟨V_i|HV_{m_old+j}⟩
  // (formed without reading HV_i, see davidson_block.hpp): only the block
  // among the new vectors is formed from the long vectors,
  //   G[i][j] = HVt[i][j], G[j][i] = conj(HVt[i][j]) for i < m_old ≤ j,
  //   G[j][l] = ⟨V_j|HV_l⟩ for m_old ≤ l ≤ j.
  // Valid only while every earlier row is current (rows() == m_old).
  template <class Real>
  const Matrix& update_from(const std::vector<std::complex<double>>& HVt, const Space<Real>& V, const Space<Real>& HV) {
    const std::size_t m = V.size(), first = rows_done_, b = m - first;
    resize(m);
    for (std::size_t i = 0; i < first; ++i)
      for (std::size_t j = first; j < m; ++j) {
        const std::complex<double> z = HVt[i * b + (j - first)];
        G_[i][j] = z;
        G_[j][i] = std::conj(z);
      }
    form_rows(V, HV, first, first);
    rows_done_ = m;
    return G_;
  }

  // The matrix as last updated, and how many of its rows are current.
  const Matrix& matrix() const { return G_; }
  std::size_t rows() const { return rows_done_; }

  // The space was rotated, V ← V·Q, HV ← HV·Q (Q: columns q_a, orthonormal):
  //   G ← Qᴴ·G·Q,   G[a][c] = Σ_ij conj(q_a[i])·G[i][j]·q_c[j],
  // from the small matrices alone (every row must be current).
  void rotate(const std::vector<std::vector<std::complex<double>>>& Q) {
    const std::size_t m = G_.size(), r = Q.size();
    Matrix GQ(m, std::vector<std::complex<double>>(r));  // (G·Q)[i][c]
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t c = 0; c < r; ++c) {
        std::complex<double> sum = 0;
        for (std::size_t j = 0; j < m; ++j) sum += G_[i][j] * Q[c][j];
        GQ[i][c] = sum;
      }
    Matrix rotated(r, std::vector<std::complex<double>>(r));
    for (std::size_t a = 0; a < r; ++a)
      for (std::size_t c = a; c < r; ++c) {
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < m; ++i) sum += std::conj(Q[a][i]) * GQ[i][c];
        rotated[a][c] = sum;
        rotated[c][a] = std::conj(sum);  // Hermitian by construction
      }
    for (std::size_t a = 0; a < r; ++a) rotated[a][a] = rotated[a][a].real();
    G_ = std::move(rotated);
    rows_done_ = r;
  }

 private:
  void resize(std::size_t m) {
    G_.resize(m);
    for (auto& g : G_) g.resize(m);
  }

  // G[j][i] = ⟨V_j|HV_i⟩ and G[i][j] = conj(G[j][i]) for first ≤ j < m and
  // from ≤ i ≤ j, in one blocked pass over V[first, m) and HV[from, m).
  template <class Real>
  void form_rows(const Space<Real>& V, const Space<Real>& HV, std::size_t first, std::size_t from) {
    const std::size_t m = V.size(), width = m - from;
    if (first >= m) return;
    block_.assign((m - first) * width, std::complex<double>());
    block_inner_products<Real>(data_of(V, first, m), data_of(HV, from, m), V[0].extent(0), block_.data(), width);
    for (std::size_t j = first; j < m; ++j)
      for (std::size_t i = from; i <= j; ++i) {
        const std::complex<double> z = block_[(j - first) * width + (i - from)];  // ⟨V_j|HV_i⟩
        G_[j][i] = z;
        if (i != j) G_[i][j] = std::conj(z);
      }
  }

  Matrix G_;
  std::size_t rows_done_ = 0;
  std::vector<std::complex<double>> block_;
};

}  // namespace vantrel::detail::davidson
