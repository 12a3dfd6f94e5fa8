// Model builders: the exact list of terms, in order, for small chains.
#include <gtest/gtest.h>

#include <climits>
#include <complex>
#include <string>
#include <vector>

#include "model/builders.hpp"

namespace vantrel {
namespace {

struct ExpectedTerm {
  double coeff;
  std::vector<OperatorFactor> factors;
};

// Size is checked with ASSERT first, so the indexing below stays in range. Terms, and factors
// within a term, are compared in order, so a sum with the same terms in another order fails.
// Coefficients must match exactly.
void expect_terms(const OpSum& sum, const std::vector<ExpectedTerm>& expected) {
  ASSERT_EQ(sum.size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE("term " + std::to_string(t));
    // ExpectedTerm holds only a real coefficient, so every expected term has a zero imaginary
    // part.
    EXPECT_EQ(sum[t].coeff, std::complex<double>(expected[t].coeff, 0.0));
    // Fatal on a count mismatch, so the factor loop never reads past the shorter list.
    ASSERT_EQ(sum[t].factors.size(), expected[t].factors.size());
    for (std::size_t f = 0; f < expected[t].factors.size(); ++f) {
      EXPECT_EQ(sum[t].factors[f].op, expected[t].factors[f].op);
      EXPECT_EQ(sum[t].factors[f].site, expected[t].factors[f].site);
    }
  }
}

// The three Heisenberg terms of bond (b, c).
std::vector<ExpectedTerm> xxz_bond(double J, double Jz, int b, int c) {
  // Each bond gives J/2·Sp_b Sm_c, then J/2·Sm_b Sp_c, then Jz·Sz_b Sz_c. For example, J = 1 and
  // Jz = 2 give coefficients 0.5, 0.5 and 2.
  return {{0.5 * J, {{"Sp", b}, {"Sm", c}}}, {0.5 * J, {{"Sm", b}, {"Sp", c}}}, {Jz, {{"Sz", b}, {"Sz", c}}}};
}

// Joins the per-bond lists in the order given, which is how the expected bond order is written.
std::vector<ExpectedTerm> concat(std::initializer_list<std::vector<ExpectedTerm>> parts) {
  std::vector<ExpectedTerm> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(BuildersHeisenberg1D, ListsThreeTermsPerBondInBondOrder) {
  // An open chain of 3 sites has bonds (0,1) and (1,2), so 6 terms. Periodic adds the wrap bond
  // last, written (L−1, 0) = (2, 0), for 9 terms.
  expect_terms(models::Heisenberg1D(3, 1.0, 2.0, false), concat({xxz_bond(1.0, 2.0, 0, 1), xxz_bond(1.0, 2.0, 1, 2)}));
  expect_terms(models::Heisenberg1D(3, 1.0, 2.0, true),
               concat({xxz_bond(1.0, 2.0, 0, 1), xxz_bond(1.0, 2.0, 1, 2), xxz_bond(1.0, 2.0, 2, 0)}));
  // two sites, periodic: the pair is coupled twice
  expect_terms(models::Heisenberg1D(2, 0.7, -1.5, true), concat({xxz_bond(0.7, -1.5, 0, 1), xxz_bond(0.7, -1.5, 1, 0)}));
  // one site: no bond when open, the bond (0, 0) when periodic
  expect_terms(models::Heisenberg1D(1, 1.0, 1.0, false), {});
  expect_terms(models::Heisenberg1D(1, 1.0, 1.0, true), xxz_bond(1.0, 1.0, 0, 0));
  // zero couplings still give their terms
  expect_terms(models::Heisenberg1D(2, 0.0, 0.0, false), xxz_bond(0.0, 0.0, 0, 1));
}

// Every coefficient is negated: −J on each Sz Sz bond and −h on each single-site Sx. All bond
// terms come before any field term, and field terms follow site order.
TEST(BuildersTransverseFieldIsing1D, ListsBondTermsThenFieldTerms) {
  expect_terms(models::TransverseFieldIsing1D(2, 1.5, 0.25, false),
               {{-1.5, {{"Sz", 0}, {"Sz", 1}}}, {-0.25, {{"Sx", 0}}}, {-0.25, {{"Sx", 1}}}});
  expect_terms(models::TransverseFieldIsing1D(3, 1.0, 2.0, true), {{-1.0, {{"Sz", 0}, {"Sz", 1}}},
                                                                   {-1.0, {{"Sz", 1}, {"Sz", 2}}},
                                                                   {-1.0, {{"Sz", 2}, {"Sz", 0}}},
                                                                   {-2.0, {{"Sx", 0}}},
                                                                   {-2.0, {{"Sx", 1}}},
                                                                   {-2.0, {{"Sx", 2}}}});
  // With one open site there is no bond, so only the field term −h·Sx_0 remains.
  expect_terms(models::TransverseFieldIsing1D(1, 1.0, 3.0, false), {{-3.0, {{"Sx", 0}}}});
  // Periodic with one site adds the self-bond (0, 0) before the field term.
  expect_terms(models::TransverseFieldIsing1D(1, 1.0, 3.0, true), {{-1.0, {{"Sz", 0}, {"Sz", 0}}}, {-3.0, {{"Sx", 0}}}});
}

TEST(BuildersChains, EmptyForNoSitesAndStayOrdinarySums) {
  // Any L ≤ 0, down to INT_MIN, gives an empty sum, even when periodic, so no wrap bond is added.
  for (int L : {0, -1, -7, INT_MIN}) {
    for (bool pbc : {false, true}) {
      EXPECT_EQ(models::Heisenberg1D(L, 1.0, 1.0, pbc).size(), 0u) << L << pbc;
      EXPECT_EQ(models::TransverseFieldIsing1D(L, 1.0, 1.0, pbc).size(), 0u) << L << pbc;
    }
  }
  // A builder is itself a sum: add_term appends after the three terms of the one bond, so the
  // extra term lands at index 3 with its complex coefficient.
  models::Heisenberg1D chain(2, 1.0, 1.0, false);
  OperatorTerm extra;
  extra.coeff = {0.0, 1.0};
  extra.factors = {{"Sx", 1}};
  chain.add_term(extra);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[3].coeff, std::complex<double>(0.0, 1.0));
  const OpSum& as_sum = chain;  // usable wherever an OpSum is expected
  EXPECT_EQ(as_sum.terms().size(), 4u);
  chain.clear();
  EXPECT_EQ(chain.size(), 0u);
}

TEST(BuildersChains, SixtyThreeSitesAreBuiltAndLongerChainsRefusedAtOnce) {
  // Periodic with 63 sites gives 63 bonds × 3 terms = 189. Open TFI gives 62 bonds + 63 field
  // terms = 125.
  EXPECT_EQ(models::Heisenberg1D(63, 1.0, 1.0, true).size(), 3u * 63);
  EXPECT_EQ(models::TransverseFieldIsing1D(63, 1.0, 1.0, false).size(), 62u + 63);
  // L ≥ 64, up to INT_MAX, throws invalid_argument at construction. The message is the builder's
  // name followed by the shared tail.
  for (int L : {64, 100000000, INT_MAX}) {
    const std::string tail = ": L = " + std::to_string(L) + " sites is more than any basis holds (at most 63).";
    try {
      models::Heisenberg1D(L, 1.0, 1.0, true);
      // Reached only if no throw. It is non-fatal, so the loop still tries the other builder and
      // sizes.
      ADD_FAILURE() << "no exception at L = " << L;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), "Heisenberg1D" + tail);
    }
    try {
      models::TransverseFieldIsing1D(L, 1.0, 1.0, false);
      ADD_FAILURE() << "no exception at L = " << L;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), "TransverseFieldIsing1D" + tail);
    }
  }
}

}  // namespace
}  // namespace vantrel
