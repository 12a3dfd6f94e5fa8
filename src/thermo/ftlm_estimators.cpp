#include "thermo/ftlm_estimators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vantrel::thermo {

namespace {

// ln Z above this overflows Z: 700 in double, 85 in single precision.
template <class Real>
constexpr Real ln_z_overflow() {
  return sizeof(Real) == sizeof(float) ? Real(85) : Real(700);
}

constexpr double kWeightCut = -80;  // e^x below this exponent counts as 0

}  // namespace

template <class Real>
SweepEstimator<Real>::SweepEstimator(const std::vector<Real>& beta_grid, std::size_t n_observables,
                                     std::size_t n_samples, Real E_min)
    : grid_(beta_grid),
      n_obs_(n_observables),
      R_(n_samples),
      E_min_(E_min),
      SZ_(grid_.size()),
      SZ2_(grid_.size()),
      SE_(grid_.size()),
      SE2_(grid_.size()),
      SO_(n_obs_ * grid_.size()),
      Z_r_(grid_.size() * R_),
      O_r_(n_obs_ * grid_.size() * R_) {}

template <class Real>
void SweepEstimator<Real>::add_sample(std::size_t r, const std::vector<Real>& E, const std::vector<Real>& s,
                                      const std::vector<std::vector<Real>>& q,
                                      const std::vector<const Complex*>& matrices) {
  const std::size_t n = E.size();
  if (n == 0) return;  // no Ritz value: adds nothing, still counts in R
  const std::size_t nb = grid_.size();
  const std::size_t n_present = std::min(matrices.size(), n_obs_);
  const Real cut = Real(kWeightCut);
  std::vector<Real> phi(n);
  for (std::size_t b = 0; b < nb; ++b) {
    const Real beta = grid_[b];
    Real Z = 0, Es = 0, E2s = 0;
    std::fill(phi.begin(), phi.end(), Real(0));
    for (std::size_t k = 0; k < n; ++k) {
      const Real x = (E[k] - E_min_) * (-beta);           // −β(E_k − E_min)
      const Real w = x >= cut ? std::exp(x) : Real(0);      // Boltzmann weight
      const Real t = (s[k] * s[k]) * w;                     // s_k² w_k
      const Real eps = E[k] - E_min_;                       // shifted energy ε_k
      Z += t;
      Es += eps * t;
      E2s += (eps * eps) * t;
      if (n_present > 0) {
        // φ_j += e^{x/2} s_k q_kj
        const Real h = x * Real(0.5) >= cut ? std::exp(x * Real(0.5)) : Real(0);
        const Real c = h * s[k];
        for (std::size_t j = 0; j < n; ++j) phi[j] += c * q[k][j];
      }
    }
    SZ_[b] += Z;
    SE_[b] += Es;
    SE2_[b] += E2s;
    Z_r_[b * R_ + r] = Z;
    SZ2_[b] += Z * Z;
    // O_r = Σ_i Σ_j φ_j (M_ij φ_i), φ real
    for (std::size_t o = 0; o < n_present; ++o) {
      const Complex* M = matrices[o];
      Complex O(0);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) O += phi[j] * (M[i * n + j] * phi[i]);
      O_r_[(o * nb + b) * R_ + r] = O;
      SO_[o * nb + b] += O;
    }
  }
}

template <class Real>
FTLMSweepResultT<Real> SweepEstimator<Real>::finish(std::size_t D) const {
  const std::size_t nb = grid_.size();
  FTLMSweepResultT<Real> res;
  res.dimension = D;
  res.beta_grid = grid_;
  res.partition_functions.assign(nb, Real(0));
  res.free_energies.assign(nb, Real(0));
  res.internal_energies.assign(nb, Real(0));
  res.specific_heats.assign(nb, Real(0));
  res.entropies.assign(nb, Real(0));
  res.effective_samples.assign(nb, Real(0));
  res.observable_expectations.assign(n_obs_, std::vector<Complex>(nb));
  res.observable_errors.assign(n_obs_, std::vector<Real>(nb, Real(0)));
  const Real R = static_cast<Real>(R_);
  const Real ln_D = std::log(static_cast<Real>(D));

  for (std::size_t b = 0; b < nb; ++b) {
    const Real beta = grid_[b];
    const Real SZ = SZ_[b];
    res.effective_samples[b] = SZ2_[b] > Real(0) ? SZ * SZ / SZ2_[b] : Real(0);  // Kish
    const Real Zbar = SZ / R;
    if (!(SZ > Real(0) && Zbar > Real(0))) continue;
    const Real L = std::log(Zbar) + ln_D;  // ln Z + β E_min
    const Real lnZ = L - E_min_ * beta;
    res.partition_functions[b] = lnZ < ln_z_overflow<Real>() ? std::exp(lnZ) : std::numeric_limits<Real>::infinity();
    const Real mean_eps = SE_[b] / SZ;  // ⟨H − E_min⟩
    res.internal_energies[b] = E_min_ + mean_eps;
    res.free_energies[b] = beta > Real(0) ? E_min_ - L / beta : Real(0);
    res.specific_heats[b] = std::max(Real(0), SE2_[b] / SZ - mean_eps * mean_eps) * (beta * beta);
    for (std::size_t o = 0; o < n_obs_; ++o) {
      const Complex mean(SO_[o * nb + b].real() / SZ, SO_[o * nb + b].imag() / SZ);
      res.observable_expectations[o][b] = mean;
      if (R_ == 1) continue;
      // S2 = Σ_r |O_r − Z_r⟨O⟩|²
      Real S2 = 0;
      for (std::size_t r = 0; r < R_; ++r) {
        const Complex d = O_r_[(o * nb + b) * R_ + r] - Z_r_[b * R_ + r] * mean;
        S2 += d.real() * d.real() + d.imag() * d.imag();
      }
      const Real q = (R - Real(1)) * R * (Zbar * Zbar);
      res.observable_errors[o][b] = q > Real(0) ? std::sqrt(S2 / q) : Real(0);
    }
  }

  // Entropy over the grid sorted by β.
  std::vector<std::size_t> order(nb);
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return grid_[a] < grid_[b]; });
  const Real threshold = Real(1e-4);
  if (nb > 0 && grid_[order[0]] <= threshold) {
    // S(β) = ln D − ∫_0^β C(β')/β' dβ', trapezoid rule from β = 0 where S = ln D
    Real beta_prev = 0, f_prev = 0, T = 0;
    for (std::size_t idx : order) {
      const Real beta = grid_[idx];
      const Real f = beta == Real(0) ? Real(0) : res.specific_heats[idx] / beta;
      if (beta > beta_prev) T += (beta - beta_prev) * Real(0.5) * (f_prev + f);
      res.entropies[idx] = std::max(Real(0), ln_D - T);
      beta_prev = beta;
      f_prev = f;
    }
  } else {
    for (std::size_t b = 0; b < nb; ++b) {
      const Real beta = grid_[b];
      res.entropies[b] =
          beta > Real(0) ? std::max(Real(0), beta * (res.internal_energies[b] - res.free_energies[b])) : ln_D;
    }
  }
  return res;
}

template <class Real>
void check_beta_grid(const std::vector<Real>& beta_grid) {
  for (Real beta : beta_grid)
    if (std::isnan(beta)) throw std::invalid_argument("beta_grid contains a value that is not a number");
}

template <class Real>
FTLMSweepResultT<Real> evaluate_sweep(const std::vector<FTLMKrylovSampleT<Real>>& samples,
                                      const std::vector<Real>& beta_grid, std::size_t dimension) {
  check_beta_grid(beta_grid);
  if (samples.empty() || beta_grid.empty()) return {};
  // D: given, else the first sample's non-zero dimension, else 1
  std::size_t D = dimension;
  for (std::size_t i = 0; D == 0 && i < samples.size(); ++i) D = samples[i].dimension;
  if (D == 0) D = 1;
  std::size_t n_obs = 0;
  Real E_min = std::numeric_limits<Real>::infinity();  // lowest Ritz value of all samples
  for (const auto& s : samples) {
    n_obs = std::max(n_obs, s.projected_operators.size());
    if (!s.ritz_values.empty() && s.ritz_values[0] < E_min) E_min = s.ritz_values[0];
  }
  if (!(std::abs(E_min) <= std::numeric_limits<Real>::max())) return {};

  SweepEstimator<Real> est(beta_grid, n_obs, samples.size(), E_min);
  std::vector<const std::complex<Real>*> matrices;
  for (std::size_t r = 0; r < samples.size(); ++r) {
    const auto& s = samples[r];
    matrices.clear();
    for (const auto& p : s.projected_operators) matrices.push_back(p.matrix.data());
    est.add_sample(r, s.ritz_values, s.first_components, s.ritz_vectors, matrices);
  }
  return est.finish(D);
}

template class SweepEstimator<float>;
template class SweepEstimator<double>;
template void check_beta_grid<float>(const std::vector<float>&);
template void check_beta_grid<double>(const std::vector<double>&);
template FTLMSweepResultT<float> evaluate_sweep<float>(const std::vector<FTLMKrylovSampleT<float>>&,
                                                       const std::vector<float>&, std::size_t);
template FTLMSweepResultT<double> evaluate_sweep<double>(const std::vector<FTLMKrylovSampleT<double>>&,
                                                         const std::vector<double>&, std::size_t);

}  // namespace vantrel::thermo
