// Whether the level of the Boltzmann weights (thermo/thermal_level.hpp) may
// count distinct levels as one, on the evidence the samples give.
//
// Each Ritz value E_k of a sample lies within its error bound
// b_k = |β_n·z_k[n−1]| (thermo/ritz_bounds.hpp) of an eigenvalue, up to the
// rounding of the run. Two values of one sample further apart than
//   |depth(E_v) − depth(E_a)| > b_a + b_v + ρ_c,  ρ_c = 32·ε·max|E_k|,
// therefore lie near two distinct eigenvalues: the sample shows distinct
// levels. Only values of real weight count (s_k² ≥ 1e-2 of the sample's
// largest), and only those within δ of the extreme (thermo/level_band.hpp),
// the candidates for one level. Over all pairs at once the test reads
//   max_k (d_k − b_k) − min_k (d_k + b_k) > ρ_c,  d_k = depth(E_k).
// Copies of one level (a unique or a degenerate one) reach that in at most one
// sample of a run (measured on Heisenberg, Ising and Hubbard models at 100 and
// 400 steps: at most 47·ε·max|E| in one sample of 50); a ground level split
// finer than δ shows it in a fifth to all of the samples. So at least a tenth
// of the samples with Ritz values, and two, must show distinct levels; a run
// of one sample has no second to ask, and its one sample decides (no false
// warning in 160 one-sample runs on unique and degenerate ground levels,
// where two asked made a merged 7-fold multiplet at β = 1e7 silent: S = 0.69
// for the exact 0).
//
// Given that evidence, the split Δ the result depends on is what the band
// (cut as thermal_level cuts it) merges within one sample: the spread
//   Δ_r = max d_k − min d_k  over the sample's values of real weight in the band,
// counted where it exceeds the rounding of a separation in one run
// (ρ = 8·ε·max|E|), and Δ is the (lower) median of Δ_r over the samples with
// Ritz values: most samples merge values that far apart. A band cut between
// resolved levels merges one value per sample (Δ = 0); one that merges a
// multiplet finer than the run resolves merges several (Δ of the multiplet's
// width). The scatter of one level's values between samples is no evidence
// and does not count. Where |β|·Δ > 0.05 the weights depend on that merge
// (ThermalLevel::merge_matters), and the functions warn.
//
// Interface (namespace vantrel::thermo, Real = float or double):
//   Real merged_split(band, edge)   Δ for the band ending at `edge` (0: no
//                                   evidence, or nothing merged beyond ρ).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "thermo/level_band.hpp"

namespace vantrel::thermo {

namespace detail_level {
// ρ_c = 32·ε·max|E|: copies of one level came that far apart beyond their bounds in at most one sample of a run.
inline constexpr double kClearSplit = 32;
// A value of real weight, relative to the sample's largest: ghost copies carry far less in most samples.
inline constexpr double kMergedWeight = 1e-2;
// At least 1/10 of the samples must show distinct levels: one run's rounding does not decide.
inline constexpr std::size_t kEvidenceShare = 10;
// ... and at least two samples, for the same reason when there are few (one when there is only one).
inline constexpr std::size_t kEvidenceSamples = 2;
// |β|·Δ above this changes the weights e^{−β·ε} by more than 5 %.
inline constexpr double kMergeMatters = 0.05;

// max_k upper(e_k) − min_k lower(e_k) over the sample's entries e_k that
// `keep` admits and that carry real weight (s_k² ≥ 1e-2 of the largest `keep`
// admits); none where no entry does.
template <class Real, class Keep, class Upper, class Lower>
std::optional<Real> span_of_real_weight(const std::vector<BandEntry<Real>>& near, Keep keep, Upper upper_of,
                                        Lower lower_of) {
  const Real largest = largest_weight(near, keep);
  if (!(largest > Real(0))) return std::nullopt;
  bool any = false;
  Real upper = 0, lower = 0;  // max upper(e), min lower(e)
  for (const BandEntry<Real>& entry : near) {
    if (!keep(entry) || !(entry.weight >= Real(kMergedWeight) * largest)) continue;
    upper = any ? std::max(upper, upper_of(entry)) : upper_of(entry);
    lower = any ? std::min(lower, lower_of(entry)) : lower_of(entry);
    any = true;
  }
  if (!any) return std::nullopt;
  return upper - lower;
}

// Whether two of the sample's values of real weight within δ lie further
// apart than b_a + b_v + ρ_c: max (d − b) − min (d + b) > ρ_c.
template <class Real>
bool shows_distinct_levels(const LevelBand<Real>& band, const std::vector<BandEntry<Real>>& near, Real clear) {
  auto within_delta = [&band](const BandEntry<Real>& entry) { return band.within_delta(entry.energy); };
  auto depth_less_bound = [&band](const BandEntry<Real>& entry) { return band.depth(entry.energy) - entry.bound; };
  auto depth_plus_bound = [&band](const BandEntry<Real>& entry) { return band.depth(entry.energy) + entry.bound; };
  const std::optional<Real> gap = span_of_real_weight(near, within_delta, depth_less_bound, depth_plus_bound);
  return gap && *gap > clear;
}

// Δ_r = max d − min d over the sample's values of real weight in the band
// ending at `edge`, 0 unless it exceeds ρ.
template <class Real>
Real merged_spread(const LevelBand<Real>& band, const std::vector<BandEntry<Real>>& near, Real edge, Real rho) {
  auto merged = [&band, edge](const BandEntry<Real>& entry) { return band.inside(entry.energy, edge); };
  auto depth = [&band](const BandEntry<Real>& entry) { return band.depth(entry.energy); };
  const Real spread = span_of_real_weight(near, merged, depth, depth).value_or(Real(0));
  return spread > rho ? spread : Real(0);
}

}  // namespace detail_level

template <class Real>
Real merged_split(const LevelBand<Real>& band, Real edge) {
  const std::size_t n = band.samples.size();
  if (n == 0) return 0;
  const Real clear = Real(detail_level::kClearSplit) * band.scale;  // ρ_c = 32·ε·max|E|
  const Real rho = Real(detail_level::kSplitRounding) * band.scale;  // ρ = 8·ε·max|E|
  std::size_t showing = 0;
  std::vector<Real> spreads;  // Δ_r
  spreads.reserve(n);
  for (const auto& near : band.samples) {
    if (detail_level::shows_distinct_levels(band, near, clear)) ++showing;
    spreads.push_back(detail_level::merged_spread(band, near, edge, rho));
  }
  const std::size_t needed = std::max(std::min(detail_level::kEvidenceSamples, n),
                                      (n + detail_level::kEvidenceShare - 1) / detail_level::kEvidenceShare);
  if (showing < needed) return 0;
  const auto median = spreads.begin() + static_cast<std::ptrdiff_t>((n - 1) / 2);  // the (lower) median
  std::nth_element(spreads.begin(), median, spreads.end());
  return *median;
}

}  // namespace vantrel::thermo
