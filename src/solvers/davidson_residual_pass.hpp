// One pass over the search space for everything a Davidson step needs of its
// long vectors before the expansion:
//
//   r_p = Σ_i s_p[i]·HV_i + (−θ_p·s_p[i])·V_i       (residuals, p < b)
//   ρ_p² = ⟨r_p|r_p⟩
//   t_p = precondition(r_p)                          (corrections, in place of r_p)
//   C[i][p] = ⟨V_i|t_p⟩,  HVt[i][p] = ⟨HV_i|t_p⟩     (projections on V and HV)
//   S[p][q] = ⟨t_p|t_q⟩                              (their Gram matrix)
//
// The space is the bulk of a step's memory traffic: read once here for all
// of these (and for a restart's V·Q and HV·Q when one is due), it is read
// again only by the combination that subtracts V·C from the corrections (HVt
// gives the new rows of the projected matrix without reading HV again, see
// davidson_block.hpp). Work items are fixed slices of the element range;
// within a slice, runs short enough that the b outputs stay in the
// first-level cache while the register-blocked kernels of
// linalg/strip_kernels.hpp add every term to them, and the terms' runs stay
// in the second-level cache for the products that follow. The runs' sums
// are added in the accumulator of linalg/accumulator.hpp (double for float
// vectors) and the slices' sums in slice order, so the result neither loses
// accuracy with the length nor depends on the number of threads.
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
// C, HVt with entry [i·b + p].
struct ResidualSums {
  std::vector<double> rho2;
  std::vector<std::complex<double>> C, HVt;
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

// One slice's sums, side by side in a row of width() scalars that the
// slices add element by element:
//   [ ρ_p² (b, as complex) | ⟨x_j|t_p⟩ at j·b + p (terms·b) | ⟨t_p|t_q⟩ at p·b + q (b·b) ]
// over the terms x_2i = HV_i, x_2i+1 = V_i.
struct SliceSumLayout {
  std::size_t b, terms;
  std::size_t rho2() const { return 0; }
  std::size_t projections() const { return rho2() + b; }
  std::size_t gram() const { return projections() + terms * b; }
  std::size_t width() const { return gram() + b * b; }
  std::size_t on_HV(std::size_t i, std::size_t p) const { return projections() + (2 * i) * b + p; }  // ⟨HV_i|t_p⟩
  std::size_t on_V(std::size_t i, std::size_t p) const { return projections() + (2 * i + 1) * b + p; }  // ⟨V_i|t_p⟩
};

// The long vectors of the pass as the strip kernels take them, one pointer
// to interleaved reals per vector.
template <class Real>
struct PassVectors {
  std::vector<const Real*> terms;          // x_2i = HV_i, x_2i+1 = V_i
  std::vector<const Real*> residual_rows;  // c_p, with r_p = Σ_j c_p[j]·x_j
  std::vector<Real*> t;                    // r_p, then t_p in its place
  std::vector<const Real*> V, HV;          // the restart's X = V·Q, Y = HV·Q
  std::vector<const Real*> restart_rows;   // Q_j
  std::vector<Real*> X, Y;
};

template <class Real>
PassVectors<Real> pass_vectors(const Space<Real>& V, const Space<Real>& HV, const Coefficients<Real>& rows,
                               Space<Real>& T, RestartBlock<Real>& restart) {
  const std::size_t m = V.size(), b = T.size(), r = restart.X.size();
  PassVectors<Real> v{std::vector<const Real*>(2 * m), std::vector<const Real*>(b), std::vector<Real*>(b),
                      std::vector<const Real*>(m),     std::vector<const Real*>(m), std::vector<const Real*>(r),
                      std::vector<Real*>(r),           std::vector<Real*>(r)};
  for (std::size_t i = 0; i < m; ++i) {
    v.HV[i] = v.terms[2 * i] = reinterpret_cast<const Real*>(HV[i].data());
    v.V[i] = v.terms[2 * i + 1] = reinterpret_cast<const Real*>(V[i].data());
  }
  for (std::size_t p = 0; p < b; ++p) {
    v.t[p] = reinterpret_cast<Real*>(T[p].data());
    v.residual_rows[p] = reinterpret_cast<const Real*>(rows[p].data());
  }
  for (std::size_t j = 0; j < r; ++j) {
    v.X[j] = reinterpret_cast<Real*>(restart.X[j].data());
    v.Y[j] = reinterpret_cast<Real*>(restart.Y[j].data());
    v.restart_rows[j] = reinterpret_cast<const Real*>(restart.rows[j].data());
  }
  return v;
}

// T[p] ← t_p for p < rows.size() (each of the extent of the space), from the
// residual rows over the terms (HV_0, V_0, HV_1, V_1, …) and the Ritz values
// θ_p; returns ρ², C and HVt as above. With a restart block, its X and Y too.
template <class Real>
ResidualSums residual_pass(const Space<Real>& V, const Space<Real>& HV, const Coefficients<Real>& rows,
                           const std::vector<double>& theta, const View<Real>& diag, Real floor, Space<Real>& T,
                           RestartBlock<Real>& restart) {
  using C = Scalar<Real>;
  using Sum = kernels::Accumulator<C>;
  namespace rp = pass;
  const std::size_t m = V.size(), b = T.size(), n = diag.extent(0), terms = 2 * m;
  ResidualSums out{std::vector<double>(b), std::vector<std::complex<double>>(m * b),
                   std::vector<std::complex<double>>(m * b), std::vector<std::complex<double>>(b * b)};
  if (b == 0) return out;
  const PassVectors<Real> v = pass_vectors(V, HV, rows, T, restart);
  const std::size_t r = v.X.size();
  Real* const* t = v.t.data();
  const Real* const* t_in = v.t.data();
  const C* d = diag.data();
  const SliceSumLayout at{b, terms};
  const InstructionSet set = instruction_set();  // here, where a refusal can reach the caller

  auto one_slice = [&](std::size_t begin, std::size_t end, Sum* sums) {
    for (std::size_t lo = begin; lo < end; lo += rp::kRun) {
      const std::size_t hi = std::min(end, lo + rp::kRun);
      // r_p[lo, hi) = Σ_j c_p[j]·x_j[lo, hi), formed in t_p itself
      kernels::strips::multiply_add_run<false>(set, v.terms.data(), terms, v.residual_rows.data(), t, b, lo, hi);
      for (std::size_t p = 0; p < b; ++p) {
        kernels::strips::dots_run(set, &t[p], 1, &t[p], 1, lo, hi, sums + at.rho2() + p, 1);  // ρ_p² over the run
        C* tp = reinterpret_cast<C*>(t[p]);
        for (std::size_t e = lo; e < hi; ++e) tp[e] = preconditioned(tp[e], d[e], Real(theta[p]), floor);  // t_p
      }
      // ⟨x_j|t_p⟩ over the run, for every term and pair
      kernels::strips::dots_run(set, v.terms.data(), terms, t_in, b, lo, hi, sums + at.projections(), b);
      kernels::strips::dots_run(set, t_in, b, t_in, b, lo, hi, sums + at.gram(), b);  // ⟨t_p|t_q⟩
      if (r > 0) {  // X = V·Q, Y = HV·Q over the run
        kernels::strips::multiply_add_run<false>(set, v.V.data(), m, v.restart_rows.data(), v.X.data(), r, lo, hi);
        kernels::strips::multiply_add_run<false>(set, v.HV.data(), m, v.restart_rows.data(), v.Y.data(), r, lo, hi);
      }
    }
  };
  const std::vector<Sum> total = kernels::slice_sums<Sum>("vantrel::davidson_residual_pass", n, rp::kSlice,
                                                          at.width(), n * terms * (b + r), one_slice);
  auto in_double = [](const Sum& z) { return std::complex<double>(double(z.real()), double(z.imag())); };
  for (std::size_t p = 0; p < b; ++p) out.rho2[p] = double(total[at.rho2() + p].real());
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t p = 0; p < b; ++p) {
      out.HVt[i * b + p] = in_double(total[at.on_HV(i, p)]);
      out.C[i * b + p] = in_double(total[at.on_V(i, p)]);
    }
  for (std::size_t w = 0; w < b * b; ++w) out.gram[w] = in_double(total[at.gram() + w]);
  return out;
}

}  // namespace vantrel::detail::davidson
