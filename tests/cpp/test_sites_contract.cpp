// Property: for random terms and every word of a small lattice, the compiled
// instructions and the factor-by-factor application agree exactly.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>

#include "model/electron_sites.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_sites.hpp"
#include "sites_test_support.hpp"

namespace vantrel::test {
namespace {

using vantrel::test::PrintTo;

// One parametrised case: the site, the operator names drawn at random, how many site indices terms
// may use, and the word width, which sets the 2^word_bits words enumerated, e.g. 6 bits = 64 words
// for three Hubbard sites.
struct ContractCase {
  const char* label;
  std::shared_ptr<Site> site;
  std::vector<std::string> ops;
  int sites;
  int word_bits;
};

// Renders the coefficient followed by each (op, site) factor, so a failing trial names the exact
// term.
std::string describe(const OperatorTerm& term) {
  std::ostringstream out;
  out << term.coeff;
  for (const auto& f : term.factors) out << " (" << f.op << "," << f.site << ")";
  return out.str();
}

class SitesCompileContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(SitesCompileContract, CompiledTermsMatchFactorByFactorApplication) {
  const ContractCase& c = GetParam();
  // A fixed seed makes every case draw the same reproducible sequence of terms.
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int> n_factors(1, 4);
  // The upper bound is size − 1, so `ops` must not be empty.
  std::uniform_int_distribution<std::size_t> pick_op(0, c.ops.size() - 1);
  std::uniform_int_distribution<int> pick_site(0, c.sites - 1);
  std::uniform_real_distribution<double> coeff_part(-2.0, 2.0);

  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<OperatorFactor> factors;
    const int n = n_factors(rng);
    for (int k = 0; k < n; ++k) factors.push_back({c.ops[pick_op(rng)], pick_site(rng)});
    // The real part lies in [1, 5), so the coefficient can never be zero and a zero amplitude can
    // only come from the operators.
    const OperatorTerm term = make_term({coeff_part(rng) + 3.0, coeff_part(rng)}, factors);  // coeff ≠ 0
    SCOPED_TRACE(describe(term));

    const std::vector<Instruction> compiled = c.site->compile(term);
    for (const Instruction& in : compiled) {
      // Each instruction's value may only set bits inside its mask; all instructions of one term
      // must share one flip and one sign mask.
      EXPECT_EQ(in.value & ~in.mask, 0u);
      EXPECT_EQ(in.flip, compiled.front().flip);  // one term, one flip and one sign mask
      EXPECT_EQ(in.sign_mask, compiled.front().sign_mask);
    }
    for (Word o = 0; o < (Word{1} << c.word_bits); ++o) {
      const Action expected = apply_factors(*c.site, term, o);
      const Action got = evaluate_instructions(compiled, o);
      // A word may match at most one instruction, otherwise the row and amplitude would be
      // ambiguous.
      ASSERT_LE(got.matches, 1) << "word " << o;
      // Reference hits with zero amplitude count as misses, so compiled terms are expected to drop
      // them.
      if (expected.hit && expected.amplitude != Amplitude{}) {
        ASSERT_TRUE(got.hit) << "word " << o;
        EXPECT_EQ(got.row, expected.row) << "word " << o;
        EXPECT_EQ(got.amplitude, expected.amplitude) << "word " << o;
      } else {
        // annihilated, or a number operator met an empty mode: no instruction matches
        EXPECT_FALSE(got.hit) << "word " << o;
      }
    }
    // Stops after the first term that failed, so the output holds a single trace.
    if (HasFailure()) return;  // one failing term is enough to read
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SitesCompileContract,
    ::testing::Values(
        ContractCase{"SpinHalf", std::make_shared<SpinHalfSite>(), {"Sz", "Sp", "Sm", "Sx", "Sy"}, 5, 5},
        ContractCase{"Fermion", std::make_shared<FermionSite>(), {"N", "C", "Cdag", "Id"}, 5, 5},
        ContractCase{"Hubbard", std::make_shared<HubbardSite>(),
                     {"Nup", "Ndn", "Nupdn", "CUp", "CDn", "CdagUp", "CdagDn"}, 3, 6},
        ContractCase{"TJ", std::make_shared<TJSite>(), {"Nup", "Ndn", "CUp", "CDn", "CdagUp", "CdagDn"}, 3, 6}),
    CaseLabel{});

}  // namespace
}  // namespace vantrel::test
