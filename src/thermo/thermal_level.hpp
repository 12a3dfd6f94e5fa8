// The level every Boltzmann weight of the finite-temperature estimators is
// taken relative to, read from the samples' Ritz values to their rounding.
//
// A weight w_k = e^{−β(E_k − E*)} with E* the extreme Ritz value on the side
// of β's sign (the lowest for β ≥ 0, the highest for β < 0) never overflows.
// But the Ritz values of one level differ between samples, and within a sample
// between a value and its ghost copies, by rounding: a Lanczos run of m steps
// without reorthogonalisation puts them up to about m·ε·‖T‖ apart (measured
// on Heisenberg rings in both precisions: at most 0.9·m·ε·max|E_k| below the
// exact level). β multiplies that spread, so past β ≈ 1/(m·ε·‖T‖) the weights
// would pick one sample's rounding and C = β²·var would grow as β². Hence the
// Ritz values within the band
//   δ = 4·m·ε·max_k |E_k|     (m the most Ritz values of one sample, ε of Real)
// of the extreme one E_ext count as one level, placed at their mean weighted
// by the start-vector overlaps s_k² over all samples,
//   E* = E_ext + Σ_band s_k² (E_k − E_ext) / Σ_band s_k²,
// and each weight uses the excitation
//   ε_k = 0 for E_k in the band,  ε_k = E_k − E* beyond it,
// which keeps every exponent −β·ε_k ≤ 0. The band then weighs e^0 = 1 at
// every β, so as β → ±∞ only the level's overlap remains: U = F = E*, C = 0
// and S = ln(D·Σ_band s_k²/R). Where β·δ is small the weights change only by
// factors e^{O(β·δ)}, the rounding they carried already.
//
// Interfaces (namespace vantrel::thermo, Real = float or double):
//   ThermalLevel<Real>             E* and the band's inner edge; excitation(E) = ε_k;
//   ThermalLevel<Real>::at(E, hi)  the level E* = E alone (a band of width 0);
//   thermal_level<Real>(highest, for_each_sample)
//       the level of the lowest (highest = false) or highest Ritz values;
//       for_each_sample(f) calls f(E, s) for every sample, E its Ritz values
//       ascending and s their first components (it is called twice). When no
//       sample has a finite extreme value the level's energy is ±∞ (or NaN).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace vantrel::thermo {

template <class Real>
struct ThermalLevel {
  Real energy = 0;       // E*
  Real edge = 0;         // the band's inner end: E_ext + δ (lowest level) or E_ext − δ (highest)
  bool highest = false;  // the level of the highest Ritz values (β < 0)

  static ThermalLevel at(Real energy, bool highest) { return {energy, energy, highest}; }

  bool in_band(Real E) const { return highest ? E >= edge : E <= edge; }
  // ε_k = 0 in the band, E_k − E* beyond it (NaN stays NaN)
  Real excitation(Real E) const { return in_band(E) ? Real(0) : E - energy; }
};

template <class Real, class ForEachSample>
ThermalLevel<Real> thermal_level(bool highest, ForEachSample&& for_each_sample) {
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  auto finite = [](Real x) { return std::abs(x) <= std::numeric_limits<Real>::max(); };
  // E_ext: the extreme value (first or last of each ascending list); max|E| over
  // the finite ends of every list; m: the most Ritz values of a sample
  Real extreme = highest ? -inf : inf, magnitude = 0;
  std::size_t m = 0;
  auto scan_extent = [&](const std::vector<Real>& E, const std::vector<Real>&) {
    if (E.empty()) return;
    m = std::max(m, E.size());
    const Real end = highest ? E.back() : E.front();
    if (highest ? end > extreme : end < extreme) extreme = end;
    for (const Real x : {E.front(), E.back()})
      if (finite(x)) magnitude = std::max(magnitude, std::abs(x));
  };
  for_each_sample(scan_extent);
  if (!finite(extreme)) return ThermalLevel<Real>::at(extreme, highest);

  // δ = 4·m·ε·max|E_k|, the band E_ext … E_ext ± δ
  const Real delta = Real(4) * static_cast<Real>(m) * std::numeric_limits<Real>::epsilon() * magnitude;
  ThermalLevel<Real> level = ThermalLevel<Real>::at(extreme, highest);
  level.edge = highest ? extreme - delta : extreme + delta;
  // Σ_band s_k² (E_k − E_ext) and Σ_band s_k²
  Real moment = 0, overlap = 0;
  auto sum_band = [&](const std::vector<Real>& E, const std::vector<Real>& s) {
    for (std::size_t k = 0; k < E.size() && k < s.size(); ++k) {
      if (!level.in_band(E[k])) continue;
      const Real p = s[k] * s[k];  // s_k²
      moment += p * (E[k] - extreme);
      overlap += p;
    }
  };
  for_each_sample(sum_band);
  if (overlap > Real(0)) {  // E*, kept within the band so that every ε_k beyond it is ≥ 0
    const Real mean = extreme + moment / overlap;
    level.energy = highest ? std::max(level.edge, mean) : std::min(level.edge, mean);
  }
  return level;
}

}  // namespace vantrel::thermo
