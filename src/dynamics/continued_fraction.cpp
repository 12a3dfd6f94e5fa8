// Lanczos continued fraction (see the header for the formulas).
#include "dynamics/continued_fraction.hpp"

#include <utility>

#include "dynamics/krylov_common.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel::detail {

template <class Real, class ExecSpace>
DynamicsResultT<Real> continued_fraction_coeffs(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                const std::vector<std::complex<Real>>& phi0, int n_iter) {
  H.require_generator("continued_fraction_coeffs");
  DynamicsResultT<Real> result;
  if (H.dimension() == 0 || phi0.empty()) return result;
  const dynamics::StartVector<Real> start = dynamics::start_vector(phi0);
  const Real norm = start.norm;  // ‖φ0‖
  if (norm == Real(0)) return result;  // only the zero vector has no direction

  // Exactly min(n_iter, D) steps of the plain recurrence from v_0 = φ0/‖φ0‖ (or
  // fewer at a breakdown): the first convergence test would come at step
  // n_iter, which the run never passes.
  LanczosConfigT<Real> cfg;
  cfg.n_eig = 1;
  cfg.max_iter = n_iter;
  cfg.check_start = n_iter;
  cfg.check_interval = 1;
  cfg.tol = 0;
  cfg.breakdown_tol = 0;  // the driver's 4ε on the scale of the coefficients
  cfg.seed.reset();
  cfg.initial_vector = start.vector(phi0);  // the driver normalises it
  cfg.compute_vectors = false;
  LanczosResultT<Real> run = solvers::lanczos<solvers::policy::OnePass, ExecSpace>(H, cfg);

  result.alphas = std::move(run.alphas);
  result.betas = std::move(run.betas);
  result.norm_phi0 = norm;
  return result;
}

template <class Real>
Real evaluate_spectral_function(const Real* alphas, const Real* betas, std::size_t n, Real norm_phi0, Real omega,
                                Real E0, Real eta) {
  using Complex = std::complex<Real>;
  if (n == 0) return Real(0);
  const Real z_re = omega + E0;  // z = ω + E0 + iη
  // G_{n−1} = 1/(z − α_{n−1}), then G_j = 1/(z − α_j − β_j²·G_{j+1}) upwards; each
  // level is a full complex division (scaled against overflow).
  Complex G = Complex(1, 0) / Complex(z_re - alphas[n - 1], eta);
  for (std::size_t j = n - 1; j-- > 0;) {
    const Real b2 = betas[j] * betas[j];
    G = Complex(1, 0) / Complex((z_re - alphas[j]) - b2 * G.real(), eta - b2 * G.imag());
  }
  constexpr Real minus_one_over_pi = Real(-0.31830988618379067154);  // −1/π rounded to Real
  return ((norm_phi0 * norm_phi0) * G.imag()) * minus_one_over_pi;
}

#define VANTREL_INSTANTIATE(R, E)                                                        \
  template DynamicsResultT<R> continued_fraction_coeffs<R, E>(const MatrixFreeHamiltonianT<R, E>&, \
                                                              const std::vector<std::complex<R>>&, int);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE
template float evaluate_spectral_function<float>(const float*, const float*, std::size_t, float, float, float, float);
template double evaluate_spectral_function<double>(const double*, const double*, std::size_t, double, double, double,
                                                   double);

}  // namespace vantrel::detail
