// Lanczos continued fraction (see the header for the formulas).
#include "dynamics/continued_fraction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "dynamics/krylov_common.hpp"
#include "dynamics/krylov_memory.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "linalg/vector_kernels.hpp"
#include "solvers/lanczos_step.hpp"

namespace vantrel::detail {

namespace {

// σ_s = max(σ_m, max_i |D_i − s|) of a frame, in its own unit; D − s is the
// frame's diagonal itself.
template <class Real, class ExecSpace>
double frame_scale(const OffsetFrame<Real, ExecSpace>& frame) {
  const DiagonalRange range = diagonal_range(frame.H);  // of D − s
  return std::max(frame.H.move_scale(), std::max(std::abs(range.lowest), std::abs(range.highest)));
}

}  // namespace

// min(n_iter, D) steps of the plain recurrence from v_0 = φ0/‖φ0‖ (fewer at a
// breakdown), on H_u = 2^−k·H with α_j, β_j scaled back to 2^k·α_j, 2^k·β_j;
// in single precision on H_u − s_u with α_j = 2^k·(α_j(H_u − s_u) + s_u), the
// sum in double. Its three vectors, the coefficients and the frame's diagonal
// are claimed before the first step.
template <class Real, class ExecSpace>
DynamicsResultT<Real> continued_fraction_coeffs(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                const std::vector<std::complex<Real>>& phi0, int n_iter,
                                                FrameOffset* offset) {
  H.require_generator("continued_fraction_coeffs");
  using View = VectorViewT<Real>;
  DynamicsResultT<Real> result;
  const std::size_t D = H.dimension();
  if (D == 0 || phi0.empty()) return result;
  if (phi0.size() != D)
    throw std::invalid_argument("initial_vector size (" + std::to_string(phi0.size()) +
                                ") does not match Hamiltonian dimension (" + std::to_string(D) + ")");
  const dynamics::StartVector<Real> start = dynamics::start_vector(phi0);
  if (start.norm == Real(0)) return result;  // only the zero vector has no direction
  const int m = dynamics::sample_step_cap(n_iter, D);
  if (m > 0) dynamics::claim_continued_fraction_memory<Real>(static_cast<std::size_t>(m), D, offset_shift(H) != 0);
  const auto reserved = static_cast<std::size_t>(static_cast<std::int64_t>(m));  // a negative cap fails here
  result.alphas.reserve(reserved);
  result.betas.reserve(reserved);
  result.norm_phi0 = start.norm;  // ‖φ0‖
  if (m <= 0) return result;

  // v_0 = z/‖z‖ for z = φ0 or its power-of-two rescaling (the same direction)
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  const std::vector<std::complex<Real>>& z = start.vector(phi0);
  kernels::copy_vector_to_view(z.data(), z.data() + z.size(), v_curr);
  kernels::normalize(v_curr);
  kernels::zero_fill(v_prev);
  const OffsetFrame<Real, ExecSpace> frame = offset_frame(H.in_energy_unit());
  run_lanczos_steps(frame.H, m, LanczosVectors<View>{v_prev, v_curr, w}, result.alphas, result.betas);

  const int k = H.energy_exponent();
  if (frame.shift != 0) {  // α = 2^k·(α_s + s_u), in double, rounded once
    for (Real& a : result.alphas) a = Real(std::ldexp(frame.energy(double(a)), k));
  } else {
    for (Real& a : result.alphas) a = from_energy_unit(a, k);
  }
  for (Real& b : result.betas) b = from_energy_unit(b, k);
  if (offset) *offset = {std::ldexp(frame.shift, k), std::ldexp(frame_scale(frame), k)};
  return result;
}

template <class Real>
Real evaluate_spectral_function(const Real* alphas, const Real* betas, std::size_t n, Real norm_phi0, Real omega,
                                Real E0, Real eta) {
  using Complex = std::complex<Real>;
  // A negative η moves z into the lower half-plane, where −Im G/π is a
  // negative "spectral weight"; η = 0 keeps the undamped fraction.
  if (!(eta >= Real(0))) throw std::invalid_argument("evaluate_spectral_function: eta must be zero or positive");
  // A NaN among the numbers read would come out as A(ω) = NaN without a word.
  const auto refuse_nan = [](const std::string& what) {
    throw std::invalid_argument("evaluate_spectral_function: " + what + " must be a number, not NaN");
  };
  if (std::isnan(norm_phi0)) refuse_nan("norm_phi0");
  if (std::isnan(omega)) refuse_nan("omega");
  if (std::isnan(E0)) refuse_nan("E0");
  for (std::size_t j = 0; j < n; ++j)
    if (std::isnan(alphas[j])) refuse_nan("alphas[" + std::to_string(j) + "]");
  for (std::size_t j = 0; j + 1 < n; ++j)  // β_0 … β_{n−2}, the ones the fraction reads
    if (std::isnan(betas[j])) refuse_nan("betas[" + std::to_string(j) + "]");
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
  // A_u = −(1/π)·‖φ0‖²·Im G_u; where ‖φ0‖² leaves the finite numbers (a norm
  // above about 1.8e19 in float) it is taken as 2^2f·(‖φ0‖/2^f)², exactly.
  const Real norm2 = norm_phi0 * norm_phi0;
  if (std::isfinite(norm2) || !std::isfinite(norm_phi0))
    return inverse_energy_from_unit((norm2 * G.imag()) * minus_one_over_pi, e);
  const int f = std::ilogb(norm_phi0);
  const Real m = std::ldexp(norm_phi0, -f);  // in [1, 2)
  return std::ldexp(((m * m) * G.imag()) * minus_one_over_pi, 2 * f - e);
}

#define VANTREL_INSTANTIATE(R, E)                                                        \
  template DynamicsResultT<R> continued_fraction_coeffs<R, E>(const MatrixFreeHamiltonianT<R, E>&, \
                                                              const std::vector<std::complex<R>>&, int, FrameOffset*);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE
template float evaluate_spectral_function<float>(const float*, const float*, std::size_t, float, float, float, float);
template double evaluate_spectral_function<double>(const double*, const double*, std::size_t, double, double, double,
                                                   double);

}  // namespace vantrel::detail
