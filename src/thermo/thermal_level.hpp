// The level every Boltzmann weight of the finite-temperature estimators is
// taken relative to, read from the samples' Ritz values to their rounding.
//
// A weight w_k = e^{−β(E_k − E*)} with E* the extreme Ritz value on the side
// of β's sign (the lowest for β ≥ 0, the highest for β < 0) never overflows.
// But the Ritz values of one level differ between samples, and within a sample
// between a value and its ghost copies, by rounding: without
// reorthogonalisation converged copies of one level lie up to about
// 30·ε·max|E_k| apart at m = 100 steps and 80·ε·max|E_k| at m = 400, although
// each lies within its error bound b_k = |β_n·z_k[n−1]| (often below 1e-20) of
// the level in exact arithmetic. β multiplies that spread, so past
// β ≈ 1/spread the weights would pick one sample's rounding and C = β²·var
// would grow as β². Hence the Ritz values within the band
//   depth(E_k) ≤ δ,  δ = 4·m·ε·max_k |E_k|     (thermo/level_band.hpp)
// count as one level, placed at their mean weighted by the start-vector
// overlaps s_k² over all samples,
//   E* = E_ext + Σ_band s_k² (E_k − E_ext) / Σ_band s_k²,
// and each weight uses the excitation
//   ε_k = 0 for E_k in the band,  ε_k = E_k − E* beyond it,
// which keeps every exponent −β·ε_k ≤ 0.
//
// δ is wider than the rounding, and in single precision wider than splittings
// the run resolves (4·m·ε·max|E| is 1e-4 at m = 100 on a ring of 11 spins).
// A sample resolves a second level when, above its lowest significant Ritz
// value a in the band (weight s_a² ≥ 1e-6 of the sample's largest there;
// ghosts carry about ε² of it), a significant value v lies beyond both error
// bounds and the rounding of a separation within one run:
//   depth(E_v) − depth(E_a) > b_a + b_v + ρ,  ρ = 8·ε·max|E_k|.
// Copies of one level rarely do so, a genuine splitting does so in nearly all
// samples. So when more than half of the samples with Ritz values resolve a
// split, the band ends at the (lower) median of their midpoints
// (E_a + E_v)/2, and the level above stays a level of its own.
//
// The band weighs e^0 = 1 at every β, so as β → ±∞ only the level's overlap
// remains: U = F = E*, C = 0 and S = ln(D·Σ_band s_k²/R). Where β·δ is small
// the weights change only by factors e^{O(β·δ)}, the rounding they carried.
// Whether the band, so cut, may still merge distinct levels is a separate
// question, answered from the samples' own evidence in
// thermo/level_merge_evidence.hpp.
//
// Interfaces (namespace vantrel::thermo, Real = float or double):
//   ThermalLevel<Real>             E*, the band's inner edge and the split Δ
//                                  merged on the samples' evidence (0: none);
//                                  excitation(E) = ε_k; merge_matters(β);
//   ThermalLevel<Real>::at(E, hi)  the level E* = E alone (a band of width 0);
//   estimate_level<Real>(band)     E* and the edge from the collected band;
//   thermal_level<Real>(highest, for_each_sample)
//       the level of the lowest (highest = false) or highest Ritz values,
//       with Δ; for_each_sample as in collect_level_band (called twice).
//       When no sample has a finite extreme value the level's energy is ±∞
//       (or NaN).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "thermo/level_band.hpp"
#include "thermo/level_merge_evidence.hpp"

namespace vantrel::thermo {

template <class Real>
struct ThermalLevel {
  Real energy = 0;       // E*
  Real edge = 0;         // the band's inner end: E_ext + δ (lowest level) or E_ext − δ (highest), or the cut
  bool highest = false;  // the level of the highest Ritz values (β < 0)
  Real unresolved = 0;   // Δ: the split merged on the samples' evidence (0: none)

  static ThermalLevel at(Real energy, bool highest) { return {energy, energy, highest, Real(0)}; }

  bool in_band(Real E) const { return on_extreme_side(highest, E, edge); }
  // ε_k = 0 in the band, E_k − E* beyond it (NaN stays NaN)
  Real excitation(Real E) const { return in_band(E) ? Real(0) : E - energy; }
  // whether counting that split as one level changes weights at β by more than 5 %: |β|·Δ > 0.05
  bool merge_matters(Real beta) const {
    return unresolved > Real(0) && std::abs(beta) * unresolved > Real(detail_level::kMergeMatters);
  }
};

namespace detail_level {

// A significant Ritz value, relative to the sample's largest weight in the
// band: ghost copies of a level carry about ε² of its weight.
inline constexpr double kSignificantWeight = 1e-6;

// The first split one sample's band entries resolve: `split` = depth(E_v) −
// depth(E_a) and `middle` = (depth(E_a) + depth(E_v))/2, a the lowest
// significant value in the band, v the first significant one beyond b_a +
// b_v + ρ. False when the sample resolves none.
template <class Real>
bool resolved_split(const LevelBand<Real>& band, const std::vector<BandEntry<Real>>& near, Real rho, Real& split,
                    Real& middle) {
  // the band's entries, in order of depth
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < near.size(); ++k)
    if (band.within_delta(near[k].energy)) order.push_back(k);
  auto depth_of = [&](std::size_t k) { return band.depth(near[k].energy); };
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return depth_of(i) < depth_of(j); });
  const Real largest =
      largest_weight(near, [&band](const BandEntry<Real>& entry) { return band.within_delta(entry.energy); });
  const Real floor = Real(kSignificantWeight) * largest;
  bool have_anchor = false;
  std::size_t a = 0;
  for (const std::size_t k : order) {
    if (!(near[k].weight >= floor) || largest == Real(0)) continue;
    if (!have_anchor) {  // a: the lowest significant value
      have_anchor = true;
      a = k;
      continue;
    }
    const Real d_a = depth_of(a), d_v = depth_of(k);
    if (d_v - d_a > near[a].bound + near[k].bound + rho) {  // E_v − E_a > b_a + b_v + ρ
      split = d_v - d_a;
      middle = (d_a + d_v) * Real(0.5);
      return true;
    }
  }
  return false;
}

}  // namespace detail_level

// E* and the band's edge: the band cut where most samples resolve a level
// above, and the mean of its values weighted by s_k².
template <class Real>
ThermalLevel<Real> estimate_level(const LevelBand<Real>& band) {
  const bool highest = band.highest;
  const Real extreme = band.extreme;
  ThermalLevel<Real> level = ThermalLevel<Real>::at(extreme, highest);
  if (!std::isfinite(extreme)) return level;
  level.edge = band.at_depth(band.delta);

  // the midpoints of the splits the samples resolve within δ
  const Real rho = Real(detail_level::kSplitRounding) * band.scale;  // ρ = 8·ε·max|E|
  std::vector<Real> middles;
  if (band.delta > rho)  // δ ≤ ρ (a single step): nothing to resolve within it
    for (const auto& near : band.samples) {
      Real split = 0, middle = 0;
      if (detail_level::resolved_split(band, near, rho, split, middle)) middles.push_back(middle);
    }
  if (2 * middles.size() > band.samples.size()) {  // most samples resolve a level above: cut at their midpoints
    std::sort(middles.begin(), middles.end());
    const Real middle = middles[(middles.size() - 1) / 2];  // the (lower) median
    level.edge = band.at_depth(middle);
  }

  // E* = E_ext + Σ_band s_k² (E_k − E_ext) / Σ_band s_k²
  Real moment = 0, overlap = 0;
  for (const auto& near : band.samples)
    for (const BandEntry<Real>& entry : near) {
      if (!level.in_band(entry.energy)) continue;
      moment += entry.weight * (entry.energy - extreme);
      overlap += entry.weight;
    }
  if (overlap > Real(0)) {  // kept within the band so that every ε_k beyond it is ≥ 0
    const Real mean = extreme + moment / overlap;
    level.energy = highest ? std::max(level.edge, mean) : std::min(level.edge, mean);
  }
  return level;
}

template <class Real, class ForEachSample>
ThermalLevel<Real> thermal_level(bool highest, ForEachSample&& for_each_sample) {
  const LevelBand<Real> band = collect_level_band<Real>(highest, for_each_sample);
  ThermalLevel<Real> level = estimate_level(band);
  level.unresolved = merged_split(band, level.edge);
  return level;
}

}  // namespace vantrel::thermo
