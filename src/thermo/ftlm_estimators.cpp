#include "thermo/ftlm_estimators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "hamiltonian/energy_scale.hpp"
#include "base/interrupt.hpp"
#include "thermo/ritz_bounds.hpp"
#include "thermo/thermal_level.hpp"

namespace vantrel::thermo {

namespace {

constexpr double kWeightCut = -80;  // e^x below this exponent counts as 0

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "a double beyond float's range converts to ±inf");

template <class Real>
bool finite_real(Real x) {
  return std::abs(x) <= std::numeric_limits<Real>::max();
}

// The sums over all samples at one β (weights relative to the level E*), and
// the per-sample values that the observable error bars need. They are formed
// in double for either Real, so that single precision rounds each result once
// (and Z = e^{ln Z} up to float's largest value) instead of every term.
template <class Real>
struct PointSums {
  using Complex = std::complex<double>;
  double SZ = 0, SZ2 = 0, SE = 0, SE2 = 0;
  std::vector<Complex> SO;   // [o]
  std::vector<double> Z_r;   // [r]
  std::vector<Complex> O_r;  // [o·R + r]
  std::vector<double> phi;

  PointSums(std::size_t n_obs, std::size_t R) : SO(n_obs), Z_r(R), O_r(n_obs * R) {}

  void add_all(const std::vector<FTLMKrylovSampleT<Real>>& samples, Real beta, const ThermalLevel<Real>& level) {
    SZ = SZ2 = SE = SE2 = 0;
    std::fill(SO.begin(), SO.end(), Complex(0));
    std::fill(Z_r.begin(), Z_r.end(), 0.0);
    std::fill(O_r.begin(), O_r.end(), Complex(0));
    for (std::size_t r = 0; r < samples.size(); ++r) add_sample(r, samples[r], beta, level);
  }

  // Sample r at β: Z_r, E_r, E2_r and O_r of the header, added to the sums.
  void add_sample(std::size_t r, const FTLMKrylovSampleT<Real>& sample, Real beta, const ThermalLevel<Real>& level) {
    const std::vector<Real>& E = sample.ritz_values;
    const std::vector<Real>& s = sample.first_components;
    const std::vector<std::vector<Real>>& q = sample.ritz_vectors;
    const std::size_t n = E.size();
    if (n == 0) return;  // no Ritz value: adds nothing, still counts in R
    const std::size_t R = Z_r.size();
    const std::size_t n_present = std::min(sample.projected_operators.size(), SO.size());
    const double cut = kWeightCut;
    const double b = beta;
    double Z = 0, Es = 0, E2s = 0;
    phi.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      const double eps = level.excitation(E[k]);     // ε_k: 0 on the level, E_k − E* beyond
      const double x = eps * (-b);                   // −β·ε_k ≤ 0
      const double w = x >= cut ? std::exp(x) : 0.0;  // Boltzmann weight
      const double s_k = s[k];
      const double t = (s_k * s_k) * w;  // s_k² w_k
      Z += t;
      Es += eps * t;
      E2s += (eps * eps) * t;
      if (n_present > 0) {
        // φ_j += e^{x/2} s_k q_kj
        const double h = x * 0.5 >= cut ? std::exp(x * 0.5) : 0.0;
        const double c = h * s_k;
        for (std::size_t j = 0; j < n; ++j) phi[j] += c * static_cast<double>(q[k][j]);
      }
    }
    SZ += Z;
    SE += Es;
    SE2 += E2s;
    Z_r[r] = Z;
    SZ2 += Z * Z;
    // O_r = Σ_i Σ_j φ_j (M_ij φ_i), φ real
    for (std::size_t o = 0; o < n_present; ++o) {
      const std::complex<Real>* M = sample.projected_operators[o].matrix.data();
      Complex O(0);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) O += phi[j] * (Complex(M[i * n + j]) * phi[i]);
      O_r[o * R + r] = O;
      SO[o] += O;
    }
  }
};

// b_k = |β_n·q_k[n−1]| of a stored sample (thermo/ritz_bounds.hpp); 0 where
// a sample lacks its Ritz vectors.
template <class Real>
void sample_bounds(const FTLMKrylovSampleT<Real>& sample, std::vector<Real>& bounds) {
  const std::size_t n = sample.ritz_values.size();
  bounds.assign(n, Real(0));
  for (std::size_t k = 0; k < n && k < sample.ritz_vectors.size(); ++k)
    if (!sample.ritz_vectors[k].empty()) bounds[k] = ritz_bound(sample.residual_norm, sample.ritz_vectors[k].back());
}

// C = β²·var. Where β² overflows (β above about 1e154) only Ritz values
// within 80/β of E* carry weight, so var·β stays finite and (var·β)·β is
// the same product without the overflow.
inline double specific_heat(double variance, double beta) {
  const double beta2 = beta * beta;
  return finite_real(beta2) ? variance * beta2 : (variance * beta) * beta;
}

}  // namespace

template <class Real>
void check_beta_grid(const std::vector<Real>& beta_grid) {
  for (Real beta : beta_grid) {
    if (std::isnan(beta)) throw std::invalid_argument("inverse temperature beta is not a number");
    if (std::isinf(beta)) throw std::invalid_argument("inverse temperature beta is infinite");
  }
}

template <class Real>
void add_evaluation_memory(std::vector<detail::MemoryItem>& items, std::size_t n_beta, std::size_t R,
                           std::size_t n_obs) {
  using Complex = std::complex<Real>;
  items.push_back({"grid points of the result", {n_beta}, 7 * sizeof(Real)});
  items.push_back({"observable entries of the result", {n_obs, n_beta}, sizeof(Complex) + sizeof(Real)});
  items.push_back({"per-sample values of one grid point", {n_obs + 1, R}, sizeof(std::complex<double>)});
}

template <class Real>
FTLMSweepResultT<Real> evaluate_sweep(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                      const std::vector<Real>& beta_grid, std::size_t dimension,
                                      const char* call) {
  using Complex = std::complex<Real>;
  check_beta_grid(beta_grid);
  if (samples.empty() || beta_grid.empty()) return {};
  // The Ritz values are in the unit of H_u = 2^−k·H: β_u = 2^k·β, and U, F
  // are scaled back to E = 2^k·E_u at the end.
  const int k = samples.front().energy_exponent;
  // One unit for all: samples of Hamiltonians solved in different units would
  // mix Ritz values of different scales.
  for (const auto& s : samples)
    if (s.energy_exponent != k)
      throw std::invalid_argument("ftlm_evaluate_sweep: the samples come from Hamiltonians solved in different "
                                  "energy units (2^" + std::to_string(k) + " and 2^" +
                                  std::to_string(s.energy_exponent) + ")");
  std::vector<Real> beta_u(beta_grid.size());
  std::transform(beta_grid.begin(), beta_grid.end(), beta_u.begin(),
                 [k](Real beta) { return vantrel::detail::inverse_energy_to_unit(beta, k); });
  // D: given, else the first sample's non-zero dimension, else 1
  std::size_t D = dimension;
  for (std::size_t i = 0; D == 0 && i < samples.size(); ++i) D = samples[i].dimension;
  if (D == 0) D = 1;
  std::size_t n_obs = 0;
  for (const auto& s : samples) n_obs = std::max(n_obs, s.projected_operators.size());
  // E*: the lowest level of all samples for β ≥ 0, the highest for β < 0
  auto for_each_sample = [&samples](auto&& f) {
    std::vector<Real> bounds;
    for (const auto& s : samples) {
      sample_bounds(s, bounds);
      f(s.ritz_values, s.first_components, bounds);
    }
  };
  const ThermalLevel<Real> lowest = thermal_level<Real>(false, for_each_sample);
  if (!finite_real(lowest.energy)) return {};
  const bool negative_beta = std::any_of(beta_grid.begin(), beta_grid.end(), [](Real b) { return b < Real(0); });
  const ThermalLevel<Real> highest = negative_beta ? thermal_level<Real>(true, for_each_sample) : lowest;
  if (!finite_real(highest.energy)) return {};

  const std::size_t nb = beta_grid.size(), R_count = samples.size();
  detail::MemoryRequest evaluation{call, "the evaluation of " + std::to_string(R_count) + " samples at " +
                                             std::to_string(nb) + " grid points"};
  add_evaluation_memory<Real>(evaluation.items, nb, R_count, n_obs);
  detail::claim_memory(evaluation);

  FTLMSweepResultT<Real> res;
  res.dimension = D;
  res.beta_grid = beta_grid;
  res.partition_functions.assign(nb, Real(0));
  res.free_energies.assign(nb, Real(0));
  res.internal_energies.assign(nb, Real(0));
  res.specific_heats.assign(nb, Real(0));
  res.entropies.assign(nb, Real(0));
  res.effective_samples.assign(nb, Real(0));
  res.observable_expectations.assign(n_obs, std::vector<Complex>(nb));
  res.observable_errors.assign(n_obs, std::vector<Real>(nb, Real(0)));
  const double R = static_cast<double>(R_count);
  const double ln_D = std::log(static_cast<double>(D));

  PointSums<Real> sums(n_obs, R_count);
  for (std::size_t b = 0; b < nb; ++b) {
    vantrel::detail::check_interrupt();  // once per grid point: a pending Ctrl-C stops the sweep here
    const Real beta = beta_u[b];
    const ThermalLevel<Real>& level = beta < Real(0) ? highest : lowest;  // every exponent ≤ 0
    if (level.merge_matters(beta)) {  // the first such point, its split in H's units
      if (res.level_merge.points++ == 0)
        res.level_merge = {beta_grid[b], vantrel::detail::from_energy_unit(level.unresolved, k), 1};
    }
    sums.add_all(samples, beta, level);
    // Each result is formed in double and rounded once to Real.
    const double SZ = sums.SZ, shift = level.energy, beta_d = beta;  // E*, β
    res.effective_samples[b] = static_cast<Real>(sums.SZ2 > 0 ? SZ * SZ / sums.SZ2 : 0.0);  // Kish
    const double Zbar = SZ / R;
    if (!(SZ > 0 && Zbar > 0)) continue;
    const double L = std::log(Zbar) + ln_D;  // ln Z + β E*
    const double lnZ = L - shift * beta_d;
    res.partition_functions[b] = static_cast<Real>(std::exp(lnZ));  // +inf only beyond Real's largest value
    const double mean_eps = sums.SE / SZ;  // ⟨H − E*⟩
    res.internal_energies[b] = static_cast<Real>(shift + mean_eps);
    res.free_energies[b] = static_cast<Real>(beta_d > 0 ? shift - L / beta_d : 0.0);  // −ln Z/β; 0 for β ≤ 0
    res.specific_heats[b] = static_cast<Real>(specific_heat(std::max(0.0, sums.SE2 / SZ - mean_eps * mean_eps), beta_d));
    res.entropies[b] = static_cast<Real>(std::max(0.0, L + beta_d * mean_eps));  // S = ln Z̃ + β(U − E*) = ln Z + βU
    for (std::size_t o = 0; o < n_obs; ++o) {
      const std::complex<double> mean(sums.SO[o].real() / SZ, sums.SO[o].imag() / SZ);
      res.observable_expectations[o][b] = Complex(static_cast<Real>(mean.real()), static_cast<Real>(mean.imag()));
      if (R_count == 1) continue;
      // S2 = Σ_r |O_r − Z_r⟨O⟩|²
      double S2 = 0;
      for (std::size_t r = 0; r < R_count; ++r) {
        const std::complex<double> d = sums.O_r[o * R_count + r] - sums.Z_r[r] * mean;
        S2 += d.real() * d.real() + d.imag() * d.imag();
      }
      const double q = (R - 1) * R * (Zbar * Zbar);
      res.observable_errors[o][b] = static_cast<Real>(q > 0 ? std::sqrt(S2 / q) : 0.0);
    }
  }
  for (std::size_t b = 0; b < nb; ++b) {  // U = 2^k·U_u, F = 2^k·F_u
    res.internal_energies[b] = vantrel::detail::from_energy_unit(res.internal_energies[b], k);
    res.free_energies[b] = vantrel::detail::from_energy_unit(res.free_energies[b], k);
  }
  return res;
}

template void check_beta_grid<float>(const std::vector<float>&);
template void check_beta_grid<double>(const std::vector<double>&);
template void add_evaluation_memory<float>(std::vector<detail::MemoryItem>&, std::size_t, std::size_t, std::size_t);
template void add_evaluation_memory<double>(std::vector<detail::MemoryItem>&, std::size_t, std::size_t, std::size_t);
template FTLMSweepResultT<float> evaluate_sweep<float>(const std::vector<FTLMKrylovSampleT<float>>&,
                                                       const std::vector<float>&, std::size_t, const char*);
template FTLMSweepResultT<double> evaluate_sweep<double>(const std::vector<FTLMKrylovSampleT<double>>&,
                                                         const std::vector<double>&, std::size_t, const char*);

}  // namespace vantrel::thermo
