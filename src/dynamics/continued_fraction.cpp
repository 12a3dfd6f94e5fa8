// Lanczos continued fraction (see the header for the formulas).
#include "dynamics/continued_fraction.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dynamics/krylov_common.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel::detail {

template <class Real, class ExecSpace>
DynamicsResultT<Real> continued_fraction_coeffs(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                const std::vector<std::complex<Real>>& phi0, int n_iter) {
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
  // Every energy is taken in the unit 2^e of the largest of |ω + E0|, η, |α_j|
  // and the β_j used (hamiltonian/energy_scale.hpp), so that β_j² neither over- nor
  // underflows: G_u = 2^e·G, and A(ω) = 2^−e·A_u.
  const Real z = omega + E0;
  Real largest = std::max(std::abs(z), std::abs(eta));
  for (std::size_t j = 0; j < n; ++j) largest = std::max(largest, std::abs(alphas[j]));
  for (std::size_t j = 0; j + 1 < n; ++j) largest = std::max(largest, std::abs(betas[j]));  // β_0 … β_{n−2} enter
  const int e = std::isfinite(largest) ? energy_exponent_for(largest) : 0;
  const auto u = [e](Real energy) { return to_energy_unit(energy, e); };
  const Real z_re = u(z);  // z = ω + E0 + iη
  const Real eta_u = u(eta);
  // G_{n−1} = 1/(z − α_{n−1}), then G_j = 1/(z − α_j − β_j²·G_{j+1}) upwards; each
  // level is a full complex division (scaled against overflow).
  Complex G = Complex(1, 0) / Complex(z_re - u(alphas[n - 1]), eta_u);
  for (std::size_t j = n - 1; j-- > 0;) {
    const Real b = u(betas[j]);
    const Real b2 = b * b;
    G = Complex(1, 0) / Complex((z_re - u(alphas[j])) - b2 * G.real(), eta_u - b2 * G.imag());
  }
  constexpr Real minus_one_over_pi = Real(-0.31830988618379067154);  // −1/π rounded to Real
  return from_energy_unit(((norm_phi0 * norm_phi0) * G.imag()) * minus_one_over_pi, -e);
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
