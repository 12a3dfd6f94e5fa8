// One pass over the search space for everything a Davidson step needs of its
// long vectors before the expansion:
//
//   r_p = Σ_i s_p[i]·HV_i + (−θ_p·s_p[i])·V_i       (residuals, p < b)
//   ρ_p² = ⟨r_p|r_p⟩
//   t_p = precondition(r_p)                          (corrections, in place of r_p)
//   C[i][p] = ⟨V_i|t_p⟩,  E[i][p] = ⟨HV_i|t_p⟩       (projections on V and HV)
//   S[p][q] = ⟨t_p|t_q⟩                              (their Gram matrix)
//
// The space is the bulk of a step's memory traffic: read once here for all
// of these (and for a restart's V·Q and HV·Q when one is due), it is read
// again only by the combination that subtracts V·C from the corrections (E
// gives the new rows of the projected matrix without reading HV again, see
// davidson_block.hpp). Work items are fixed slices of the element range;
// within a slice, runs short enough that the b outputs stay in the
// first-level cache while the register-blocked kernels of
// linalg/strip_kernels.hpp add every term to them, and the terms' runs stay
// in the second-level cache for the products that follow. The slices' sums
// are added in slice order, so the result does not depend on the number of
// threads.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "linalg/block_loop.hpp"
#include "linalg/strip_kernels.hpp"
#include "solvers/davidson_space.hpp"

namespace vantrel::detail::davidson {

// What the pass gives besides the corrections, all in double: ρ_p², and
// C, E with entry [i·b + p].
struct ResidualSums {
  std::vector<double> rho2;
  std::vector<std::complex<double>> C, E;
  std::vector<std::complex<double>> gram;  // ⟨t_p|t_q⟩ at [p·b + q]
};

// t = r / d, d = D − θ, with d replaced by ±f (the sign of Re d, + for 0)
// when |d| < f: the diagonal preconditioner at one element.
// |d| < f is tested as |d|² < f² (f² and every |d|² that matters are far
// from the range's ends), and a real d, the rule for a Hermitian H, divides
// each part by it.
template <class C, class Real>
inline C preconditioned(const C& r, const C& D, Real theta, Real f) {
  Real dr = D.real() - theta, di = D.imag();  // d = D[i] − θ
  if (dr * dr + di * di < f * f) dr = dr < Real(0) ? -f : f, di = Real(0);
  if (di == Real(0)) return C(r.real() / dr, r.imag() / dr);
  return r / C(dr, di);  // Kokkos complex division
}

namespace pass {
inline constexpr std::size_t kSlice = 4096;  // elements per work item (the cut depends on n only)
inline constexpr std::size_t kRun = 256;     // elements per cache-resident run
}  // namespace pass

// A restart taken in the same pass, while the space is in cache:
//   X_j = Σ_i Q_j[i]·V_i,  Y_j = Σ_i Q_j[i]·HV_i   (rows[j][i] = Q_j[i]).
template <class Real>
struct RestartBlock {
  Coefficients<Real> rows;
  Space<Real> X, Y;
};

// T[p] ← t_p for p < rows.size() (each of the extent of the space), from the
// residual rows over the terms (HV_0, V_0, HV_1, V_1, …) and the Ritz values
// θ_p; returns ρ², C and E as above. With a restart block, its X and Y too.
template <class Real>
ResidualSums residual_pass(const Space<Real>& V, const Space<Real>& HV, const Coefficients<Real>& rows,
                           const std::vector<double>& theta, const View<Real>& diag, Real floor, Space<Real>& T,
                           RestartBlock<Real>& restart) {
  using C = Scalar<Real>;
  namespace rp = pass;
  const std::size_t m = V.size(), b = T.size(), n = diag.extent(0), terms = 2 * m;
  ResidualSums out{std::vector<double>(b), std::vector<std::complex<double>>(m * b),
                   std::vector<std::complex<double>>(m * b), std::vector<std::complex<double>>(b * b)};
  if (b == 0) return out;
  std::vector<const Real*> x(terms);  // x[2i] = HV_i, x[2i+1] = V_i, as interleaved reals
  for (std::size_t i = 0; i < m; ++i) {
    x[2 * i] = reinterpret_cast<const Real*>(HV[i].data());
    x[2 * i + 1] = reinterpret_cast<const Real*>(V[i].data());
  }
  std::vector<const Real*> xv(m), xhv(m);  // V_i and HV_i alone, for the restart
  for (std::size_t i = 0; i < m; ++i) xv[i] = x[2 * i + 1], xhv[i] = x[2 * i];
  const std::size_t r = restart.X.size();
  std::vector<Real*> X(r), Y(r);
  std::vector<const Real*> q(r);
  for (std::size_t j = 0; j < r; ++j) {
    X[j] = reinterpret_cast<Real*>(restart.X[j].data());
    Y[j] = reinterpret_cast<Real*>(restart.Y[j].data());
    q[j] = reinterpret_cast<const Real*>(restart.rows[j].data());
  }
  std::vector<Real*> t(b);
  std::vector<const Real*> c(b);
  for (std::size_t p = 0; p < b; ++p) {
    t[p] = reinterpret_cast<Real*>(T[p].data());
    c[p] = reinterpret_cast<const Real*>(rows[p].data());
  }
  const C* d = diag.data();
  // Sums of one slice: ρ² (b, as complex), then ⟨x_j|t_p⟩ at b + j·b + p,
  // then ⟨t_p|t_q⟩ at b + terms·b + p·b + q.
  const std::size_t gram_at = b + terms * b, width = gram_at + b * b;
  const InstructionSet set = instruction_set();  // here, where a refusal can reach the caller

  auto one_slice = [&](std::size_t begin, std::size_t end, C* sums) {
    for (std::size_t lo = begin; lo < end; lo += rp::kRun) {
      const std::size_t hi = std::min(end, lo + rp::kRun);
      // r_p[lo, hi) = Σ_j c_p[j]·x_j[lo, hi), formed in t_p itself
      kernels::strips::multiply_add_run<false>(set, x.data(), terms, c.data(), t.data(), b, lo, hi);
      for (std::size_t p = 0; p < b; ++p) {
        kernels::strips::dots_run(set, &t[p], 1, &t[p], 1, lo, hi, sums + p, 1);  // ρ_p² over the run
        C* tp = reinterpret_cast<C*>(t[p]);
        for (std::size_t e = lo; e < hi; ++e) tp[e] = preconditioned(tp[e], d[e], Real(theta[p]), floor);  // t_p
      }
      // ⟨x_j|t_p⟩ over the run, for every term and pair
      kernels::strips::dots_run(set, x.data(), terms, const_cast<const Real* const*>(t.data()), b, lo, hi,
                                sums + b, b);
      kernels::strips::dots_run(set, const_cast<const Real* const*>(t.data()), b,
                                const_cast<const Real* const*>(t.data()), b, lo, hi, sums + gram_at, b);  // ⟨t_p|t_q⟩
      if (r > 0) {  // X = V·Q, Y = HV·Q over the run
        kernels::strips::multiply_add_run<false>(set, xv.data(), m, q.data(), X.data(), r, lo, hi);
        kernels::strips::multiply_add_run<false>(set, xhv.data(), m, q.data(), Y.data(), r, lo, hi);
      }
    }
  };
  const std::vector<C> total =
      kernels::slice_sums<C>("vantrel::davidson_residual_pass", n, rp::kSlice, width, n * terms * (b + r), one_slice);
  for (std::size_t p = 0; p < b; ++p) out.rho2[p] = double(total[p].real());
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t p = 0; p < b; ++p) {
      const C e = total[b + (2 * i) * b + p], v = total[b + (2 * i + 1) * b + p];
      out.E[i * b + p] = {double(e.real()), double(e.imag())};
      out.C[i * b + p] = {double(v.real()), double(v.imag())};
    }
  for (std::size_t w = 0; w < b * b; ++w) out.gram[w] = {double(total[gram_at + w].real()), double(total[gram_at + w].imag())};
  return out;
}

}  // namespace vantrel::detail::davidson
