#include "thermo/ftlm_estimators.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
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

// e^x for an exponent x ≤ 0, taken as 0 below e^−80.
inline double boltzmann_factor(double x) { return x >= kWeightCut ? std::exp(x) : 0.0; }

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
    const double b = beta;
    double Z = 0, Es = 0, E2s = 0;
    phi.assign(n, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
      const double eps = level.excitation(E[k]);  // ε_k: 0 on the level, E_k − E* beyond
      const double x = eps * (-b);                // −β·ε_k ≤ 0
      const double w = boltzmann_factor(x);       // Boltzmann weight
      const double s_k = s[k];
      const double t = (s_k * s_k) * w;  // s_k² w_k
      Z += t;
      Es += eps * t;
      E2s += (eps * eps) * t;
      if (n_present > 0) {
        // φ_j += e^{x/2} s_k q_kj
        const double h = boltzmann_factor(x * 0.5);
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
  return std::isfinite(beta2) ? variance * beta2 : (variance * beta) * beta;
}

// k of the unit H_u = 2^−k·H the samples' Ritz values are in. One unit for
// all: samples of Hamiltonians solved in different units would mix Ritz
// values of different scales, so those are refused.
template <class Real>
int common_energy_exponent(const std::vector<FTLMKrylovSampleT<Real>>& samples, const char* call) {
  const int k = samples.front().energy_exponent;
  for (const auto& s : samples)
    if (s.energy_exponent != k)
      throw std::invalid_argument(std::string(call) + ": the samples come from Hamiltonians solved in different "
                                  "energy units (2^" + std::to_string(k) + " and 2^" +
                                  std::to_string(s.energy_exponent) + ")");
  return k;
}

// s of the frame H_u − s the samples' Ritz values are in (hamiltonian/offset_frame.hpp).
// One frame for all, for the reason of one unit: s is a property of the
// Hamiltonian, so samples of one H share it, and samples of different
// Hamiltonians are refused rather than mixed.
template <class Real>
double common_energy_shift(const std::vector<FTLMKrylovSampleT<Real>>& samples, const char* call) {
  const double s = samples.front().energy_shift;
  for (const auto& sample : samples)
    if (!(sample.energy_shift == s)) {
      char text[96];
      std::snprintf(text, sizeof text, "%.17g and %.17g", s, sample.energy_shift);
      throw std::invalid_argument(std::string(call) + ": the samples come from Hamiltonians solved in "
                                              "different frames H - s (s = " + text + ")");
    }
  return s;
}

// D: `dimension` when given, else the first sample's non-zero dimension, else 1.
template <class Real>
std::size_t sweep_dimension(const std::vector<FTLMKrylovSampleT<Real>>& samples, std::size_t dimension) {
  std::size_t D = dimension;
  for (std::size_t i = 0; D == 0 && i < samples.size(); ++i) D = samples[i].dimension;
  return D == 0 ? 1 : D;
}

// n_obs = max_r (observables projected in sample r)
template <class Real>
std::size_t observable_count(const std::vector<FTLMKrylovSampleT<Real>>& samples) {
  std::size_t n_obs = 0;
  for (const auto& s : samples) n_obs = std::max(n_obs, s.projected_operators.size());
  return n_obs;
}

// E* of the grid: the lowest level of all samples for β ≥ 0, the highest for
// β < 0 (formed only when the grid has a β < 0).
template <class Real>
struct SweepLevels {
  ThermalLevel<Real> lowest, highest;
  // the level of inverse temperature β, so that every exponent −β·ε_k ≤ 0
  const ThermalLevel<Real>& at(Real beta) const { return beta < Real(0) ? highest : lowest; }
};

// The levels of the samples on the grid `beta_grid`; none where a level's
// energy is not finite (no sample has a finite extreme Ritz value).
template <class Real>
std::optional<SweepLevels<Real>> sweep_levels(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                              const std::vector<Real>& beta_grid) {
  // f(E, s, b) over the samples: Ritz values, first components, error bounds
  auto for_each_sample = [&samples](auto&& f) {
    std::vector<Real> bounds;
    for (const auto& s : samples) {
      sample_bounds(s, bounds);
      f(s.ritz_values, s.first_components, bounds);
    }
  };
  const ThermalLevel<Real> lowest = thermal_level<Real>(false, for_each_sample);
  if (!std::isfinite(lowest.energy)) return std::nullopt;
  const bool negative_beta = std::any_of(beta_grid.begin(), beta_grid.end(), [](Real b) { return b < Real(0); });
  const ThermalLevel<Real> highest = negative_beta ? thermal_level<Real>(true, for_each_sample) : lowest;
  if (!std::isfinite(highest.energy)) return std::nullopt;
  return SweepLevels<Real>{lowest, highest};
}

// Claims what the evaluation of R samples on n_beta grid points with n_obs
// observables holds, under the name `call`.
template <class Real>
void claim_evaluation_memory(const char* call, std::size_t n_beta, std::size_t R, std::size_t n_obs) {
  detail::MemoryRequest evaluation{call, "the evaluation of " + std::to_string(R) + " samples at " +
                                             std::to_string(n_beta) + " grid points"};
  add_evaluation_memory<Real>(evaluation.items, n_beta, R, n_obs);
  detail::claim_memory(evaluation);
}

// The result on `beta_grid`, every estimate 0 until its grid point is evaluated.
template <class Real>
FTLMSweepResultT<Real> zero_sweep_result(std::size_t D, const std::vector<Real>& beta_grid, std::size_t n_obs) {
  const std::size_t nb = beta_grid.size();
  FTLMSweepResultT<Real> res;
  res.dimension = D;
  res.beta_grid = beta_grid;
  res.partition_functions.assign(nb, Real(0));
  res.free_energies.assign(nb, Real(0));
  res.internal_energies.assign(nb, Real(0));
  res.specific_heats.assign(nb, Real(0));
  res.entropies.assign(nb, Real(0));
  res.effective_samples.assign(nb, Real(0));
  // row by row: a prototype row to copy from would be one more row than the claim holds
  res.observable_expectations.resize(n_obs);
  res.observable_errors.resize(n_obs);
  for (auto& row : res.observable_expectations) row.assign(nb, std::complex<Real>(0));
  for (auto& row : res.observable_errors) row.assign(nb, Real(0));
  return res;
}

// Counts a grid point where the level merges a split that matters at β_u
// (ThermalLevel::merge_matters); the first such point keeps its β as given
// and the split Δ in H's units, 2^k·Δ_u.
template <class Real>
void note_level_merge(LevelMergeT<Real>& merge, const ThermalLevel<Real>& level, Real beta_u, Real beta, int k) {
  if (!level.merge_matters(beta_u)) return;
  if (merge.points++ == 0) merge = {beta, vantrel::detail::from_energy_unit(level.unresolved, k), 1};
}

// ⟨O⟩ = Σ O_r / Σ Z_r and, for R > 1,
//   err = sqrt(Σ_r |O_r − Z_r⟨O⟩|² / ((R−1) R Zbar²))
// at grid point b, for every observable.
template <class Real>
void store_observable_estimates(FTLMSweepResultT<Real>& res, std::size_t b, const PointSums<Real>& sums,
                                double Zbar) {
  using Complex = std::complex<Real>;
  const std::size_t R_count = sums.Z_r.size();
  const double R = static_cast<double>(R_count), SZ = sums.SZ;
  for (std::size_t o = 0; o < res.observable_expectations.size(); ++o) {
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

// Grid point b from its sums (Zbar = Σ Z_r / R, L = ln Zbar + ln D):
//   N_eff = (Σ Z_r)² / Σ Z_r²,  ln Z = L − β E*,  U = E* + Σ E_r / Σ Z_r,
//   F = E* − L/β (β > 0; 0 for β ≤ 0),  C = β² (Σ E2_r/Σ Z_r − (Σ E_r/Σ Z_r)²),
//   S = L + β Σ E_r/Σ Z_r,
// and the observables (store_observable_estimates); all but N_eff stay 0
// where Σ Z_r or Zbar is not positive. Each result is formed in double and
// rounded once to Real; U and F are in the unit of the sums. `level` is E*
// in the samples' frame H_u − s and `frame_shift` is s: the weights and the
// moments stay in the frame, and E* + s, the level as an energy of H_u, is
// formed in double where an energy leaves (ln Z, U, F), so that C and S carry
// no rounding of s and U, F only their own.
template <class Real>
void store_point_estimates(FTLMSweepResultT<Real>& res, std::size_t b, const PointSums<Real>& sums, double level,
                           double frame_shift, double beta, double ln_D) {
  const double SZ = sums.SZ, R = static_cast<double>(sums.Z_r.size());
  const double shift = frame_shift == 0 ? level : level + frame_shift;  // E* of H_u
  res.effective_samples[b] = static_cast<Real>(sums.SZ2 > 0 ? SZ * SZ / sums.SZ2 : 0.0);  // Kish
  const double Zbar = SZ / R;
  if (!(SZ > 0 && Zbar > 0)) return;
  const double L = std::log(Zbar) + ln_D;  // ln Z + β E*
  const double lnZ = L - shift * beta;
  res.partition_functions[b] = static_cast<Real>(std::exp(lnZ));  // +inf only beyond Real's largest value
  const double mean_eps = sums.SE / SZ;  // ⟨H − E*⟩
  res.internal_energies[b] = static_cast<Real>(shift + mean_eps);
  res.free_energies[b] = static_cast<Real>(beta > 0 ? shift - L / beta : 0.0);  // −ln Z/β; 0 for β ≤ 0
  res.specific_heats[b] = static_cast<Real>(specific_heat(std::max(0.0, sums.SE2 / SZ - mean_eps * mean_eps), beta));
  res.entropies[b] = static_cast<Real>(std::max(0.0, L + beta * mean_eps));  // S = ln Z̃ + β(U − E*) = ln Z + βU
  store_observable_estimates(res, b, sums, Zbar);
}

// U = 2^k·U_u, F = 2^k·F_u: the energies of the result in H's units.
template <class Real>
void energies_from_unit(FTLMSweepResultT<Real>& res, int k) {
  for (std::size_t b = 0; b < res.beta_grid.size(); ++b) {
    res.internal_energies[b] = vantrel::detail::from_energy_unit(res.internal_energies[b], k);
    res.free_energies[b] = vantrel::detail::from_energy_unit(res.free_energies[b], k);
  }
}

}  // namespace

template <class Real>
void check_beta_grid(const std::vector<Real>& beta_grid) {
  for (std::size_t b = 0; b < beta_grid.size(); ++b) {
    vantrel::detail::check_interrupt_every_entries(b, vantrel::detail::kGridInterruptStride);  // Ctrl-C on a long grid
    const Real beta = beta_grid[b];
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

// The estimators of the header, grid point by grid point over all samples.
template <class Real>
FTLMSweepResultT<Real> evaluate_sweep(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                      const std::vector<Real>& beta_grid, std::size_t dimension,
                                      const char* call) {
  check_beta_grid(beta_grid);
  if (samples.empty() || beta_grid.empty()) return {};
  // The Ritz values are in the unit of H_u = 2^−k·H: β_u = 2^k·β, formed
  // point by point (a grid of them would be one more grid than the claim
  // holds), and U, F are scaled back to E = 2^k·E_u at the end.
  const int k = common_energy_exponent(samples, call);
  const double frame_shift = common_energy_shift(samples, call);  // Ritz values and levels are of H_u − s
  const std::size_t D = sweep_dimension(samples, dimension);
  const std::size_t n_obs = observable_count(samples);
  const std::optional<SweepLevels<Real>> levels = sweep_levels(samples, beta_grid);
  if (!levels) return {};
  claim_evaluation_memory<Real>(call, beta_grid.size(), samples.size(), n_obs);

  FTLMSweepResultT<Real> res = zero_sweep_result(D, beta_grid, n_obs);
  const double ln_D = std::log(static_cast<double>(D));
  PointSums<Real> sums(n_obs, samples.size());
  for (std::size_t b = 0; b < beta_grid.size(); ++b) {
    vantrel::detail::check_interrupt();  // once per grid point: a pending Ctrl-C stops the sweep here
    const Real beta_u = vantrel::detail::inverse_energy_to_unit(beta_grid[b], k);
    const ThermalLevel<Real>& level = levels->at(beta_u);
    note_level_merge(res.level_merge, level, beta_u, beta_grid[b], k);
    sums.add_all(samples, beta_u, level);
    store_point_estimates(res, b, sums, level.energy, frame_shift, beta_u, ln_D);
  }
  energies_from_unit(res, k);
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
