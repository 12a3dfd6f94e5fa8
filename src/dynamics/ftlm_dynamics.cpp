// Finite-temperature correlation C(t) (see the header for the estimator).
//
// Pass 1 runs the plain Lanczos recurrence from every sample vector |r⟩ only
// for the shift E*: the lowest Ritz value of all samples for β ≥ 0, the
// highest for β < 0, so that no exponent x_k below is positive. Pass 2 draws
// the same vectors again (a fresh generator from the same seed) and per sample:
//   Lanczos from |r⟩ with the basis v kept, T = Σ_k E_k s_k s_kᵀ,
//   Z_r = Σ_k s_k[0]² e^{x_k},  x_k = −β(E_k − E*) ≤ 0  (terms with x_k < −80 dropped),
//   φ_r = Σ_j c_j v_j,  c_j = Σ_k h_k s_k[0] s_k[j],  h_k = e^{x_k/2}  (0 below x_k/2 = −80),
//   χ = B φ_r,  u_0 = χ/‖χ‖, a second Lanczos run with the basis u kept,
//   T′ = Σ_l E′_l q_l q_lᵀ,  M[k][l] = ⟨v_k|A|u_l⟩,
//   a_j(t) = Σ_k s_k[j] h_k s_k[0] e^{−iE_k t}   (e^{−iHt} φ_r in the basis v),
//   b_j(t) = Σ_l q_l[j] q_l[0] e^{−iE′_l t}       (e^{−iHt} u_0 in the basis u),
//   C_r(t) = ‖χ‖ · Σ_k Σ_l conj(a_k) M[k][l] b_l = ⟨φ_r|e^{iHt} A e^{−iHt} B|φ_r⟩.
// Then C(t) = Σ_r C_r(t) / Σ_r Z_r, with the standard error of a ratio of means
//   δC(t) = sqrt( Σ_r |C_r(t) − Z_r C(t)|² / ((R − 1)·R·Z̄²) ),  Z̄ = Σ_r Z_r / R.
// The per-sample tables (R weights, R·n_t correlations) and one sample's peak
// of vectors are claimed before pass 1, so a request that cannot be held fails
// before any application of H.
#include "dynamics/ftlm_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "dynamics/krylov_common.hpp"
#include "hamiltonian/same_space.hpp"
#include "linalg/fused_kernels.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/interrupt.hpp"
#include "thermo/ftlm_estimators.hpp"
#include "thermo/memory_budget.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel::detail {

namespace {

constexpr double kSmallestExponent = -80;  // e^x below e^-80 counts as 0

// Thermal weights of one sample from its Ritz pairs (E_k, s_k):
//   Z_r = Σ_k s_k[0]² e^{x_k},  x_k = −β(E_k − E*),  terms with x_k < −80 dropped,
//   h_k s_k[0] with h_k = e^{x_k/2} (0 when x_k/2 < −80),
//   c_j = Σ_k h_k s_k[0] s_k[j], the coordinates of φ_r in the basis.
template <class Real>
struct ThermalWeights {
  Real Z = 0;
  std::vector<Real> h_s0;
  std::vector<Real> c;

  ThermalWeights(const ::vantrel::detail::linalg::TridiagAllEigensystemT<Real>& eig, Real beta, Real shift) {
    const int n = static_cast<int>(eig.eigenvalues.size());
    h_s0.assign(n, Real(0));
    c.assign(n, Real(0));
    for (int k = 0; k < n; ++k) {
      const Real s0 = eig.eigenvectors[k][0];
      const Real x = (eig.eigenvalues[k] - shift) * (-beta);
      if (x >= Real(kSmallestExponent)) Z += s0 * s0 * std::exp(x);
      const Real h = x / 2 >= Real(kSmallestExponent) ? std::exp(x / 2) : Real(0);
      h_s0[k] = h * s0;
      for (int j = 0; j < n; ++j) c[j] += h_s0[k] * eig.eigenvectors[k][j];
    }
  }
};

// ‖x‖ as scale·norm: scale = 1 and norm = √(Σ|x_i|²) while that is at least
// `vanishing`; below it (squares underflow or lose digits) scale = 2^⌊log2 m⌋,
// m = max_i max(|Re x_i|, |Im x_i|), and norm = ‖x/scale‖, exact in direction
// because scale is a power of two. scale = 0 only for the zero vector.
template <class Real>
struct ScaledNorm {
  Real scale = 1;
  Real norm = 0;
};

template <class Real, class View>
ScaledNorm<Real> scaled_norm(const View& x, Real vanishing) {
  ScaledNorm<Real> result;
  result.norm = std::sqrt(kernels::dot(x, x).real());
  if (!(result.norm < vanishing)) return result;  // NaN propagates
  Real largest = 0;
  for (std::size_t i = 0; i < x.extent(0); ++i)
    largest = std::max({largest, std::abs(x(i).real()), std::abs(x(i).imag())});
  if (largest == Real(0) || !std::isfinite(largest)) {
    result.scale = largest == Real(0) ? Real(0) : Real(1);
    return result;
  }
  result.scale = std::ldexp(Real(1), std::ilogb(largest));
  Real sum = 0;  // Σ |x_i/s|², in index order
  for (std::size_t i = 0; i < x.extent(0); ++i) {
    const Real re = x(i).real() / result.scale, im = x(i).imag() / result.scale;
    sum += re * re + im * im;
  }
  result.norm = std::sqrt(sum);
  return result;
}

}  // namespace

template <class Real, class ExecSpace>
FTLMDynamicsResultT<Real> ftlm_dynamics(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& B,
                                        const std::vector<Real>& time_grid, int n_random, int n_steps,
                                        std::uint64_t seed) {
  using C = Kokkos::complex<Real>;
  using Complex = std::complex<Real>;
  using View = VectorViewT<Real>;
  namespace dl = ::vantrel::detail::linalg;
  const std::size_t D = H.dimension();
  require_same_space("operator A", A, H);
  require_same_space("operator B", B, H);
  thermo::check_beta_grid(std::vector<Real>{beta});  // NaN or infinite β: no finite weights to estimate from

  FTLMDynamicsResultT<Real> result;
  if (n_random <= 0 || n_steps <= 0 || D == 0 || time_grid.empty()) return result;
  const int m = dynamics::sample_step_cap(n_steps, D);
  const std::size_t R = static_cast<std::size_t>(n_random), n_t = time_grid.size();
  const Real vanishing = dynamics::four_eps<Real>();
  std::vector<Real> alphas, betas;

  thermo::MemoryBudget()
      .add("sample weights", {R}, sizeof(Real))
      .add("sample correlations", {R + 1, n_t}, sizeof(Complex))
      .add("vectors of one sample", {2 * std::size_t(m) + 9 + std::min<std::size_t>(m, dynamics::kColumnsPerPass), D},
           sizeof(Complex))
      .claim();
  std::vector<Real> weights(R, Real(0));
  std::vector<Complex> rows(R * n_t, Complex(0));  // C_r(t_p) at [r·n_t + p]
  std::vector<Complex> sums(n_t, Complex(0));
  Real weight_sum = 0;

  // Pass 1: the shift E* over the extreme Ritz value of every sample, the
  // highest as −λ_min of −T.
  const bool negative = beta < Real(0);
  Real shift = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
  {
    thermo::SampleGenerator<Real> gen(seed);
    View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
    for (std::size_t r = 0; r < R; ++r) {
      check_interrupt();  // a pending Ctrl-C stops the run here
      thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
      alphas.clear();
      betas.clear();
      thermo::run_sample_lanczos(H, m, v_prev, v_curr, w, alphas, betas);
      const int n_k = static_cast<int>(alphas.size());
      if (negative) {  // λ_max(T) = −λ_min(−T)
        for (Real& a : alphas) a = -a;
        const Real highest = -dl::tridiag_lowest_eigenvalue(alphas, betas, n_k);
        if (highest > shift) shift = highest;  // a NaN never replaces the shift
      } else {
        const Real lowest = dl::tridiag_lowest_eigenvalue(alphas, betas, n_k);
        if (lowest < shift) shift = lowest;
      }
    }
  }
  if (!(std::abs(shift) <= std::numeric_limits<Real>::max())) return result;

  // Pass 2: the same vectors again, now with both Krylov bases per sample.
  {
    thermo::SampleGenerator<Real> gen(seed);
    View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
    auto columns = thermo::projection_columns<Real>(std::min<std::size_t>(m, dynamics::kColumnsPerPass), D);
    for (std::size_t r = 0; r < R; ++r) {
      check_interrupt();  // a pending Ctrl-C stops the run here
      thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
      alphas.clear();
      betas.clear();
      std::vector<View> basis;
      basis.reserve(m);
      thermo::run_sample_lanczos(H, m, v_prev, v_curr, w, alphas, betas, &basis, "basis_v");
      const int n_k = static_cast<int>(alphas.size());
      const auto eig = dl::tridiag_eigensystem_full(alphas, betas, n_k);
      const ThermalWeights<Real> thermal(eig, beta, shift);
      weights[r] = thermal.Z;
      weight_sum += thermal.Z;

      // φ_r = Σ_j c_j v_j,  χ = B φ_r
      // (one blocked pass with the bits of zero_fill and the n_k axpys)
      View phi("phi_vec", D);
      {
        std::vector<std::vector<C>> coeffs(1);
        std::vector<const View*> terms;
        for (int j = 0; j < n_k; ++j) {
          coeffs[0].push_back(C(thermal.c[j], 0));
          terms.push_back(&basis[j]);
        }
        kernels::combine(coeffs, terms, std::vector<View*>{&phi});
      }
      View chi("chi_0", D);
      B.apply(phi, chi);
      // ‖χ‖, and χ/s with s = 1 or, where the plain sum of squares underflows
      // or loses digits (‖χ‖ < 4ε), the exact power of two of χ's largest part.
      const ScaledNorm<Real> n_chi_parts = scaled_norm(chi, vanishing);
      if (n_chi_parts.scale == Real(0)) continue;  // B annihilates φ_r: C_r(t) = 0, Z_r still counts
      const Real n_chi = n_chi_parts.scale * n_chi_parts.norm;

      // Second recurrence from u_0 = χ/‖χ‖ = (χ/s)/‖χ/s‖.
      View u_prev("u_prev", D), u_curr("u_curr", D), u_w("u_w", D);
      Kokkos::deep_copy(Kokkos::OpenMP(), u_curr, chi);
      if (n_chi_parts.scale != Real(1)) kernels::scal(C(Real(1) / n_chi_parts.scale, 0), u_curr);
      kernels::scal(C(Real(1) / n_chi_parts.norm, 0), u_curr);
      kernels::zero_fill(u_prev);
      std::vector<Real> alphas_u, betas_u;
      std::vector<View> basis_u;
      basis_u.reserve(m);
      thermo::run_sample_lanczos(H, m, u_prev, u_curr, u_w, alphas_u, betas_u, &basis_u, "chi_basis_v");
      const int n_l = static_cast<int>(alphas_u.size());
      const auto eig_u = dl::tridiag_eigensystem_full(alphas_u, betas_u, n_l);

      const std::vector<Complex> M = thermo::project_operator(A, basis, basis_u, columns);  // ⟨v_k|A|u_l⟩

      for (std::size_t p = 0; p < n_t; ++p) {
        check_interrupt();  // once per time point: a long grid stops within one point
        const Real t = time_grid[p];
        // a_j = Σ_k s_k[j] h_k s_k[0] e^{−iE_k t}
        std::vector<Complex> a(n_k, Complex(0));
        for (int k = 0; k < n_k; ++k) {
          const Real theta = -eig.eigenvalues[k] * t;
          const Complex f = thermal.h_s0[k] * Complex(std::cos(theta), std::sin(theta));
          for (int j = 0; j < n_k; ++j) a[j] += eig.eigenvectors[k][j] * f;
        }
        // b_j = Σ_l q_l[j] q_l[0] e^{−iE′_l t}
        std::vector<Complex> b(n_l, Complex(0));
        for (int l = 0; l < n_l; ++l) {
          const Real theta = -eig_u.eigenvalues[l] * t;
          const Complex g = eig_u.eigenvectors[l][0] * Complex(std::cos(theta), std::sin(theta));
          for (int j = 0; j < n_l; ++j) b[j] += eig_u.eigenvectors[l][j] * g;
        }
        // C_r(t) = ‖χ‖·Σ_k Σ_l conj(a_k) M[k][l] b_l
        Complex S(0);
        for (int k = 0; k < n_k; ++k)
          for (int l = 0; l < n_l; ++l) S += (std::conj(a[k]) * M[k * n_l + l]) * b[l];
        const Complex C_rt(n_chi * S.real(), n_chi * S.imag());
        rows[r * n_t + p] = C_rt;
        sums[p] += C_rt;
      }
    }
  }

  result.beta = beta;
  result.time_grid = time_grid;
  result.correlations.assign(n_t, Complex(0));
  result.correlation_errors.assign(n_t, Real(0));
  const Real Z_mean = weight_sum / static_cast<Real>(R);
  if (!(weight_sum > Real(0) && Z_mean > Real(0))) return result;
  for (std::size_t p = 0; p < n_t; ++p) {
    const Complex corr(sums[p].real() / weight_sum, sums[p].imag() / weight_sum);  // Σ_r C_r / Σ_r Z_r
    result.correlations[p] = corr;
    if (R == 1) continue;
    Real acc = 0;  // Σ_r |C_r − Z_r·C|²
    for (std::size_t r = 0; r < R; ++r) {
      const Complex d = rows[r * n_t + p] - weights[r] * corr;
      acc += d.real() * d.real() + d.imag() * d.imag();
    }
    const Real den = static_cast<Real>(R - 1) * static_cast<Real>(R) * (Z_mean * Z_mean);
    if (den > Real(0)) result.correlation_errors[p] = std::sqrt(acc / den);
  }
  return result;
}

#define VANTREL_INSTANTIATE(R, E)                                                                                \
  template FTLMDynamicsResultT<R> ftlm_dynamics<R, E>(const MatrixFreeHamiltonianT<R, E>&, R,                    \
                                                      const MatrixFreeHamiltonianT<R, E>&,                       \
                                                      const MatrixFreeHamiltonianT<R, E>&, const std::vector<R>&, \
                                                      int, int, std::uint64_t);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
