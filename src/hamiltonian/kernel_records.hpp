// The merged records (merged_records.hpp) in the forms the row passes read.
#pragma once

#include <Kokkos_Core.hpp>

#include <cstdint>
#include <vector>

#include "hamiltonian/instruction.hpp"
#include "hamiltonian/merged_records.hpp"

namespace vantrel::detail {

// The off-diagonal records as the kernel reads them, in array order, each
// field in an array of its own so that the mask tests of several records are
// one vector compare (record_match.hpp): want = value XOR (flip AND mask),
// and the coefficient 2^−e·Σ c rounded once to the working precision from
// the exact sum (a float from the sum, not from its double; rounding commutes
// with the sign change). The arrays are
// padded to a multiple of kMatchPad with records that never match; `padded`
// counts them too.
template <class Real>
struct KernelRecords {
  Kokkos::View<std::uint64_t*, Kokkos::HostSpace> mask, want, flip, sign_mask;
  Kokkos::View<Kokkos::complex<Real>*, Kokkos::HostSpace> coeff;
  int padded = 0;
  bool signed_records = false;  // some sign_mask is not 0
  bool same_coeff = false;      // every record's coefficient has the bits of the first (uniform couplings)
  // The same records as lanes of the vector lookup: two consecutive records
  // with the same mask and flip but different wants (the two exchange
  // records of a bond) never both match a row, so one lane tests both and
  // yields the one that matches, keeping record order; a lane of a single
  // record repeats it as its second. Padded to a multiple of kMatchPad with
  // never-matching lanes.
  Kokkos::View<std::uint64_t*, Kokkos::HostSpace> lane_mask, lane_flip, lane_want_first, lane_want_second;
  Kokkos::View<std::int64_t*, Kokkos::HostSpace> lane_record_first, lane_record_second;
  int lanes = 0;
};

template <class Real>
KernelRecords<Real> kernel_records(const std::vector<Instruction>& moves, const std::vector<CoefficientSum>& sums,
                                   int e);

// The diagonal as records in double, for the passes in double of a
// single-precision H: the terms' merged diagonal patterns (flip 0), each with
// the real part of its summed coefficient in the kernel's unit 2^−e:
//   Re D_u[i] = Σ_k c_k
// over the records k with (s_i AND mask_k) = value_k (hamiltonian_apply.cpp).
// A diagonal pattern carries no sign to evaluate: every Jordan-Wigner string
// comes with the move of its own mode (model/compile_patterns.hpp), and a
// pattern that flips nothing moved each mode an even number of times, so its
// strings cancel pairwise and its sign mask is 0.
// A pattern whose exact Σ c is no double (1 + 2^−80) is followed by records of
// the same pattern holding Σ c − fl64(Σ c) as partials, so that the records
// sum to the exact D: the rows' exact sums round once, to double or to float.
// A row costs one mask test per record, as its off-diagonal records do, and
// nothing dimension-long is held: the float diagonal's rounding (ε·|D|, which
// may exceed the whole spread of the low levels) does not enter.
struct DiagonalRecords {
  // padded to a multiple of kMatchPad with records that never match (mask 0, value 1)
  std::vector<std::uint64_t> mask, value;
  std::vector<double> coeff;
  int padded = 0;
};

DiagonalRecords diagonal_records(const std::vector<Instruction>& patterns, const std::vector<CoefficientSum>& sums,
                                 int e);

// A single-precision H's records in double, formed once with its float ones
// and shared by its copies (H_u, H − s·1): they are in the unit of its
// kernel, which these share.
struct RecordsInDouble {
  KernelRecords<double> moves;
  DiagonalRecords diagonal;
};

}  // namespace vantrel::detail
