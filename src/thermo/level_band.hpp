// The samples' Ritz values near the extreme one, which the level of the
// Boltzmann weights (thermo/thermal_level.hpp) and its warning
// (thermo/level_merge_evidence.hpp) are read from.
//
// Over all samples, E_ext is the extreme Ritz value on the side of β's sign
// (the lowest for β ≥ 0, the highest for β < 0) and
//   depth(E) = E − E_ext  (lowest),  E_ext − E  (highest)
// the distance into the spectrum. A Lanczos run without reorthogonalisation
// puts copies of one level up to about 30·ε·max|E_k| apart at m = 100 steps
// and 80·ε·max|E_k| at m = 400, so the Ritz values within
//   δ = 4·m·ε·max_k |E_k|
// of E_ext (m the most Ritz values of a sample, ε of Real, max|E_k| over the
// finite ends of every sample's list) are the candidates for one level. Each
// sample keeps, in its order of ascending E, the values within 2δ (a margin
// over both E ≤ E_ext + δ and depth(E) ≤ δ, which differ by rounding at the
// end) with their weights s_k² and error bounds b_k = |β_n·z_k[n−1]|
// (thermo/ritz_bounds.hpp): a few values per sample, not its whole list.
//
// Interfaces (namespace vantrel::thermo, Real = float or double):
//   BandEntry<Real>      {E, s², b} of one Ritz value;
//   LevelBand<Real>      E_ext, ε·max|E|, δ, the side, and per sample with
//                        Ritz values its entries near E_ext; depth(E),
//                        at_depth(d) (the E of depth d), within_delta(E) and
//                        inside(E, edge) (E on E_ext's side of `edge`);
//   on_extreme_side(highest, E, edge)   E ≤ edge (lowest) or E ≥ edge (highest);
//   detail_level::largest_weight(near, keep)   max s_k² over the entries `keep` admits;
//   collect_level_band<Real>(highest, for_each_sample)
//       for_each_sample(f) calls f(E, s, b) for every sample, E its Ritz
//       values ascending, s their first components and b their error bounds
//       (called twice: for the extent, then for the entries). When no sample
//       has a finite extreme value E_ext is ±∞ (or NaN) and nothing is kept.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace vantrel::thermo {

namespace detail_level {
// δ = 4·m·ε·max|E|: four times the steps' rounding, wider than copies of one
// level scatter (80·ε·max|E| at 400 steps against 1600·ε·max|E|).
inline constexpr double kBandPerStep = 4;
// ρ = 8·ε·max|E|: the rounding of a separation of two Ritz values of one run.
inline constexpr double kSplitRounding = 8;
}  // namespace detail_level

// Whether E lies on the extreme's side of `edge`, the edge included: what the
// weights count as the level and what its merge evidence reads are one test.
template <class Real>
bool on_extreme_side(bool highest, Real E, Real edge) {
  return highest ? E >= edge : E <= edge;
}

template <class Real>
struct BandEntry {
  Real energy;  // E_k
  Real weight;  // s_k²
  Real bound;   // b_k (+∞ where the sample gave none)
};

template <class Real>
struct LevelBand {
  bool highest = false;
  Real extreme = 0;  // E_ext
  Real scale = 0;    // ε·max|E_k|
  Real delta = 0;    // δ = 4·m·ε·max|E_k|
  std::vector<std::vector<BandEntry<Real>>> samples;  // per sample with Ritz values: its entries, E ascending

  Real depth(Real E) const { return highest ? extreme - E : E - extreme; }
  Real at_depth(Real d) const { return highest ? extreme - d : extreme + d; }  // E with depth(E) = d
  bool within_delta(Real E) const { return depth(E) <= delta; }                // depth(E) ≤ δ
  bool inside(Real E, Real edge) const { return on_extreme_side(highest, E, edge); }
};

namespace detail_level {
// The largest weight s_k² among a sample's entries that `keep` admits (0 where none).
template <class Real, class Keep>
Real largest_weight(const std::vector<BandEntry<Real>>& near, Keep keep) {
  Real largest = 0;
  for (const BandEntry<Real>& entry : near)
    if (keep(entry)) largest = std::max(largest, entry.weight);
  return largest;
}
}  // namespace detail_level

template <class Real, class ForEachSample>
LevelBand<Real> collect_level_band(bool highest, ForEachSample&& for_each_sample) {
  constexpr Real inf = std::numeric_limits<Real>::infinity();
  LevelBand<Real> band;
  band.highest = highest;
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
      if (std::isfinite(x)) magnitude = std::max(magnitude, std::abs(x));
  };
  for_each_sample(scan_extent);
  band.extreme = extreme;
  if (!std::isfinite(extreme)) return band;

  const Real eps = std::numeric_limits<Real>::epsilon();
  band.scale = eps * magnitude;                                                         // ε·max|E|
  band.delta = Real(detail_level::kBandPerStep) * static_cast<Real>(m) * eps * magnitude;  // δ = 4·m·ε·max|E|
  const Real reach = band.delta + band.delta;                                           // 2δ
  auto collect_near_values = [&](const std::vector<Real>& E, const std::vector<Real>& s, const std::vector<Real>& b) {
    if (E.empty()) return;
    std::vector<BandEntry<Real>>& near = band.samples.emplace_back();
    for (std::size_t k = 0; k < E.size() && k < s.size(); ++k)
      if (band.depth(E[k]) <= reach) near.push_back({E[k], s[k] * s[k], k < b.size() ? b[k] : inf});
  };
  for_each_sample(collect_near_values);
  return band;
}

}  // namespace vantrel::thermo
