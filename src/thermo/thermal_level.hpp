// The level every Boltzmann weight of the finite-temperature estimators is
// taken relative to, read from the samples' Ritz values to their rounding.
//
// A weight w_k = e^{−β(E_k − E*)} with E* the extreme Ritz value on the side
// of β's sign (the lowest for β ≥ 0, the highest for β < 0) never overflows.
// But the Ritz values of one level differ between samples, and within a sample
// between a value and its ghost copies, by rounding: a Lanczos run without
// reorthogonalisation puts converged copies of one level up to about
// 30·ε·max|E_k| apart at m = 100 and 80·ε·max|E_k| at m = 400 (Heisenberg
// rings, both precisions), although each lies within its Ritz error bound
// b_k = |β_n·z_k[n−1]| (thermo/ritz_bounds.hpp, often below 1e-20) of the
// level in exact arithmetic. β multiplies that spread, so past β ≈ 1/spread
// the weights would pick one sample's rounding and C = β²·var would grow as
// β². Hence the Ritz values within a band
//   E_k ≤ edge,  edge = E_ext + δ,  δ = 4·m·ε·max_k |E_k|
// (m the most Ritz values of one sample, ε of Real; mirrored for the highest
// level) count as one level, placed at their mean weighted by the
// start-vector overlaps s_k² over all samples,
//   E* = E_ext + Σ_band s_k² (E_k − E_ext) / Σ_band s_k²,
// and each weight uses the excitation
//   ε_k = 0 for E_k in the band,  ε_k = E_k − E* beyond it,
// which keeps every exponent −β·ε_k ≤ 0.
//
// δ is wider than the rounding, and in single precision wider than splittings
// the run resolves (4·m·ε·max|E| is 1e-4 at m = 100 on a ring of 11 spins).
// A sample resolves a second level when, above its lowest significant Ritz
// value a (weight s_a² ≥ 1e-6 of the sample's largest within δ; ghosts carry
// about ε² of it), a significant value v lies beyond both error bounds and
// the rounding of a separation within one run:
//   E_v − E_a > b_a + b_v + ρ,  ρ = 8·ε·max|E_k|.
// Copies of one level never do so in most samples (measured: in at most 2 of
// 30, and then by under 30·ε·max|E|), a genuine splitting does so in nearly
// all. So when more than half of the samples with Ritz values resolve a split,
// the band ends at the median of their midpoints (E_a + E_v)/2, and the level
// above stays a level of its own. When only a minority does, the band still
// merges those values; if at least a tenth of the samples (and two) resolve
// a split even beyond 32·ε·max|E| (more than copies of one level ever
// showed), `unresolved` records the smallest such split Δ: where |β|·Δ > 0.05
// the result then depends on taking them as one level (ftlm_estimators and
// ftlm_dynamics report it).
//
// The band weighs e^0 = 1 at every β, so as β → ±∞ only the level's overlap
// remains: U = F = E*, C = 0 and S = ln(D·Σ_band s_k²/R). Where β·δ is small
// the weights change only by factors e^{O(β·δ)}, the rounding they carried.
//
// Interfaces (namespace vantrel::thermo, Real = float or double):
//   ThermalLevel<Real>             E*, the band's inner edge and the smallest
//                                  split merged against the evidence of a
//                                  minority of samples; excitation(E) = ε_k;
//   ThermalLevel<Real>::at(E, hi)  the level E* = E alone (a band of width 0);
//   thermal_level<Real>(highest, for_each_sample)
//       the level of the lowest (highest = false) or highest Ritz values;
//       for_each_sample(f) calls f(E, s, b) for every sample, E its Ritz values
//       ascending, s their first components and b their error bounds (it is
//       called four times). When no sample has a finite extreme value the
//       level's energy is ±∞ (or NaN).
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
  Real unresolved = 0;   // smallest split within the band that a minority of samples resolves (0: none)

  static ThermalLevel at(Real energy, bool highest) { return {energy, energy, highest, Real(0)}; }

  bool in_band(Real E) const { return highest ? E >= edge : E <= edge; }
  // ε_k = 0 in the band, E_k − E* beyond it (NaN stays NaN)
  Real excitation(Real E) const { return in_band(E) ? Real(0) : E - energy; }
  // whether merging that split changes weights at β by more than 5 %: |β|·Δ > 0.05
  bool merge_matters(Real beta) const { return unresolved > Real(0) && std::abs(beta) * unresolved > Real(0.05); }
};

namespace detail_level {

// Weight of a significant Ritz value relative to the sample's largest within the band.
inline constexpr double kSignificantWeight = 1e-6;
// ρ = 8·ε·max|E|: the rounding of a separation of two Ritz values of one run.
inline constexpr double kSplitRounding = 8;
// 32·ε·max|E|: a split no copies of one level showed (at most 28·ε·max|E|).
inline constexpr double kClearSplit = 32;

// The first split sample (E, s, b) resolves within the band: depth(E) ≥ 0 is
// the distance from E_ext into the band (at most δ), `split` = E_v − E_a and
// `middle` = (E_a + E_v)/2 in depths. False when the sample resolves none.
template <class Real, class Depth>
bool resolved_split(const std::vector<Real>& E, const std::vector<Real>& s, const std::vector<Real>& b, Depth depth,
                    Real delta, Real rho, Real& split, Real& middle) {
  const std::size_t n = std::min({E.size(), s.size(), b.size()});
  // the band's entries, in order of depth
  std::vector<std::size_t> band;
  for (std::size_t k = 0; k < n; ++k)
    if (depth(E[k]) <= delta) band.push_back(k);
  std::sort(band.begin(), band.end(), [&](std::size_t i, std::size_t j) { return depth(E[i]) < depth(E[j]); });
  Real largest = 0;
  for (const std::size_t k : band) largest = std::max(largest, s[k] * s[k]);
  const Real floor = Real(kSignificantWeight) * largest;
  bool have_anchor = false;
  std::size_t a = 0;
  for (const std::size_t k : band) {
    if (!(s[k] * s[k] >= floor) || largest == Real(0)) continue;
    if (!have_anchor) {  // a: the lowest significant value
      have_anchor = true;
      a = k;
      continue;
    }
    const Real d_a = depth(E[a]), d_v = depth(E[k]);
    if (d_v - d_a > b[a] + b[k] + rho) {  // E_v − E_a > b_a + b_v + ρ
      split = d_v - d_a;
      middle = (d_a + d_v) * Real(0.5);
      return true;
    }
  }
  return false;
}

}  // namespace detail_level

template <class Real, class ForEachSample>
ThermalLevel<Real> thermal_level(bool highest, ForEachSample&& for_each_sample) {
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  auto finite = [](Real x) { return std::abs(x) <= std::numeric_limits<Real>::max(); };
  // E_ext: the extreme value (first or last of each ascending list); max|E| over
  // the finite ends of every list; m: the most Ritz values of a sample
  Real extreme = highest ? -inf : inf, magnitude = 0;
  std::size_t m = 0;
  auto scan_extent = [&](const std::vector<Real>& E, const std::vector<Real>&, const std::vector<Real>&) {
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
  const Real eps = std::numeric_limits<Real>::epsilon();
  const Real delta = Real(4) * static_cast<Real>(m) * eps * magnitude;
  ThermalLevel<Real> level = ThermalLevel<Real>::at(extreme, highest);
  level.edge = highest ? extreme - delta : extreme + delta;

  // Splits the samples resolve within δ: the band ends between the levels when
  // most samples resolve one; a minority's smallest split is recorded.
  const Real rho = Real(detail_level::kSplitRounding) * eps * magnitude;  // ρ = 8·ε·max|E|
  auto depth = [&](Real E) { return highest ? extreme - E : E - extreme; };
  const Real rho_clear = Real(detail_level::kClearSplit) * eps * magnitude;
  std::vector<Real> middles;
  Real smallest_clear = inf;
  std::size_t with_values = 0, clear = 0;
  auto find_splits = [&](const std::vector<Real>& E, const std::vector<Real>& s, const std::vector<Real>& b) {
    if (E.empty()) return;
    ++with_values;
    Real split = 0, middle = 0;
    if (!detail_level::resolved_split(E, s, b, depth, delta, rho, split, middle)) return;
    middles.push_back(middle);
    Real clear_split = 0;  // the same sample's first split beyond ρ_clear, if any
    if (detail_level::resolved_split(E, s, b, depth, delta, rho_clear, clear_split, middle)) {
      ++clear;
      smallest_clear = std::min(smallest_clear, clear_split);
    }
  };
  if (delta > rho) for_each_sample(find_splits);  // δ ≤ ρ (a single step): nothing to resolve within it
  const bool cut_by_majority = 2 * middles.size() > with_values;
  if (cut_by_majority) {  // most samples resolve a level above: the band ends at their midpoints
    std::sort(middles.begin(), middles.end());
    const Real middle = middles[(middles.size() - 1) / 2];  // the (lower) median
    level.edge = highest ? extreme - middle : extreme + middle;
  } else if (clear >= std::max<std::size_t>(2, (with_values + 9) / 10)) {  // a tenth of them, at least two
    level.unresolved = smallest_clear;
  }

  // Σ_band s_k² (E_k − E_ext) and Σ_band s_k²
  Real moment = 0, overlap = 0;
  auto sum_band = [&](const std::vector<Real>& E, const std::vector<Real>& s, const std::vector<Real>&) {
    for (std::size_t k = 0; k < E.size() && k < s.size(); ++k) {
      if (!level.in_band(E[k])) continue;
      const Real p = s[k] * s[k];  // s_k²
      moment += p * (E[k] - extreme);
      overlap += p;
    }
  };
  for_each_sample(sum_band);
  // Values of real weight (1e-2 of a sample's largest in the band) merged
  // from farther apart than ρ_clear may be distinct levels taken as one, even
  // after most samples cut the band (a multiplet split finer than that cut):
  // a split below the scatter of copies of one level (which, for a
  // degenerate level whose weight spreads over several copies, reaches a good
  // part of δ) looks the same. Their depth is recorded, so that a β where it
  // matters is reported rather than a possibly wrong result given without a
  // word.
  constexpr double kMergedWeight = 1e-2;  // a value of real weight: copies of a level carry far less
  Real merged_depth = 0;
  auto deepest_significant = [&](const std::vector<Real>& E, const std::vector<Real>& s, const std::vector<Real>&) {
    Real largest = 0;
    for (std::size_t k = 0; k < E.size() && k < s.size(); ++k)
      if (level.in_band(E[k])) largest = std::max(largest, s[k] * s[k]);
    for (std::size_t k = 0; k < E.size() && k < s.size(); ++k)
      if (level.in_band(E[k]) && s[k] * s[k] >= Real(kMergedWeight) * largest && largest > Real(0))
        merged_depth = std::max(merged_depth, depth(E[k]));
  };
  for_each_sample(deepest_significant);
  if (merged_depth > rho_clear && !(level.unresolved > Real(0))) level.unresolved = merged_depth;
  if (overlap > Real(0)) {  // E*, kept within the band so that every ε_k beyond it is ≥ 0
    const Real mean = extreme + moment / overlap;
    level.energy = highest ? std::max(level.edge, mean) : std::min(level.edge, mean);
  }
  return level;
}

}  // namespace vantrel::thermo
