// Definition of the Davidson solver; included only by the files that
// instantiate it (one per precision) and by the tests and the benchmark of
// its preconditioner.
//
// One run:
//   V ← k unit vectors e_j at the k smallest Re D[j] (D = diagonal of H) and
//       up to two random vectors w ⟂ them;  HV = H·V
//   b = k + 1 pairs are carried when there is a w (pair k: the guard)
//   repeat (step c = 0 … 99):
//     G[j][i] = ⟨V_j|H V_i⟩,  G s_p = θ_p s_p  (dense Hermitian Jacobi)
//     r_p = Σ_i s_p[i]·(HV_i − θ_p V_i)            for p < b
//     t_p[i] = r_p[i] / d_i,  d_i = D[i] − θ_p with |d_i| ≥ f·ρ, f = 100ε
//              if ‖r_p‖ > tol·ρ (p < k), ‖r_k‖ > max(tol, √tol)·ρ (guard),
//              ρ = ρ(max |θ|) the energy unit of recurrence_scale.hpp
//     stop when every wanted ‖r_p‖ ≤ tol and the guard is within its bound
//          or adds no direction to V; or when c = 99
//     if |V| + |T| > M:  V ← {V·s_p}, HV ← {HV·s_p}  (p < b)
//     t_p ← t_p − Σ_b b⟨b|t_p⟩ (modified Gram–Schmidt, repeated once when it
//           removed most of t_p);  V ← V ∪ {t_p/‖t_p‖} if ‖t_p‖ > f
//   eigenvectors = V·s_p of the last step (not renormalised)
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "linalg/ascending_order.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/davidson.hpp"
#include "solvers/hermitian_jacobi.hpp"
#include "solvers/interrupt.hpp"
#include "solvers/recurrence_scale.hpp"

namespace vantrel::detail::davidson {

inline constexpr std::uint32_t kSeed = 1234;       // random start vectors, fixed for every call
inline constexpr std::int32_t kRandomStartVectors = 2;  // beside the k unit vectors
inline constexpr std::int32_t kMaxSteps = 100;     // Rayleigh–Ritz steps per run
// "Twice is enough": a second Gram–Schmidt pass is run when the first left
// less than this fraction of the norm, i.e. when cancellation has made the
// result unreliable as an orthogonal direction.
inline constexpr double kReorthogonaliseBelow = 0.7;

// f = 100ε: floor for vanishing norms and preconditioner denominators.
template <class Real>
constexpr Real norm_floor() {
  return Real(100) * std::numeric_limits<Real>::epsilon();
}

// ‖v‖ = sqrt(Re⟨v|v⟩)
template <class Real>
Real norm(const VectorViewT<Real>& v) {
  return std::sqrt(kernels::dot(v, v).real());
}

// One modified Gram–Schmidt pass, then ‖t‖: for each b in order,
// t ← t − b·⟨b|t⟩ with ⟨b|t⟩ taken on t as already reduced by the vectors
// before b. Each update is fused with the next dot (and the last with the
// norm's dot), so t is read once per basis vector; the values are those of
// the plain dot/axpy sequence.
template <class Real>
Real gram_schmidt_norm(const std::vector<VectorViewT<Real>>& basis, VectorViewT<Real>& t) {
  if (basis.empty()) return norm(t);
  Kokkos::complex<Real> gamma = kernels::dot(basis[0], t);  // ⟨b_0|t⟩
  for (std::size_t i = 1; i < basis.size(); ++i)
    gamma = kernels::axpy_dot(-gamma, basis[i - 1], t, basis[i]);  // t −= b_{i−1}γ, γ = ⟨b_i|t⟩
  return std::sqrt(kernels::axpy_dot(-gamma, basis.back(), t, t).real());  // t −= b_last γ, ‖t‖
}

// The start of the passes of several corrections over the same m basis
// vectors at once: each t_p undergoes exactly the updates and dots of its own
// pass (each basis vector is read once for all of them); the update by
// basis[m − 1] is left due, with its coefficient returned in gammas[p].
template <class Real>
void gram_schmidt_start(const std::vector<VectorViewT<Real>>& basis, std::size_t m, std::vector<VectorViewT<Real>>& ts,
                        std::vector<Kokkos::complex<Real>>& gammas) {
  std::vector<VectorViewT<Real>*> tp;
  std::vector<const VectorViewT<Real>*> tc;
  for (auto& t : ts) {
    tp.push_back(&t);
    tc.push_back(&t);
  }
  kernels::multi_dot(basis[0], tc, gammas);  // γ_p = ⟨b_0|t_p⟩
  std::vector<Kokkos::complex<Real>> minus(ts.size());
  for (std::size_t i = 1; i < m; ++i) {  // t_p −= b_{i−1}γ_p, γ_p = ⟨b_i|t_p⟩
    for (std::size_t p = 0; p < ts.size(); ++p) minus[p] = -gammas[p];
    kernels::axpy_multi_dot(minus, basis[i - 1], tp, basis[i], gammas);
  }
}

// Search vectors are taken from and returned to one pool, so a run allocates
// its vectors while the space first grows and reuses them from then on.
template <class Real>
class VectorPool {
 public:
  explicit VectorPool(std::size_t dim) : dim_(dim) {}
  VectorViewT<Real> take(const char* label) {
    if (free_.empty()) return VectorViewT<Real>(label, dim_);
    VectorViewT<Real> v = std::move(free_.back());
    free_.pop_back();
    return v;
  }
  void give(VectorViewT<Real>&& v) { free_.push_back(std::move(v)); }
  void give_all(std::vector<VectorViewT<Real>>& vs) {
    for (auto& v : vs) give(std::move(v));
    vs.clear();
  }

 private:
  std::size_t dim_;
  std::vector<VectorViewT<Real>> free_;
};

// Uniform u ∈ [0, 1) from std::generate_canonical with Real's full mantissa:
// one 32-bit output for float (u = x·2^-32), two for double
// (u = (x1 + x2·2^32)·2^-64); a u that rounds to 1 becomes the largest Real below 1.
template <class Real>
Real uniform_draw(std::mt19937& engine) {
  return std::generate_canonical<Real, std::numeric_limits<Real>::digits>(engine);
}

// v[j] = (2·u2 − 1) + i·(2·u1 − 1), j = 0 … dim−1 in order, u1 drawn before u2.
template <class Real>
void fill_random(std::mt19937& engine, VectorViewT<Real>& v) {
  auto host = Kokkos::create_mirror_view(v);
  for (std::size_t j = 0; j < host.extent(0); ++j) {
    const Real u1 = uniform_draw<Real>(engine);
    const Real u2 = uniform_draw<Real>(engine);
    host(j) = Kokkos::complex<Real>(Real(2) * u2 - Real(1), Real(2) * u1 - Real(1));
  }
  Kokkos::deep_copy(v, host);
}

// Residual bound of the guard pair: √tol (tol itself when that is larger, or
// when tol ≤ 0). The guard has to show that the random content of the space
// has been followed to an eigenvector, not to pin it down to tol: with ρ ≤ √tol
// its Ritz value is already within about tol of an eigenvalue.
template <class Real>
Real guard_tolerance(Real tol) {
  return tol > Real(0) ? std::max(tol, std::sqrt(tol)) : tol;
}

// Diagonal preconditioner:
//   t[i] = r[i] / d,   d = D[i] − θ  (complex: (Re D[i] − θ) + i·Im D[i]),
// with d replaced by ±f (the sign of Re d, + for 0) when |d| < f, so that a
// diagonal entry at or near θ cannot produce an unbounded correction.
template <class Real>
void precondition(const VectorViewT<Real>& diag, Real theta, Real f, const VectorViewT<Real>& t,
                  const VectorViewT<Real>& r) {
  using C = Kokkos::complex<Real>;
  Kokkos::OpenMP space;
  Kokkos::parallel_for(
      "davidson_precond", Kokkos::RangePolicy<Kokkos::OpenMP, Kokkos::IndexType<Index>>(space, 0, diag.extent(0)),
      [diag, theta, f, t, r](Index i) {
        C d = diag(i) - theta;                          // d = D[i] − θ
        const Real modulus = std::hypot(d.real(), d.imag());  // |d|
        if (modulus < f) d = C(d.real() < Real(0) ? -f : f, Real(0));
        t(i) = r(i) / d;                                // Kokkos complex division
      });
}

}  // namespace vantrel::detail::davidson

namespace vantrel::detail {

template <class Real, class ExecSpace>
DavidsonResultT<Real> davidson_lowest(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, int n_eig, int max_subspace,
                                      Real tol) {
  using C = Kokkos::complex<Real>;
  using View = VectorViewT<Real>;
  using Space = std::vector<View>;
  using Coefficients = std::vector<std::vector<C>>;
  namespace dv = davidson;
  const Real f = dv::norm_floor<Real>();
  const Real guard_tol = dv::guard_tolerance(tol);

  DavidsonResultT<Real> result;
  const std::size_t dim = H.dimension();
  if (dim == 0) return result;
  // ρ > tol is false for a NaN tol, which would mark every pair converged.
  if (std::isnan(tol)) throw std::invalid_argument("davidson_lowest: tol must not be NaN");

  // k = min(n_eig, dim) (k ≤ 0 wants nothing).
  const std::int32_t k = std::min<std::int32_t>(n_eig, static_cast<std::int32_t>(dim));

  // Diagonal D and its host mirror (the same array in host memory).
  const View diag = H.diagonal();
  auto diag_host = Kokkos::create_mirror_view(diag);
  Kokkos::deep_copy(diag_host, diag);

  std::mt19937 engine(dv::kSeed);

  // Start order: indices by ascending Re D (std::sort, no secondary key).
  std::vector<Real> diag_real(dim);
  for (std::size_t i = 0; i < dim; ++i) diag_real[i] = diag_host(i).real();
  const std::vector<std::int32_t> order = linalg::ascending_order(diag_real);
  diag_real = {};

  dv::VectorPool<Real> pool(dim);
  Space V, HV;
  auto append_search_vector = [&](View v) {  // V ← V ∪ {v}, HV ← HV ∪ {H·v}
    View hv = pool.take("hv");
    H.apply(v, hv);
    V.push_back(std::move(v));
    HV.push_back(std::move(hv));
  };
  auto pointers = [](const Space& vs) {
    std::vector<const View*> p;
    for (const View& v : vs) p.push_back(&v);
    return p;
  };
  // Rows p < count of the Ritz coefficients s_p[i] as kernel scalars.
  auto ritz_rows = [&](const auto& ritz, std::int32_t count) {
    Coefficients rows(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t p = 0; p < count; ++p) rows[p].assign(ritz.eigenvectors[p].begin(), ritz.eigenvectors[p].end());
    return rows;
  };

  // Start vectors v_i = e_order[i], orthonormalised against the earlier ones
  // (a random vector if nothing is left).
  for (std::int32_t i = 0; i < k; ++i) {
    View v = pool.take("v");
    kernels::zero_fill(v);
    v(static_cast<std::size_t>(order[i])) = C(1, 0);
    Real n = dv::gram_schmidt_norm(V, v);
    if (n < f) {
      dv::fill_random(engine, v);
      n = dv::gram_schmidt_norm(V, v);
    }
    kernels::scal(C(Real(1) / n, Real(0)), v);  // v ← v / ‖v‖
    append_search_vector(std::move(v));
  }

  // Random start vectors: w_1, w_2 ⟂ {e_order[i]} complete the start block.
  // Unit vectors lie in the symmetry sectors of their basis states, and H and
  // the diagonal preconditioner keep every vector in the sectors it already
  // touches, so without random vectors the lowest states of a sector that
  // none of the k states lies in (or members of a degenerate level that the
  // unit vectors' symmetric combinations miss) could never enter the space;
  // each w overlaps every sector, and two of them reach two more members of a
  // degenerate level than the unit vectors do.
  // Ritz pair k, the lowest unwanted one, is carried as a guard pair: kept at
  // restarts and expanded like a wanted pair, so that the random content is
  // followed to the lowest states it holds. A unit vector can be an exact
  // eigenvector of a higher level, converged at once; the run therefore ends
  // only when the guard has settled too (ρ_k ≤ guard_tolerance(tol)) or its
  // correction adds no direction to the space, and any lower state the guard
  // uncovers becomes a wanted pair.
  // Gram–Schmidt against unit vectors only zeroes w at their indices, so for a
  // diagonal H the block stays exact: ⟨e_j|H w⟩ = D_j·w_j = 0, G is block
  // diagonal, the k lowest pairs are the D_j and e_j themselves, and the
  // guard's correction, its own Ritz vector, adds no direction.
  if (k > 0) {
    for (std::int32_t g = 0; g < dv::kRandomStartVectors && V.size() < dim; ++g) {
      View w = pool.take("v");
      dv::fill_random(engine, w);
      const Real n = dv::gram_schmidt_norm(V, w);
      if (!(n > f)) {
        pool.give(std::move(w));
        break;
      }
      kernels::scal(C(Real(1) / n, Real(0)), w);  // w ← w / ‖w‖
      append_search_vector(std::move(w));
    }
  }
  const bool guarded = V.size() > static_cast<std::size_t>(std::max(k, 0));
  const std::int32_t b = guarded ? k + 1 : std::max(k, 0);  // pairs carried: the k wanted, and the guard

  // Cap M = max(max_subspace, 2k), one more slot for the guard and at least
  // 2b: a restart keeps b Ritz vectors and a step adds at most b corrections.
  const std::int64_t M =
      guarded ? std::max<std::int64_t>(std::int64_t(max_subspace) + 1, 2 * std::int64_t(b))
              : std::max<std::int64_t>(max_subspace, 2 * std::int64_t(k));

  // Projected matrix G[j][i] = ⟨V_j|H V_i⟩ (lower triangle by dot, upper by
  // conjugation). V and HV only grow between restarts, so the rows of the
  // vectors added since the last step are all that is new; the old entries
  // are the same dots of the same vectors.
  std::vector<std::vector<std::complex<Real>>> G;
  std::size_t rows_done = 0;
  std::vector<C> row;
  Space R;  // residuals r_p, then (in place) corrections t_p

  for (std::int32_t c = 0;; ++c) {
    check_interrupt();  // a pending Ctrl-C stops the run here
    const std::int32_t m = static_cast<std::int32_t>(V.size());
    G.resize(m);
    for (auto& g : G) g.resize(m);
    for (std::size_t j = rows_done; j < V.size(); ++j) {
      std::vector<const View*> images;  // HV_0 … HV_j
      for (std::size_t i = 0; i <= j; ++i) images.push_back(&HV[i]);
      kernels::multi_dot(V[j], images, row);
      for (std::size_t i = 0; i <= j; ++i) {
        const std::complex<Real> z = row[i];
        G[j][i] = z;
        if (i != j) G[i][j] = std::conj(z);
      }
    }
    rows_done = V.size();

    // Rayleigh–Ritz: G s_p = θ_p s_p, θ ascending.
    const auto ritz = hermitian_jacobi_eigensystem(G);
    // tol and the denominator floor on the scale of the projected spectrum,
    // σ = max(|θ_0|, |θ_{m−1}|): ρ(σ) = 1 for energies of order one, and H and
    // c·H take the same steps otherwise (the unit of energy decides nothing).
    // An empty space (k ≤ 0) has no spectrum and no pair to test; its unit is 1.
    const Real unit = ritz.eigenvalues.empty()
                          ? Real(1)
                          : energy_unit(std::max(std::abs(ritz.eigenvalues.front()), std::abs(ritz.eigenvalues.back())));
    const Real tol_here = tol * unit, guard_tol_here = guard_tol * unit, floor_here = f * unit;

    // Residuals r_p = Σ_i s_p[i]·HV_i − θ_p·s_p[i]·V_i for every p < b in one
    // pass over the space, then the corrections of the unconverged pairs.
    bool all_converged = true;  // the k wanted pairs
    bool guard_settled = true;  // pair k, when carried
    Space T;
    {
      Coefficients coeffs(static_cast<std::size_t>(b));
      std::vector<const View*> terms;
      for (std::int32_t i = 0; i < m; ++i) {
        terms.push_back(&HV[i]);
        terms.push_back(&V[i]);
      }
      std::vector<View*> outs;
      for (std::int32_t p = 0; p < b; ++p) {
        const Real theta = ritz.eigenvalues[p];
        for (std::int32_t i = 0; i < m; ++i) {
          const std::complex<Real> s = ritz.eigenvectors[p][i];
          coeffs[p].push_back(C(s));
          coeffs[p].push_back(C(-theta * s.real(), -theta * s.imag()));
        }
        R.push_back(pool.take("r"));
      }
      for (View& r : R) outs.push_back(&r);
      kernels::combine(coeffs, terms, outs);
      for (std::int32_t p = 0; p < b; ++p) {
        const Real rho = dv::norm(R[p]);  // ρ_p = ‖r_p‖
        const bool settled = !(rho > (p < k ? tol_here : guard_tol_here));
        if (p == k) guard_settled = settled;
        if (!settled) {
          dv::precondition(diag, ritz.eigenvalues[p], floor_here, R[p], R[p]);  // t_p, in place of r_p
          T.push_back(std::move(R[p]));
          if (p < k) all_converged = false;
        } else {
          pool.give(std::move(R[p]));
        }
      }
      R.clear();
    }

    // With the wanted pairs converged and the guard not, the guard's
    // correction alone is left (T = {t_k}): the run ends when it has no
    // direction outside V. It is orthogonalised here against the whole space
    // (which contains the space after a restart, so the expansion below only
    // repeats that work on a vector already ⟂ V).
    bool guard_exhausted = false;
    if (all_converged && !guard_settled && c < dv::kMaxSteps - 1) {
      const Real before = dv::norm(T[0]);
      Real n = dv::gram_schmidt_norm(V, T[0]);
      if (n < Real(dv::kReorthogonaliseBelow) * before) n = dv::gram_schmidt_norm(V, T[0]);
      guard_exhausted = !(n > f);
    }

    if (c == dv::kMaxSteps - 1 || (all_converged && (guard_settled || guard_exhausted))) {
      // Finish: θ_p and x_p = Σ_i s_p[i]·V_i of this step.
      result.iterations = c + 1;
      result.converged = all_converged;
      Space E;
      std::vector<View*> outs;
      for (std::int32_t p = 0; p < k; ++p) {
        result.eigenvalues.push_back(ritz.eigenvalues[p]);
        E.push_back(pool.take("ev"));
      }
      for (View& e : E) outs.push_back(&e);
      kernels::combine(ritz_rows(ritz, k), pointers(V), outs);
      for (const View& e : E) result.eigenvectors.push_back(kernels::view_to_vector(e));
      return result;
    }

    // Restart: V ← {x_p}, HV ← {H x_p} = {Σ_i s_p[i]·HV_i}, p < b; H is not applied.
    if (static_cast<std::int64_t>(V.size() + T.size()) > M) {
      Space X, Y;
      std::vector<View*> x_out, y_out;
      for (std::int32_t p = 0; p < b; ++p) {
        X.push_back(pool.take("ritz_v"));
        Y.push_back(pool.take("ritz_hv"));
      }
      for (std::int32_t p = 0; p < b; ++p) {
        x_out.push_back(&X[p]);
        y_out.push_back(&Y[p]);
      }
      const Coefficients s = ritz_rows(ritz, b);
      kernels::combine(s, pointers(V), x_out);
      kernels::combine(s, pointers(HV), y_out);
      pool.give_all(V);
      pool.give_all(HV);
      V = std::move(X);
      HV = std::move(Y);
      rows_done = 0;
    }

    // Expansion: t ⟂ V by modified Gram–Schmidt; keep t/‖t‖ when ‖t‖ > f.
    // A preconditioned correction can be dominated by components along V
    // (a denominator at the floor scales it by up to 1/f); one pass then
    // leaves a large relative error in the orthogonal remainder, so the pass
    // is repeated when it cancelled most of the vector.
    // Every pass runs over the space as it stands when it starts, which for
    // each t begins with the same m0 vectors: those parts of the first passes
    // are done for all corrections together. So are their steps over each
    // vector appended since: as soon as t_s becomes that vector, every later
    // t_p takes its step (t_p −= b_prev·γ_p, γ_p = ⟨b_new|t_p⟩) in one pass,
    // and t_p, at its turn, has only the last update and its norm left. Each
    // t_p sees the updates and dots of its own pass, in its order.
    const std::size_t m0 = V.size();
    std::vector<Real> before(T.size());
    for (std::size_t p = 0; p < T.size(); ++p) before[p] = dv::norm(T[p]);
    std::vector<C> gammas, minus;
    std::vector<View*> later;
    if (m0 > 0) dv::gram_schmidt_start(V, m0, T, gammas);
    for (std::size_t p = 0; p < T.size(); ++p) {
      View& t = T[p];
      Real n = m0 > 0 ? std::sqrt(kernels::axpy_dot(-gammas[p], V.back(), t, t).real())  // t −= b_last γ, ‖t‖
                      : dv::gram_schmidt_norm(V, t);
      if (n < Real(dv::kReorthogonaliseBelow) * before[p]) n = dv::gram_schmidt_norm(V, t);
      if (n > f) {
        kernels::scal(C(Real(1) / n, Real(0)), t);  // t ← t / ‖t‖
        append_search_vector(std::move(t));
        if (m0 > 0 && p + 1 < T.size()) {  // the later corrections' step over the new vector
          later.clear();
          minus.clear();
          for (std::size_t q = p + 1; q < T.size(); ++q) {
            later.push_back(&T[q]);
            minus.push_back(-gammas[q]);
          }
          std::vector<C> next;
          kernels::axpy_multi_dot(minus, V[V.size() - 2], later, V.back(), next);
          std::copy(next.begin(), next.end(), gammas.begin() + (p + 1));
        }
      } else {
        pool.give(std::move(t));
      }
    }
  }
}

}  // namespace vantrel::detail

// Instantiates the solver for one precision and both back-ends.
#define VANTREL_INSTANTIATE_DAVIDSON(R)                                                                  \
  template DavidsonResultT<R> davidson_lowest<R, Kokkos::Serial>(const MatrixFreeHamiltonianT<R, Kokkos::Serial>&, \
                                                                 int, int, R);                          \
  template DavidsonResultT<R> davidson_lowest<R, Kokkos::OpenMP>(const MatrixFreeHamiltonianT<R, Kokkos::OpenMP>&, \
                                                                 int, int, R);
