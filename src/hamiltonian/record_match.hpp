// Mask tests of the apply kernel on a block of records at once.
//
// A record k matches the row word s when (s XOR flip_k) AND mask_k = value_k,
// which is the same as (s AND mask_k) = want_k with want_k = value_k XOR
// (flip_k AND mask_k). With the fields in separate arrays the test is one AND
// and one compare per record, so several records are tested per vector
// instruction; bit k of the result is record k's outcome, and walking the set
// bits in ascending order visits the matched records in array order.
//
// Three forms give the same bits: plain 64-bit code, AVX2 (four records per
// compare) and AVX-512 (eight). The vector forms carry their instruction set
// as a function attribute, so the build needs no processor flags; the kernel
// takes the library's instruction set (base/instruction_set.hpp). Only
// integer operations happen here, so the choice leaves the kernel's
// arithmetic as it is.
#pragma once

#include <cstdint>

#include "base/instruction_set.hpp"

#if defined(__x86_64__)
#include "base/simd_intrinsics.hpp"
#endif

namespace vantrel::detail {

// Records per test block: one bit per record in a 64-bit word.
inline constexpr int kMatchBlock = 64;
// Record arrays are padded to a multiple of this with records that never
// match (mask 0, want 1), so the vector tests need no scalar tail.
inline constexpr int kMatchPad = 8;

// bits = Σ_k [(s AND mask[k]) = want[k]]·2^k for k < n, n ≤ 64 and a multiple of 8.
inline std::uint64_t match_records_plain(std::uint64_t s, const std::uint64_t* mask, const std::uint64_t* want,
                                         int n) {
  std::uint64_t bits = 0;
  for (int k = 0; k < n; ++k) bits |= std::uint64_t((s & mask[k]) == want[k]) << k;
  return bits;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline std::uint64_t match_records_avx2(std::uint64_t s, const std::uint64_t* mask,
                                                                        const std::uint64_t* want, int n) {
  const __m256i sv = _mm256_set1_epi64x(static_cast<long long>(s));
  std::uint64_t bits = 0;
  for (int k = 0; k < n; k += 4) {
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + k));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(want + k));
    const __m256i eq = _mm256_cmpeq_epi64(_mm256_and_si256(sv, m), w);
    bits |= std::uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(eq))) << k;
  }
  return bits;
}

__attribute__((target("avx512f"))) inline std::uint64_t match_records_avx512(std::uint64_t s,
                                                                            const std::uint64_t* mask,
                                                                            const std::uint64_t* want, int n) {
  const __m512i sv = _mm512_set1_epi64(static_cast<long long>(s));
  std::uint64_t bits = 0;
  for (int k = 0; k < n; k += 8) {
    const __m512i m = _mm512_loadu_si512(mask + k);
    const __m512i w = _mm512_loadu_si512(want + k);
    bits |= std::uint64_t(_mm512_cmpeq_epi64_mask(_mm512_and_si512(sv, m), w)) << k;
  }
  return bits;
}
#endif

}  // namespace vantrel::detail
