// Eigen-decomposition of the real symmetric tridiagonal matrix
//   T[i][i] = alphas[i],  T[i][i+1] = T[i+1][i] = betas[i]   (0 ≤ i < n)
// by implicit QR iteration with Wilkinson shifts:
//   T = Z·diag(λ)·Zᵀ,  Z orthogonal, its columns the eigenvectors.
// Each sweep works on the bottom-most unreduced block l … m and applies the
// symmetric plane reflections P = [[c, s], [s, −c]] (P = Pᵀ = P⁻¹) on rows and
// columns i, i+1, so T ← P·T·P and Z ← Z·P. The d/e recurrence never reads Z,
// so the eigenvalues alone come out bitwise the same without accumulating it.
// Written once over Real and exposed in vantrel::fp32::linalg / fp64::linalg.
#pragma once

#include "linalg/ascending_order.hpp"
#include "linalg/block_loop.hpp"
#include "base/instruction_set.hpp"
#include "base/interrupt.hpp"
#include "base/tolerances.hpp"

#include <Kokkos_Core.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace vantrel::detail::linalg {

template <class Real>
using RealVector = std::vector<Real>;
template <class Real>
using RealMatrix = std::vector<std::vector<Real>>;

template <class Real>
struct TridiagAllEigensystemT {
  RealVector<Real> eigenvalues;   // ascending
  RealMatrix<Real> eigenvectors;  // eigenvectors[k][i]: component i of the k-th unit eigenvector
};

template <class Real>
struct TridiagGroundStateT {
  Real eigenvalue = Real(0);     // lowest eigenvalue, 0 when n ≤ 0
  RealVector<Real> eigenvector;  // its unit eigenvector, empty when n ≤ 0
};

// Diagonal d and off-diagonal e (e[n−1] = 0) of T, read from the coefficient
// lists: betas[i] is used for i < min(n−1, betas.size()), missing ones are 0.
template <class Real>
struct TridiagBands {
  RealVector<Real> d;
  RealVector<Real> e;

  TridiagBands(const RealVector<Real>& alphas, const RealVector<Real>& betas, int n)
      : d(alphas.begin(), alphas.begin() + n), e(static_cast<std::size_t>(n), Real(0)) {
    const std::size_t used_betas = std::min(static_cast<std::size_t>(n - 1), betas.size());
    std::copy(betas.begin(), betas.begin() + used_betas, e.begin());
  }
};

inline constexpr std::int64_t kQrWorkPerInterruptCheck = std::int64_t(1) << 24;

// Sweep cap: max(1000, 100·n); reaching it ends the iteration as if converged.
inline int tridiag_sweep_cap(int n) { return std::max(1000, 100 * n); }

// Runs the shifted QR iteration on (d, e) of order n ≥ 2 until every
// off-diagonal entry has deflated or the sweep cap is reached. Every plane
// reflection P acting on columns i, i+1 is handed to reflect(i, c, s), which
// lets a caller accumulate Z ← Z·P; it cannot influence d and e. A large
// order takes seconds (O(n³) with the vectors), so a sweep checks for an
// interrupt (base/interrupt.hpp) once the work since the last check, counted
// as (block length)·n per sweep, reaches kQrWorkPerInterruptCheck: milliseconds
// apart, and never for the small matrices of a convergence test.
template <class Real, class ReflectionSink>
void tridiag_qr_iterate(RealVector<Real>& d, RealVector<Real>& e, int n, ReflectionSink&& reflect) {
  // 4ε: relative deflation threshold (2^-21 in float, 2^-50 in double).
  const Real deflation_tol = four_eps<Real>();
  const int cap = tridiag_sweep_cap(n);

  std::int64_t work_since_check = 0;
  for (int sweep = 0;;) {
    // Deflation: |e[i]| ≤ 4ε·(|d[i]| + |d[i+1]|) ⇒ e[i] ← 0 (a NaN never deflates).
    for (int i = 0; i + 1 < n; ++i) {
      if (std::abs(e[i]) <= deflation_tol * (std::abs(d[i]) + std::abs(d[i + 1]))) e[i] = Real(0);
    }

    // Bottom of the last unreduced block: m = i + 1 for the last e[i] ≠ 0.
    int m = 0;
    for (int i = n - 2; i >= 0; --i) {
      if (e[i] != Real(0)) {
        m = i + 1;
        break;
      }
    }
    if (m == 0) return;  // T is diagonal

    // Top of the block: e[l], …, e[m−1] all non-zero.
    int l = m - 1;
    while (l > 0 && e[l - 1] != Real(0)) --l;

    work_since_check += std::int64_t(m - l + 1) * n;
    if (work_since_check >= kQrWorkPerInterruptCheck) {
      work_since_check = 0;
      check_interrupt();  // a pending Ctrl-C stops the iteration here
    }

    // Wilkinson shift: the eigenvalue of the trailing 2×2 block nearer to d[m],
    //   δ = (d[m−1] − d[m])/2,  ρ = √(δ² + e[m−1]²),  μ = d[m] − e[m−1]²/(δ ± ρ).
    const Real delta = (d[m - 1] - d[m]) * Real(0.5);
    const Real rho = std::sqrt(delta * delta + e[m - 1] * e[m - 1]);
    const Real mu = delta > Real(0) ? d[m] - e[m - 1] * e[m - 1] / (delta + rho)
                                    : d[m] - e[m - 1] * e[m - 1] / (delta - rho);

    // Implicit QR sweep: the first reflection sends (d[l] − μ, e[l]) to (h, 0);
    // the following ones chase the bulge z at (i−1, i+1) down to the block end.
    Real x = d[l] - mu;
    Real z = e[l];
    for (int i = l; i < m; ++i) {
      // (c, s) = (x, z)/h, h = hypot(x, z); h replaces the bulge row's off-diagonal.
      const Real h = std::hypot(x, z);
      if (i > l) e[i - 1] = h;
      const Real c = x / h;
      const Real s = z / h;

      // [[d_i, e_i], [e_i, d_i1]] ← P·[[d_i, e_i], [e_i, d_i1]]·P with the old entries.
      const Real di = d[i];
      const Real ei = e[i];
      const Real di1 = d[i + 1];
      d[i] = (di * c + ei * s) * c + (di1 * s + ei * c) * s;
      const Real u = di * s - ei * c;
      const Real w = ei * s - di1 * c;
      e[i] = c * u + s * w;
      d[i + 1] = s * u - c * w;

      reflect(i, c, s);

      // Next bulge: z = s·e[i+1] enters at (i, i+2); e[i+1] ← −c·e[i+1].
      if (i < m - 1) {
        x = e[i];
        z = s * e[i + 1];
        e[i + 1] = -c * e[i + 1];
      }
    }

    if (++sweep == cap) return;  // cap reached: keep the current approximations
  }
}

// One plane reflection of the eigenvector accumulation, P on columns i, i+1.
template <class Real>
struct PlaneReflection {
  int i;
  Real c, s;
};

// A block of kRowBlock rows of Z through the reflections in order:
// (a, b) ← (c·a + s·b, s·a − c·b) on columns i, i+1. The block is stored by
// columns, column c's rows at block + c·kRowBlock, so a sweep streams through
// it in address order.
// A QR sweep hands over reflections on i, i+1, i+2, …: column i+1 leaves one
// reflection as b' = s·a − c·b and enters the next as its a. That column is
// followed along such a run in registers, so each reflection loads one column
// and stores one, instead of two each. The carried column makes each
// reflection wait for the previous one, so a block is eight independent
// registers of 64 bytes, which keeps the multipliers busy. The registers are
// GCC vector extensions: every lane is the scalar IEEE operation, in the same
// order per entry (no fused multiply-add); the body is compiled a second time
// for AVX-512, which takes a register per instruction.
using Float64Bytes = float __attribute__((vector_size(64)));
using Double64Bytes = double __attribute__((vector_size(64)));
template <class Real>
using Lanes64 = std::conditional_t<sizeof(Real) == 4, Float64Bytes, Double64Bytes>;
inline constexpr int kRegistersPerBlock = 8;
template <class Real>
inline constexpr int kRowBlock = kRegistersPerBlock * int(64 / sizeof(Real));  // 64 doubles, 128 floats

template <class Real>
[[gnu::always_inline]] inline void reflect_block_body(const PlaneReflection<Real>* list, std::size_t count,
                                                      Real* block) {
  using Lanes = Lanes64<Real>;
  constexpr int L = kRegistersPerBlock, N = int(64 / sizeof(Real)), B = kRowBlock<Real>;
  Lanes carried[L];  // column i of the current run, as updated so far
  for (std::size_t k = 0; k < count;) {
    int i = list[k].i;
    for (int l = 0; l < L; ++l) __builtin_memcpy(&carried[l], block + i * B + l * N, sizeof(Lanes));
    for (;;) {
      Real* const zi = block + i * B;
      const Real* const zi1 = zi + B;
      const Real c = list[k].c, s = list[k].s;
      for (int l = 0; l < L; ++l) {  // (a, b) ← (c·a + s·b, s·a − c·b)
        const Lanes a = carried[l];
        Lanes b;
        __builtin_memcpy(&b, zi1 + l * N, sizeof(Lanes));
        const Lanes a_new = c * a + s * b;
        __builtin_memcpy(zi + l * N, &a_new, sizeof(Lanes));
        carried[l] = s * a - c * b;
      }
      ++k;
      if (k == count || list[k].i != i + 1) break;
      ++i;
    }
    for (int l = 0; l < L; ++l) __builtin_memcpy(block + (i + 1) * B + l * N, &carried[l], sizeof(Lanes));
  }
}

template <class Real>
void reflect_block(const PlaneReflection<Real>* list, std::size_t count, Real* block) {
  reflect_block_body(list, count, block);
}

#if defined(__x86_64__)
template <class Real>
__attribute__((target("avx512f"))) void reflect_block_avx512(const PlaneReflection<Real>* list, std::size_t count,
                                                             Real* block) {
  reflect_block_body(list, count, block);
}
#endif

template <class Real>
using ReflectBlock = void (*)(const PlaneReflection<Real>*, std::size_t, Real*);

// The AVX-512 body when that is the library's instruction set, else the baseline one.
template <class Real>
ReflectBlock<Real> reflect_block_for_this_processor() {
#if defined(__x86_64__)
  if (instruction_set() == InstructionSet::Avx512) return &reflect_block_avx512<Real>;
#endif
  return &reflect_block<Real>;
}

template <class Real>
TridiagAllEigensystemT<Real> tridiag_eigensystem_full(const RealVector<Real>& alphas, const RealVector<Real>& betas,
                                                       int n) {
  TridiagAllEigensystemT<Real> result;
  if (n <= 0) return result;
  if (n == 1) {
    result.eigenvalues = {alphas[0]};
    result.eigenvectors = {{Real(1)}};
    return result;
  }

  TridiagBands<Real> t(alphas, betas, n);
  // Z by blocks of rows, each block by columns: Z[r][c] sits at
  // Zb[(b·n + c)·B + r − b·B], b = r / B. It starts as the identity; the
  // rows past n that fill the last block are never read back.
  constexpr int B = kRowBlock<Real>;
  const std::size_t n_blocks = (static_cast<std::size_t>(n) + B - 1) / B;
  std::vector<Real> Zb(n_blocks * std::size_t(n) * B, Real(0));
  auto entry = [&](int r, int c) -> Real& { return Zb[(std::size_t(r / B) * n + c) * B + r % B]; };
  for (int r = 0; r < n; ++r) entry(r, r) = Real(1);

  // Z ← Z·P on columns i, i+1 of every row: (a, b) ← (c·a + s·b, s·a − c·b).
  // Each row of Z sees only its own entries, so the reflections are collected
  // and applied in batches, block of rows by block of rows: every entry
  // undergoes the same updates in the same order, while a block's part of Z
  // stays in cache across the batch instead of Z being streamed once per
  // reflection. Row blocks are independent and run on the thread pool.
  using Reflection = PlaneReflection<Real>;
  constexpr std::size_t kBatch = 8192;
  const ReflectBlock<Real> reflect = reflect_block_for_this_processor<Real>();
  std::vector<Reflection> pending;
  pending.reserve(kBatch);
  auto apply_pending = [&] {
    const Reflection* const list = pending.data();
    const std::size_t count = pending.size();
    Real* const blocks = Zb.data();
    const std::size_t block_size = std::size_t(n) * B;
    auto reflect_rows_of_block = [=](std::size_t b) { reflect(list, count, blocks + b * block_size); };
    for_each_block("vantrel::tridiag_vectors", n_blocks, count * static_cast<std::size_t>(n), kParallelBatchWork,
                   reflect_rows_of_block);
    pending.clear();
  };
  auto accumulate_reflection = [&](int i, Real c, Real s) {
    pending.push_back({i, c, s});
    if (pending.size() == kBatch) apply_pending();
  };
  tridiag_qr_iterate(t.d, t.e, n, accumulate_reflection);
  apply_pending();

  // λ_k = d[idx[k]] ascending, v_k = column idx[k] of Z.
  const std::vector<std::int32_t> idx = ascending_order(t.d);
  result.eigenvalues.reserve(n);
  result.eigenvectors.reserve(n);
  for (int k = 0; k < n; ++k) {
    result.eigenvalues.push_back(t.d[idx[k]]);
    RealVector<Real> v(n);
    for (int r = 0; r < n; ++r) v[r] = entry(r, idx[k]);
    result.eigenvectors.push_back(std::move(v));
  }
  return result;
}

template <class Real>
TridiagGroundStateT<Real> tridiag_ground_state_full(const RealVector<Real>& alphas, const RealVector<Real>& betas,
                                                     int n) {
  TridiagAllEigensystemT<Real> all = tridiag_eigensystem_full(alphas, betas, n);
  TridiagGroundStateT<Real> ground;
  if (all.eigenvalues.empty()) return ground;
  ground.eigenvalue = all.eigenvalues[0];
  ground.eigenvector = all.eigenvectors[0];
  return ground;
}

// λ_min of T alone, O(n) per sweep: bitwise tridiag_eigensystem_full(...).eigenvalues[0]
// (the same d/e iteration and the same ordering rule), 0 when n ≤ 0.
template <class Real>
Real tridiag_lowest_eigenvalue(const RealVector<Real>& alphas, const RealVector<Real>& betas, int n) {
  if (n <= 0) return Real(0);
  if (n == 1) return alphas[0];
  TridiagBands<Real> t(alphas, betas, n);
  auto skip_eigenvectors = [](int, Real, Real) {};
  tridiag_qr_iterate(t.d, t.e, n, skip_eigenvectors);
  return t.d[ascending_order(t.d)[0]];
}

// λ_k ascending and z_k = Z[r][k], component r of each unit eigenvector,
// O(n) per sweep: row r of Z ← Z·P alone, (a, b) ← (c·a + s·b, s·a − c·b) per
// reflection as in tridiag_eigensystem_full, whose eigenvalues and row r
// these are bitwise. Row n−1 gives the Ritz residuals of a Lanczos run,
// ‖H y_k − λ_k y_k‖ = |β_n·Z[n−1][k]|. Empty lists when n ≤ 0.
template <class Real>
struct TridiagEigenvectorRowT {
  RealVector<Real> eigenvalues;
  RealVector<Real> components;  // Z[r][k], k ascending with the eigenvalues
};

template <class Real>
TridiagEigenvectorRowT<Real> tridiag_eigenvector_row(const RealVector<Real>& alphas, const RealVector<Real>& betas,
                                                     int n, int r) {
  TridiagEigenvectorRowT<Real> result;
  if (n <= 0) return result;
  if (n == 1) return {{alphas[0]}, {Real(1)}};
  TridiagBands<Real> t(alphas, betas, n);
  RealVector<Real> row(n, Real(0));  // row r of Z, starting as that of the identity
  row[r] = Real(1);
  auto reflect_row = [&row](int i, Real c, Real s) {
    const Real a = row[i], b = row[i + 1];
    row[i] = c * a + s * b;
    row[i + 1] = s * a - c * b;
  };
  tridiag_qr_iterate(t.d, t.e, n, reflect_row);
  for (const std::int32_t k : ascending_order(t.d)) {  // λ_k = d[idx[k]], z_k = row[idx[k]]
    result.eigenvalues.push_back(t.d[k]);
    result.components.push_back(row[k]);
  }
  return result;
}

}  // namespace vantrel::detail::linalg

namespace vantrel::fp32::linalg {
using TridiagAllEigensystem = ::vantrel::detail::linalg::TridiagAllEigensystemT<float>;
using TridiagGroundState = ::vantrel::detail::linalg::TridiagGroundStateT<float>;
using ::vantrel::detail::linalg::tridiag_eigensystem_full;
using ::vantrel::detail::linalg::tridiag_ground_state_full;
using ::vantrel::detail::linalg::tridiag_lowest_eigenvalue;
}  // namespace vantrel::fp32::linalg

namespace vantrel::fp64::linalg {
using TridiagAllEigensystem = ::vantrel::detail::linalg::TridiagAllEigensystemT<double>;
using TridiagGroundState = ::vantrel::detail::linalg::TridiagGroundStateT<double>;
using ::vantrel::detail::linalg::tridiag_eigensystem_full;
using ::vantrel::detail::linalg::tridiag_ground_state_full;
using ::vantrel::detail::linalg::tridiag_lowest_eigenvalue;
}  // namespace vantrel::fp64::linalg
