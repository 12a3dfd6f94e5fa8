// Basis of N spins S (a positive multiple of 1/2): each site has d = 2S + 1
// levels and a word is a base-d number whose digit k (site 0 least
// significant) is the level of site k, with Sz = digit − S. Without an Sz constraint it lists every word
// below d^N; with one, the words whose 2·Sz equals the truncated 2·sz[0].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/listed_basis.hpp"

namespace vantrel {

class SpinSBasis : public detail::ListedBasis {
 public:
  // N ≥ 1; S a positive multiple of 1/2 and every sz value finite, else
  // std::invalid_argument. Reads only the first value of sector.sz.
  SpinSBasis(int N, double S, const Sector& sector);

  // −d: one base-d digit per site rather than a bit field.
  int bits_per_site() const override { return -d; }
  double spin() const { return S; }
  int dimension_per_site() const { return d; }

  // Twice the total Sz of a word: round(2 · Σ_k (digit_k − S)).
  int compute_sz2(std::uint64_t word) const;

  std::string label() const override;  // class, N, S and the sector it reads, for error texts

  // None: the Sz of a spin-S word is a digit sum, not a count of set bits,
  // and no spin-S site compiles terms that could change it.
  std::vector<detail::FixedCount> fixed_counts() const override { return {}; }

 private:
  void build_full_basis();
  void build_sz_basis();
  std::uint64_t state_count() const;
  bool is_complete() const override { return sector.sz.empty(); }

  double S;
  int d;
};

}  // namespace vantrel
