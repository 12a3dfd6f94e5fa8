// Basis of N spins S: each site has d = round(2S + 1) levels and a word is a
// base-d number whose digit k (site 0 least significant) is the level of
// site k, with Sz = digit − S. Without an Sz constraint it lists every word
// below d^N; with one, the words whose 2·Sz equals the truncated 2·sz[0].
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/basis.hpp"
#include "model/sector.hpp"

namespace vantrel {

class SpinSBasis : public Basis {
 public:
  // N ≥ 1; S is not validated. Reads only the first value of sector.sz.
  SpinSBasis(int N, double S, const Sector& sector);

  // Negative: one base-d digit per site rather than a bit field.
  int bits_per_site() const override { return -d; }
  std::size_t size() const override { return states.size(); }
  std::uint64_t state(std::size_t index) const override { return states.at(index); }
  std::size_t index(std::uint64_t state) const override;
  bool contains(std::uint64_t state) const override;

  int nsites() const { return N; }
  double spin() const { return S; }
  int dimension_per_site() const { return d; }
  const std::vector<std::uint64_t>& state_list() const { return states; }

  // Twice the total Sz of a word: round(2 · Σ_k (digit_k − S)).
  int compute_sz2(std::uint64_t word) const;

 private:
  void build_full_basis();
  void build_sz_basis();
  std::uint64_t state_count() const;
  bool is_complete() const { return sector.sz.empty(); }

  int N;
  double S;
  int d;
  Sector sector;
  std::vector<std::uint64_t> states;
};

}  // namespace vantrel
