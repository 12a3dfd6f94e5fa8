// The block mask tests of the apply kernel: every instruction-set form this
// processor runs gives the bits of the record-by-record definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hamiltonian/record_match.hpp"

namespace {

using namespace vantrel::detail;

// bit k = [(s AND mask[k]) = want[k]], written out record by record.
std::uint64_t reference_bits(std::uint64_t s, const std::vector<std::uint64_t>& mask,
                             const std::vector<std::uint64_t>& want, int first, int n) {
  std::uint64_t bits = 0;
  for (int k = 0; k < n; ++k)
    if ((s & mask[first + k]) == want[first + k]) bits |= std::uint64_t(1) << k;
  return bits;
}

TEST(RecordMatch, EveryFormGivesTheDefinedBits) {
  std::mt19937_64 rng(5);
  // Two-bit patterns on 12 sites (a quarter match at random), a never-matching
  // pad (mask 0, want 1), and a pattern on the top bit.
  std::vector<std::uint64_t> mask, want;
  for (int k = 0; k < 70; ++k) {
    const int a = k % 12, b = (k * 5 + 1) % 12;
    mask.push_back((std::uint64_t(1) << a) | (std::uint64_t(1) << b));
    want.push_back(rng() & mask.back());
  }
  mask.push_back(0);
  want.push_back(1);
  mask.push_back(std::uint64_t(1) << 63);
  want.push_back(std::uint64_t(1) << 63);
  while (mask.size() % kMatchPad != 0) { mask.push_back(0); want.push_back(1); }
  const int total = static_cast<int>(mask.size());

  std::vector<std::uint64_t> rows{0, ~std::uint64_t(0), std::uint64_t(1) << 63};
  for (int r = 0; r < 200; ++r) rows.push_back(rng());

  int forms = 0;
  for (InstructionSet set : {InstructionSet::Plain, InstructionSet::Avx2, InstructionSet::Avx512}) {
    if (!runs_instruction_set(set)) continue;
    ++forms;
    for (std::uint64_t s : rows)
      for (int start = 0; start < total; start += kMatchBlock) {
        const int n = std::min(kMatchBlock, total - start);
        std::uint64_t bits = 0;
        switch (set) {
          case InstructionSet::Plain: bits = match_records_plain(s, &mask[start], &want[start], n); break;
#if defined(__x86_64__)
          case InstructionSet::Avx2: bits = match_records_avx2(s, &mask[start], &want[start], n); break;
          case InstructionSet::Avx512: bits = match_records_avx512(s, &mask[start], &want[start], n); break;
#endif
          default: break;
        }
        ASSERT_EQ(bits, reference_bits(s, mask, want, start, n)) << "form " << int(set) << " row " << s;
      }
  }
  EXPECT_GE(forms, 1);
  EXPECT_TRUE(runs_instruction_set(instruction_set()));
}

}  // namespace
