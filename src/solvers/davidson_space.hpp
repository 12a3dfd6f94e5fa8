// The Davidson search space and the linear algebra done on it.
//
//   V = {v_1 … v_m} orthonormal, HV = {H v_1 … H v_m} kept in step with it;
//   Gram–Schmidt:      t ← t − Σ_b b·⟨b|t⟩ over b ∈ V in order (modified);
//   projected matrix:  G[j][i] = ⟨v_j|H v_i⟩, Hermitian, m×m.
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
#include "linalg/fused_kernels.hpp"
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

// The start of the passes of several corrections over the same m basis
// vectors at once: each t_p undergoes exactly the updates and dots of its own
// pass (each basis vector is read once for all of them); the update by
// basis[m − 1] is left due, with its coefficient returned in gammas[p].
template <class Real>
void gram_schmidt_start(const Space<Real>& basis, std::size_t m, Space<Real>& ts, std::vector<Scalar<Real>>& gammas) {
  const std::vector<View<Real>*> tp = outputs(ts);
  kernels::multi_dot(basis[0], inputs(ts), gammas);  // γ_p = ⟨b_0|t_p⟩
  std::vector<Scalar<Real>> minus(ts.size());
  for (std::size_t i = 1; i < m; ++i) {  // t_p −= b_{i−1}γ_p, γ_p = ⟨b_i|t_p⟩
    for (std::size_t p = 0; p < ts.size(); ++p) minus[p] = -gammas[p];
    kernels::axpy_multi_dot(minus, basis[i - 1], tp, basis[i], gammas);
  }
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

// Projected matrix G[j][i] = ⟨V_j|H V_i⟩ (lower triangle by dot, upper by
// conjugation). V and HV only grow between restarts, so the rows of the
// vectors added since the last update are all that is new; the old entries
// are the same dots of the same vectors. A restart replaces every vector,
// after which all rows are formed again.
template <class Real>
class ProjectedMatrix {
 public:
  using Matrix = std::vector<std::vector<std::complex<Real>>>;

  // G of V and HV as they stand: rows j ≥ rows_done_, G[j][0…j] = multi_dot(V_j; HV_0 … HV_j).
  const Matrix& update(const Space<Real>& V, const Space<Real>& HV) {
    const std::size_t m = V.size();
    G_.resize(m);
    for (auto& g : G_) g.resize(m);
    for (std::size_t j = rows_done_; j < m; ++j) add_row(V, HV, j);
    rows_done_ = m;
    return G_;
  }

  // The space was replaced: no entry of G is valid any more.
  void invalidate() { rows_done_ = 0; }

 private:
  void add_row(const Space<Real>& V, const Space<Real>& HV, std::size_t j) {
    std::vector<const View<Real>*> images;  // HV_0 … HV_j
    for (std::size_t i = 0; i <= j; ++i) images.push_back(&HV[i]);
    kernels::multi_dot(V[j], images, row_);
    for (std::size_t i = 0; i <= j; ++i) {
      const std::complex<Real> z = row_[i];
      G_[j][i] = z;
      if (i != j) G_[i][j] = std::conj(z);
    }
  }

  Matrix G_;
  std::size_t rows_done_ = 0;
  std::vector<Scalar<Real>> row_;
};

}  // namespace vantrel::detail::davidson
