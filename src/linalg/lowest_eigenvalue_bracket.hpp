// A cheap bracket of the lowest eigenvalue of the symmetric tridiagonal
//   T[i][i] = alphas[i],  T[i][i+1] = T[i+1][i] = betas[i]   (0 ≤ i < n)
// by Sturm-count bisection, for skipping convergence tests that cannot pass.
//
// The Sturm count ν(x) = #{λ_i(T) < x} is the number of negative pivots of
// T − x·I: q_0 = a_0 − x, q_i = a_i − x − b_{i−1}²/q_{i−1}. Bisection on
// [l, h] with ν(l) = 0 < ν(h) narrows λ_min down to width ≤ δ, where
//   δ = 64·n·ε·‖T‖,  ‖T‖ = max_i |a_i| + |b_{i−1}| + |b_i|  (Gershgorin),
// ε the working precision's epsilon. δ also bounds how far the computed
// eigenvalue of the QR solver (backward stable: a few ε·‖T‖) and the
// counts themselves (taken in double) can lie from the true λ_min, so the
// solver's value lies in [l − δ, h + δ]. The counts run in double precision.
//
// Interlacing warm-starts the next order: λ_min(T_{n+1}) ≤ λ_min(T_n), so the
// previous upper end stays an upper end, checked by its count.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vantrel::detail::linalg {

// Interval that holds the QR solver's lowest eigenvalue of T (its order in n).
struct EigenvalueInterval {
  double lo = 0.0;
  double hi = 0.0;
  int n = 0;
  bool valid = false;  // false: nothing is known (non-finite entries, no bracket)
};

// ν(x): the number of eigenvalues of the leading n×n block below x.
template <class Real>
int sturm_count(const std::vector<Real>& alphas, const std::vector<Real>& betas, int n, double x) {
  const double tiny = std::numeric_limits<double>::min();
  int count = 0;
  double q = 1.0;
  for (int i = 0; i < n; ++i) {
    const double b = i > 0 ? double(betas[i - 1]) : 0.0;
    q = double(alphas[i]) - x - (i > 0 ? b * b / q : 0.0);
    if (q == 0.0) q = -tiny;  // a zero pivot counts as just below x
    count += q < 0.0;
  }
  return count;
}

// Bracket of λ_min of the leading n×n block, widened by the error margin so
// that it holds the value the QR solver returns; `previous` (of a smaller
// order of the same sequence) warm-starts the upper end.
template <class Real>
EigenvalueInterval lowest_eigenvalue_bracket(const std::vector<Real>& alphas, const std::vector<Real>& betas, int n,
                                             const EigenvalueInterval& previous) {
  EigenvalueInterval out;
  out.n = n;
  if (n <= 0) return out;
  double norm = 0.0, lower = std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    const double off = (i > 0 ? std::fabs(double(betas[i - 1])) : 0.0) + (i + 1 < n ? std::fabs(double(betas[i])) : 0.0);
    if (!std::isfinite(off) || !std::isfinite(double(alphas[i]))) return out;  // NaN or ∞: nothing is known
    norm = std::max(norm, std::fabs(double(alphas[i])) + off);
    lower = std::min(lower, double(alphas[i]) - off);
  }
  if (!std::isfinite(norm) || !std::isfinite(lower)) return out;
  const double delta = 64.0 * n * double(std::numeric_limits<Real>::epsilon()) * std::max(norm, 1e-300);
  double lo = lower - delta, hi = norm + delta;  // Gershgorin: λ_min ∈ [lower, norm]
  if (previous.valid && previous.hi < hi && sturm_count(alphas, betas, n, previous.hi) >= 1) hi = previous.hi;
  if (sturm_count(alphas, betas, n, lo) != 0 || sturm_count(alphas, betas, n, hi) < 1) return out;
  while (hi - lo > delta) {  // ν(lo) = 0 < ν(hi)
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    (sturm_count(alphas, betas, n, mid) >= 1 ? hi : lo) = mid;
  }
  out.lo = lo - delta;
  out.hi = hi + delta;
  out.valid = true;
  return out;
}

// Whether some x in a and some y in b lie strictly closer than tol; true when
// either interval is unknown.
inline bool could_be_closer_than(const EigenvalueInterval& a, const EigenvalueInterval& b, double tol) {
  if (!a.valid || !b.valid) return true;
  const double gap = std::max(a.lo - b.hi, b.lo - a.hi);  // ≤ 0 when they overlap
  return gap < tol;
}

}  // namespace vantrel::detail::linalg
