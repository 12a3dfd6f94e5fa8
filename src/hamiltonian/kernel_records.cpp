/*
 * Turns merged compiled records into the arrays that the row passes read. kernel_records copies
 * each off-diagonal record field into its own host array, padded with records that never match. It
 * precomputes want, rounds each summed coefficient into the unit 2^−e, and flags sign masks and
 * uniform coefficients. It then groups adjacent records into lanes. diagonal_records keeps the
 * real diagonal patterns in double and appends the remainders of their exact sums. Both read
 * sums[k] for every pattern k, so sums needs at least as many entries as the instruction vector.
 */
#include "hamiltonian/kernel_records.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstring>

#include "hamiltonian/record_match.hpp"

namespace vantrel::detail {

namespace {
// n rounded up to a multiple of kMatchPad
std::size_t padded_to_match(std::size_t n) { return (n + kMatchPad - 1) / kMatchPad * kMatchPad; }

// Lanes: records k, k+1 share one when their masks and flips agree and their
// wants differ (then s AND mask equals at most one of them).
template <class Real>
void pair_into_lanes(KernelRecords<Real>& r, std::size_t n) {
  using Words = Kokkos::View<std::uint64_t*, Kokkos::HostSpace>;
  using Indices = Kokkos::View<std::int64_t*, Kokkos::HostSpace>;
  // Each lane holds two record indices; a lone record repeats its own index, so the second index
  // always names a real record.
  std::vector<std::array<std::size_t, 2>> lanes;
  for (std::size_t k = 0; k < n;) {
    // The scan is greedy over neighbours only: if records 0 and 1 pair, record 2 is next compared
    // with 3, never with 1.
    const bool pair =
        k + 1 < n && r.mask(k) == r.mask(k + 1) && r.flip(k) == r.flip(k + 1) && r.want(k) != r.want(k + 1);
    lanes.push_back({k, pair ? k + 1 : k});
    k += pair ? 2 : 1;
  }
  // Lane padding follows the lane count, which is at most the record count, not r.padded.
  const std::size_t padded = padded_to_match(lanes.size());
  r.lane_mask = Words("vantrel::lane_mask", padded);
  r.lane_flip = Words("vantrel::lane_flip", padded);
  r.lane_want_first = Words("vantrel::lane_want_first", padded);
  r.lane_want_second = Words("vantrel::lane_want_second", padded);
  r.lane_record_first = Indices("vantrel::lane_record_first", padded);
  r.lane_record_second = Indices("vantrel::lane_record_second", padded);
  r.lanes = static_cast<int>(padded);
  for (std::size_t l = 0; l < padded; ++l) {
    // A padding lane keeps mask 0 and record indices 0 from the zero-filled views.
    if (l >= lanes.size()) {  // never matches: (s AND 0) = 0 ≠ 1
      r.lane_want_first(l) = r.lane_want_second(l) = 1;
      continue;
    }
    const auto [first, second] = lanes[l];
    r.lane_mask(l) = r.mask(first);
    r.lane_flip(l) = r.flip(first);
    r.lane_want_first(l) = r.want(first);
    r.lane_want_second(l) = r.want(second);
    r.lane_record_first(l) = static_cast<std::int64_t>(first);
    r.lane_record_second(l) = static_cast<std::int64_t>(second);
  }
}
}  // namespace

template <class Real>
KernelRecords<Real> kernel_records(const std::vector<Instruction>& moves, const std::vector<CoefficientSum>& sums,
                                   int e) {
  using KComplex = Kokkos::complex<Real>;
  KernelRecords<Real> r;
  // An empty list yields padded = 0 and lanes = 0 with no views allocated, and no lanes are built.
  if (moves.empty()) return r;
  // padded with never-matching records (mask 0, want 1: (s AND 0) = 0 ≠ 1)
  const std::size_t padded = padded_to_match(moves.size());
  using Words = Kokkos::View<std::uint64_t*, Kokkos::HostSpace>;
  r.mask = Words("vantrel::record_mask", padded);
  r.want = Words("vantrel::record_want", padded);
  r.flip = Words("vantrel::record_flip", padded);
  r.sign_mask = Words("vantrel::record_sign_mask", padded);
  r.coeff = Kokkos::View<KComplex*, Kokkos::HostSpace>("vantrel::record_coeff", padded);
  r.padded = static_cast<int>(padded);
  for (std::size_t k = 0; k < padded; ++k) {
    if (k >= moves.size()) {
      r.want(k) = 1;
      continue;
    }
    const Instruction& ins = moves[k];
    r.mask(k) = ins.mask;
    // For example, mask 0b11, flip 0b01 and value 0b10 give want 0b11, so the row word is tested
    // directly without first forming o.
    r.want(k) = ins.value ^ (ins.flip & ins.mask);  // (s^flip)&mask = value ⇔ s&mask = want
    r.flip(k) = ins.flip;
    r.sign_mask(k) = ins.sign_mask;
    r.signed_records = r.signed_records || ins.sign_mask != 0;
    // 2^−e·Σ c, rounded once
    r.coeff(k) = KComplex(sums[k].re.rounded_to<Real>(e), sums[k].im.rounded_to<Real>(e));
  }
  // uniform couplings: every coefficient has the bits of the first
  r.same_coeff = true;
  // The bitwise compare treats +0 and −0 as different and a NaN as equal to itself; the padding is
  // excluded because the loop stops at moves.size().
  for (std::size_t k = 1; k < moves.size() && r.same_coeff; ++k)
    r.same_coeff = std::memcmp(&r.coeff(k), &r.coeff(0), sizeof(KComplex)) == 0;
  pair_into_lanes(r, moves.size());
  return r;
}

DiagonalRecords diagonal_records(const std::vector<Instruction>& patterns, const std::vector<CoefficientSum>& sums,
                                 int e) {
  DiagonalRecords out;
  const auto push = [&](const Instruction& p, double c) {
    out.mask.push_back(p.mask);
    out.value.push_back(p.value);
    out.coeff.push_back(c);
  };
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const Instruction& p = patterns[k];
    const double c = std::ldexp(p.coeff.real(), -e);
    if (c == 0) continue;  // a purely imaginary pattern
    push(p, c);
    // The remainder starts from the exact sum and subtracts the double just pushed; its partials
    // go in as extra records with the same mask and value.
    ExactSum below = sums[k].re;  // Σ c − fl64(Σ c), exactly
    below.add(-p.coeff.real());
    below.for_each_partial([&](double part) { push(p, std::ldexp(part, -e)); });
  }
  const std::size_t padded = padded_to_match(out.mask.size());  // padding never matches: (s AND 0) = 0 ≠ 1
  out.mask.resize(padded, 0);
  out.value.resize(padded, 1);
  out.coeff.resize(padded, 0.0);
  out.padded = static_cast<int>(padded);
  return out;
}

// Only float and double are instantiated; diagonal_records is not a template.
template KernelRecords<float> kernel_records<float>(const std::vector<Instruction>&,
                                                   const std::vector<CoefficientSum>&, int);
template KernelRecords<double> kernel_records<double>(const std::vector<Instruction>&,
                                                     const std::vector<CoefficientSum>&, int);

}  // namespace vantrel::detail
