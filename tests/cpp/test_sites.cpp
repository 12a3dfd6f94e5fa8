// Site models: single-operator action, worked compilations, error messages
// and the refusal of sites that have no place in a 64-bit word.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/electron_sites.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_sites.hpp"
#include "sites_test_support.hpp"

namespace vantrel::test {
namespace {

using vantrel::test::PrintTo;

// Single set bit at position k; k must lie in 0..63, since a shift by 64 or more is undefined, so
// the last-site cases use bit(63) and never bit(64).
constexpr Word bit(int k) { return Word{1} << k; }
// Imaginary unit; Sy elements are ±i/2, so the expected amplitudes of the Sy cases are multiples
// of it.
const Amplitude kI{0.0, 1.0};

// ---------------------------------------------------------------- apply

struct ApplyCase {
  const char* label;
  std::shared_ptr<Site> site;
  std::string op;
  int k;
  // Column word the operator acts on. For Hubbard and t-J sites, site k holds up at bit 2k and
  // down at bit 2k+1. For spin S the word is a base-d number.
  Word state;
  // False when the operator annihilates the state; the test then expects zero for both new_state
  // and amplitude.
  bool ok;
  Word new_state;
  Amplitude amplitude;
};

class SitesApply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(SitesApply, GivesTheTabulatedMatrixElement) {
  const ApplyCase& c = GetParam();
  // apply takes one operator name, one site index and the whole word, so signs from other sites
  // appear in the returned amplitude.
  const ApplyResult r = c.site->apply(c.op, c.k, c.state);
  EXPECT_EQ(r.ok, c.ok);
  // an annihilation leaves the record at its start values
  EXPECT_EQ(r.new_state, c.ok ? c.new_state : 0u);
  // Complex amplitudes are compared through the magnitude of their difference, with tolerance
  // 1e-15, because the spin-S elements are square roots and not exact. On annihilation the
  // expected amplitude is zero.
  EXPECT_NEAR(std::abs(r.amplitude - (c.ok ? c.amplitude : Amplitude{})), 0.0, 1e-15);
}

// Site objects are shared by many cases below; spin1 is SpinSSite(1.0), with d = 3 levels per
// site.
const auto half = std::make_shared<SpinHalfSite>();
const auto spin1 = std::make_shared<SpinSSite>(1.0);
const auto fermion = std::make_shared<FermionSite>();
const auto hubbard = std::make_shared<HubbardSite>();
const auto tj = std::make_shared<TJSite>();

// SpDown starts from 0b001, where bit 1 is clear (down); Sp sets bit 1, giving 0b011 with
// amplitude 1. For spin 1, word 5 = 2 + 1·3, so Sp on site 1 moves digit 1 from 1 to 2 and adds 3,
// giving 8 with √(S(S+1) − m(m+1)) = √2 at m = 0. For fermions and electrons the sign is −1 per
// occupied bit below the acted bit. HubCDnCountsOwnUp removes bit 3 of 0b1110 and sees bits 1 and
// 2 below, so +1.
INSTANTIATE_TEST_SUITE_P(
    Sites, SitesApply,
    ::testing::Values(
        // spin 1/2 on site 1: up = bit 1 set
        ApplyCase{"SzUp", half, "Sz", 1, 0b011, true, 0b011, 0.5},
        ApplyCase{"SzDown", half, "Sz", 1, 0b001, true, 0b001, -0.5},
        ApplyCase{"SpDown", half, "Sp", 1, 0b001, true, 0b011, 1.0},
        ApplyCase{"SpUpAnnihilates", half, "Sp", 1, 0b010, false, 0, 0.0},
        ApplyCase{"SmUp", half, "Sm", 1, 0b110, true, 0b100, 1.0},
        ApplyCase{"SmDownAnnihilates", half, "Sm", 1, 0b100, false, 0, 0.0},
        ApplyCase{"SxUp", half, "Sx", 1, 0b010, true, 0b000, 0.5},
        ApplyCase{"SxDown", half, "Sx", 1, 0b000, true, 0b010, 0.5},
        ApplyCase{"SyUp", half, "Sy", 1, 0b010, true, 0b000, 0.5 * kI},
        ApplyCase{"SyDown", half, "Sy", 1, 0b000, true, 0b010, -0.5 * kI},
        ApplyCase{"SpinHalfLastSite", half, "Sm", 63, bit(63) | 1, true, 1, 1.0},
        // spin 1, digit k of the base-3 word; word 5 = levels (2, 1)
        ApplyCase{"S1SzLevel0", spin1, "Sz", 0, 0, true, 0, -1.0},
        ApplyCase{"S1SpLevel0", spin1, "Sp", 0, 0, true, 1, std::sqrt(2.0)},
        ApplyCase{"S1SpTopAnnihilates", spin1, "Sp", 0, 2, false, 0, 0.0},
        ApplyCase{"S1SmBottomAnnihilates", spin1, "Sm", 1, 2, false, 0, 0.0},
        ApplyCase{"S1SpSite1", spin1, "Sp", 1, 5, true, 8, std::sqrt(2.0)},
        ApplyCase{"S1SmSite1", spin1, "Sm", 1, 5, true, 2, std::sqrt(2.0)},
        ApplyCase{"S1SzSite1", spin1, "Sz", 1, 5, true, 5, 0.0},
        // S = 1.25: d = round(3.5) = 4, m = n − 1.25
        ApplyCase{"S125SzLevel3", std::make_shared<SpinSSite>(1.25), "Sz", 0, 3, true, 3, 1.75},
        ApplyCase{"S125SpLevel2", std::make_shared<SpinSSite>(1.25), "Sp", 0, 2, true, 3,
                  std::sqrt(1.25 * 2.25 - 0.75 * 1.75)},
        // S = 0.2: d = round(1.4) = 1, a single level with Sz = −S
        ApplyCase{"TinySz", std::make_shared<SpinSSite>(0.2), "Sz", 5, 0, true, 0, -0.2},
        ApplyCase{"TinySpAnnihilates", std::make_shared<SpinSSite>(0.2), "Sp", 0, 0, false, 0, 0.0},
        ApplyCase{"TinySmAnnihilates", std::make_shared<SpinSSite>(0.2), "Sm", 0, 0, false, 0, 0.0},
        ApplyCase{"TinyHugeSiteHasPlaceValueOne", std::make_shared<SpinSSite>(0.2), "Sz", 1000000, 0, true, 0, -0.2},
        // spin S at the largest site whose place value fits: 3^40
        ApplyCase{"S1LastSite", spin1, "Sm", 40, 12157665459056928801ull, true, 0, std::sqrt(2.0)},
        // fermions on site 2; sign from the occupied sites below
        ApplyCase{"NOccupied", fermion, "N", 2, 0b100, true, 0b100, 1.0},
        ApplyCase{"NEmptyIsNotAnnihilation", fermion, "N", 2, 0b011, true, 0b011, 0.0},
        ApplyCase{"IdEmpty", fermion, "Id", 2, 0b000, true, 0b000, 1.0},
        ApplyCase{"COneBelow", fermion, "C", 2, 0b101, true, 0b001, -1.0},
        ApplyCase{"CTwoBelow", fermion, "C", 2, 0b111, true, 0b011, 1.0},
        ApplyCase{"CAboveNotCounted", fermion, "C", 2, 0b1100, true, 0b1000, 1.0},
        ApplyCase{"CEmptyAnnihilates", fermion, "C", 2, 0b011, false, 0, 0.0},
        ApplyCase{"CdagOneBelow", fermion, "Cdag", 2, 0b010, true, 0b110, -1.0},
        ApplyCase{"CdagOccupiedAnnihilates", fermion, "Cdag", 2, 0b100, false, 0, 0.0},
        // electrons on site 1 (up = bit 2, down = bit 3)
        ApplyCase{"HubNupdnDouble", hubbard, "Nupdn", 1, 0b1100, true, 0b1100, 1.0},
        ApplyCase{"HubNupdnSingle", hubbard, "Nupdn", 1, 0b0100, true, 0b0100, 0.0},
        ApplyCase{"HubNdnEmpty", hubbard, "Ndn", 1, 0b0100, true, 0b0100, 0.0},
        ApplyCase{"HubCdagUpOntoDown", hubbard, "CdagUp", 1, 0b1000, true, 0b1100, 1.0},
        ApplyCase{"HubCdagDnOntoUp", hubbard, "CdagDn", 1, 0b0100, true, 0b1100, -1.0},
        ApplyCase{"HubCdagDnOntoUpBelowOne", hubbard, "CdagDn", 1, 0b0101, true, 0b1101, 1.0},
        ApplyCase{"HubCDnCountsOwnUp", hubbard, "CDn", 1, 0b1110, true, 0b0110, 1.0},
        ApplyCase{"HubCUpIgnoresOwnDown", hubbard, "CUp", 1, 0b1110, true, 0b1010, -1.0},
        ApplyCase{"HubCUpEmptyAnnihilates", hubbard, "CUp", 1, 0b1000, false, 0, 0.0},
        ApplyCase{"HubLastSite", hubbard, "CdagDn", 31, 0, true, bit(63), 1.0},
        ApplyCase{"TJCdagUpOntoDownAnnihilates", tj, "CdagUp", 1, 0b1000, false, 0, 0.0},
        ApplyCase{"TJCdagDnOntoUpAnnihilates", tj, "CdagDn", 1, 0b0100, false, 0, 0.0},
        ApplyCase{"TJCdagUpEmpty", tj, "CdagUp", 1, 0b0010, true, 0b0110, -1.0},
        ApplyCase{"TJCDn", tj, "CDn", 1, 0b1001, true, 0b0001, -1.0}),
    CaseLabel{});

// The static helpers read single bits and give the Jordan-Wigner sign: −1 raised to the number of
// occupied bits below the mode's bit.
TEST(SitesStaticHelpers, BitsAndJordanWignerSigns) {
  EXPECT_TRUE(SpinHalfSite::spin_up(0b100, 2));
  EXPECT_FALSE(SpinHalfSite::spin_up(0b011, 2));
  EXPECT_TRUE(FermionSite::occupied(bit(63), 63));
  for (Word w : {Word{0}, Word{0b1011}, ~Word{0}}) {
    EXPECT_EQ(FermionSite::phase(w, 0), 1.0);
    EXPECT_EQ(HubbardSite::phase_up(w, 0), 1.0);
    EXPECT_EQ(TJSite::phase_up(w, 0), 1.0);
    // At site 0 the down mode is bit 1, so its sign counts bit 0, which is the site's own up
    // electron; the up mode has nothing below it.
    EXPECT_EQ(HubbardSite::phase_dn(w, 0), (w & 1) ? -1.0 : 1.0);
    EXPECT_EQ(TJSite::phase_dn(w, 0), (w & 1) ? -1.0 : 1.0);
  }
  // bit(k) − 1 sets all k bits below k, so the sign is +1 for even k and −1 for odd k, all the way
  // up to k = 63.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(FermionSite::phase(bit(k) - 1, k), (k % 2) ? -1.0 : 1.0) << k;
  // site 1 of 0b1110: up at bit 2, down at bit 3; one electron below bit 2, two below bit 3
  EXPECT_TRUE(HubbardSite::occupied_up(0b1110, 1));
  EXPECT_TRUE(TJSite::occupied_dn(0b1110, 1));
  EXPECT_FALSE(HubbardSite::occupied_dn(0b0110, 1));
  // Up at bit 2 sees only bit 1 occupied below it, giving −1; down at bit 3 sees bits 1 and 2,
  // giving +1.
  EXPECT_EQ(HubbardSite::phase_up(0b1110, 1), -1.0);
  EXPECT_EQ(HubbardSite::phase_dn(0b1110, 1), 1.0);
}

// The dimension is round(2S + 1): S = 0.25 gives round(1.5) = 2, S = 0.2 gives round(1.4) = 1, and
// S = 2.5 gives 6.
TEST(SitesSpinS, DimensionAndWidthTag) {
  struct Case {
    double S;
    int d;
  };
  for (const Case c : {Case{0.5, 2}, Case{1.0, 3}, Case{1.25, 4}, Case{0.25, 2}, Case{0.2, 1}, Case{2.5, 6}}) {
    const SpinSSite site(c.S);
    EXPECT_EQ(site.spin(), c.S);
    EXPECT_EQ(site.dimension_per_site(), c.d) << c.S;
    // For spin S the width is reported as −d, marking a base-d digit rather than a count of bits;
    // the other sites report 1 or 2 bits.
    EXPECT_EQ(site.bits_per_site(), -c.d) << c.S;
  }
  EXPECT_EQ(SpinHalfSite().bits_per_site(), 1);
  EXPECT_EQ(FermionSite().bits_per_site(), 1);
  EXPECT_EQ(HubbardSite().bits_per_site(), 2);
  EXPECT_EQ(TJSite().bits_per_site(), 2);
}

// ---------------------------------------------------------------- compile

struct CompileCase {
  const char* label;
  std::shared_ptr<Site> site;
  // Factors are listed in the order they act, so the first factor is applied to the column first,
  // as the t-J exchange test below spells out.
  OperatorTerm term;
  std::vector<Instruction> expected;  // in order
};

class SitesCompile : public ::testing::TestWithParam<CompileCase> {};

TEST_P(SitesCompile, GivesTheWorkedInstructions) {
  const CompileCase& c = GetParam();
  const std::vector<Instruction> got = c.site->compile(c.term);
  // Sizes are asserted first so the loop never indexes past the shorter vector. An empty expected
  // vector means every pattern was annihilated.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("instruction " + std::to_string(i));
    // The worked elements below agree with this reading of an instruction. It hits a column when
    // column AND mask equals value. Its row is column XOR flip. Its amplitude is coeff times −1
    // per set bit of column AND sign_mask.
    EXPECT_EQ(got[i].mask, c.expected[i].mask);
    EXPECT_EQ(got[i].value, c.expected[i].value);
    EXPECT_EQ(got[i].flip, c.expected[i].flip);
    EXPECT_EQ(got[i].sign_mask, c.expected[i].sign_mask);
    EXPECT_EQ(got[i].coeff, c.expected[i].coeff);
  }
}

// The coefficient has both real and imaginary parts, so each expected coeff shows exactly how the
// factor amplitudes multiply it.
const Amplitude c0{2.0, -1.0};  // coefficient of the worked terms
constexpr Word bk = bit(1);      // spin / fermion site k = 1
constexpr Word bl = bit(3);      // spin site l = 3

// SxThenSzSameSite splits on the starting bit: from down (value 0), Sx flips to up and Sz gives
// +0.5, so coeff is 0.25·c0; from up it ends down with −0.25·c0. In TwoCreations the second
// creation always sees the first created particle below it, which gives the constant −c0. The t-J
// hop masks 0b111 where Hubbard masks 0b101, because t-J also needs the target site's down bit
// empty. A term whose patterns all die, such as CThenNIsEmpty, compiles to nothing.
INSTANTIATE_TEST_SUITE_P(
    Sites, SitesCompile,
    ::testing::Values(
        CompileCase{"NoFactors", half, make_term(c0, {}), {{0, 0, 0, 0, c0}}},
        CompileCase{"SpThenSm", half, make_term(c0, {{"Sp", 1}, {"Sm", 3}}), {{bk | bl, bl, bk | bl, 0, c0}}},
        CompileCase{"Sx", half, make_term(c0, {{"Sx", 1}}), {{0, 0, bk, 0, 0.5 * c0}}},
        CompileCase{"Sy", half, make_term(c0, {{"Sy", 1}}),
                    {{bk, bk, bk, 0, 0.5 * kI * c0}, {bk, 0, bk, 0, -0.5 * kI * c0}}},
        CompileCase{"SzThenSx", half, make_term(c0, {{"Sz", 1}, {"Sx", 3}}),
                    {{bk, bk, bl, 0, 0.25 * c0}, {bk, 0, bl, 0, -0.25 * c0}}},
        CompileCase{"SpThenSzSameSite", half, make_term(c0, {{"Sp", 1}, {"Sz", 1}}), {{bk, 0, bk, 0, 0.5 * c0}}},
        CompileCase{"SxThenSzSameSite", half, make_term(c0, {{"Sx", 1}, {"Sz", 1}}),
                    {{bk, 0, bk, 0, 0.25 * c0}, {bk, bk, bk, 0, -0.25 * c0}}},
        CompileCase{"SyThenSxIsDiagonal", half, make_term(c0, {{"Sy", 1}, {"Sx", 1}}),
                    {{bk, bk, 0, 0, 0.25 * kI * c0}, {bk, 0, 0, 0, -0.25 * kI * c0}}},
        CompileCase{"SpTwiceIsEmpty", half, make_term(c0, {{"Sp", 1}, {"Sp", 1}}), {}},
        CompileCase{"SzTwoSitesIsDiagonal", half, make_term(c0, {{"Sz", 1}, {"Sz", 3}}),
                    {{bk | bl, bk | bl, 0, 0, 0.25 * c0},
                     {bk | bl, bk, 0, 0, -0.25 * c0},
                     {bk | bl, bl, 0, 0, -0.25 * c0},
                     {bk | bl, 0, 0, 0, 0.25 * c0}}},
        // fermion hopping −t c†_i c_j, t = 1: sign_mask covers min(i,j) … max(i,j) − 1
        CompileCase{"HopIBelowJ", fermion, make_term(-1.0, {{"C", 3}, {"Cdag", 1}}),
                    {{bit(1) | bit(3), bit(3), bit(1) | bit(3), 0b0110, -1.0}}},
        CompileCase{"HopJBelowI", fermion, make_term(-1.0, {{"C", 1}, {"Cdag", 3}}),
                    {{bit(1) | bit(3), bit(1), bit(1) | bit(3), 0b0110, 1.0}}},
        CompileCase{"HopNeighboursAnnihilateLow", fermion, make_term(-1.0, {{"C", 2}, {"Cdag", 3}}),
                    {{bit(2) | bit(3), bit(2), bit(2) | bit(3), bit(2), 1.0}}},
        CompileCase{"HopNeighboursAnnihilateHigh", fermion, make_term(-1.0, {{"C", 3}, {"Cdag", 2}}),
                    {{bit(2) | bit(3), bit(3), bit(2) | bit(3), bit(2), -1.0}}},
        CompileCase{"NAlone", fermion, make_term(c0, {{"N", 1}}), {{bk, bk, 0, 0, c0}}},
        CompileCase{"NThenC", fermion, make_term(c0, {{"N", 1}, {"C", 1}}), {{bk, bk, bk, bk - 1, c0}}},
        CompileCase{"CThenNIsEmpty", fermion, make_term(c0, {{"C", 1}, {"N", 1}}), {}},
        CompileCase{"CThenCdagIsN", fermion, make_term(c0, {{"C", 1}, {"Cdag", 1}}), {{bk, bk, 0, 0, c0}}},
        CompileCase{"CdagThenCIsOneMinusN", fermion, make_term(c0, {{"Cdag", 1}, {"C", 1}}), {{bk, 0, 0, 0, c0}}},
        CompileCase{"IdKeepsPattern", fermion, make_term(c0, {{"Id", 4}}), {{0, 0, 0, 0, c0}}},
        CompileCase{"TwoCreations", fermion, make_term(c0, {{"Cdag", 1}, {"Cdag", 3}}),
                    {{bit(1) | bit(3), 0, bit(1) | bit(3), (bit(1) - 1) ^ (bit(3) - 1), -c0}}},
        // electrons
        CompileCase{"TJUpHopSite1ToSite0", tj, make_term(-1.0, {{"CUp", 1}, {"CdagUp", 0}}),
                    {{0b111, 0b100, 0b101, 0b011, -1.0}}},
        CompileCase{"HubbardUpHopSite1ToSite0", hubbard, make_term(-1.0, {{"CUp", 1}, {"CdagUp", 0}}),
                    {{0b101, 0b100, 0b101, 0b011, -1.0}}},
        CompileCase{"HubbardDnHopSite0ToSite2", hubbard, make_term(-1.0, {{"CDn", 0}, {"CdagDn", 2}}),
                    {{bit(1) | bit(5), bit(1), bit(1) | bit(5), (bit(1) - 1) ^ (bit(5) - 1), 1.0}}},
        CompileCase{"HubbardInteraction", hubbard, make_term(4.0, {{"Nupdn", 2}}),
                    {{0b110000, 0b110000, 0, 0, 4.0}}},
        CompileCase{"HubbardSpinRaising", hubbard, make_term(c0, {{"CDn", 1}, {"CdagUp", 1}}),
                    {{0b1100, 0b1000, 0b1100, 0b0100, c0}}},
        CompileCase{"TJSpinRaising", tj, make_term(c0, {{"CDn", 1}, {"CdagUp", 1}}),
                    {{0b1100, 0b1000, 0b1100, 0b0100, c0}}},
        CompileCase{"TJCdagDnRequiresEmptySite", tj, make_term(c0, {{"CdagDn", 1}}),
                    {{0b1100, 0, 0b1000, 0b0111, c0}}},
        // an early factor kills every pattern: later names and sites are never examined
        CompileCase{"DeadBeforeUnknownSpin", half, make_term(c0, {{"Sp", 0}, {"Sp", 0}, {"Bogus", 99}}), {}},
        CompileCase{"DeadBeforeUnknownFermion", fermion, make_term(c0, {{"C", 0}, {"C", 0}, {"X", -5}}), {}},
        CompileCase{"DeadBeforeNupdnInTJ", tj, make_term(c0, {{"CUp", 0}, {"CUp", 0}, {"Nupdn", 0}}), {}}),
    CaseLabel{});

// Matrix elements of worked terms, evaluated by the instruction rule.
struct ElementCase {
  const char* label;
  std::shared_ptr<Site> site;
  OperatorTerm term;
  // Column word fed to the compiled instructions; row and element are what the single hit must
  // produce.
  Word column;
  Word row;
  Amplitude element;
};

class SitesCompiledElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(SitesCompiledElement, EvaluatesToTheWorkedElement) {
  const ElementCase& c = GetParam();
  // Compiles the term, then evaluates it on one column. The Action reports whether any instruction
  // hit, the row reached and the amplitude.
  const Action got = evaluate_instructions(c.site->compile(c.term), c.column);
  // Each case picks a column that its term does not annihilate, so a miss stops the case before
  // the row is read.
  ASSERT_TRUE(got.hit);
  EXPECT_EQ(got.row, c.row);
  EXPECT_EQ(got.amplitude, c.element);
}

// −c†_0 c_3 on 0b1010 removes bit 3 and sets bit 0. One occupied site (bit 1) lies between them,
// giving −1 · −1 = +1 and row 0b0011. HubbardUpHopPastDown moves an up electron from bit 2 to bit
// 0 past the occupied down bit 1, so its −1 cancels the coefficient's −1.
INSTANTIATE_TEST_SUITE_P(
    Sites, SitesCompiledElement,
    ::testing::Values(
        // −t c†_0 c_3 (t = 1) with sites 1 and 2 occupied: two sites between, sign +1
        ElementCase{"HopThreeToZeroTwoBetween", fermion, make_term(-1.0, {{"C", 3}, {"Cdag", 0}}), 0b1110, 0b0111,
                    -1.0},
        ElementCase{"HopThreeToZeroOneBetween", fermion, make_term(-1.0, {{"C", 3}, {"Cdag", 0}}), 0b1010, 0b0011,
                    1.0},
        ElementCase{"HopZeroToThreeOneBetween", fermion, make_term(-1.0, {{"C", 0}, {"Cdag", 3}}), 0b0011, 0b1010,
                    1.0},
        ElementCase{"HopNeighboursLowToHigh", fermion, make_term(-1.0, {{"C", 2}, {"Cdag", 3}}), 0b0111, 0b1011,
                    -1.0},
        ElementCase{"HopNeighboursHighToLow", fermion, make_term(-1.0, {{"C", 3}, {"Cdag", 2}}), 0b1011, 0b0111,
                    -1.0},
        // creation first: c_j c†_i = −c†_i c_j
        ElementCase{"CreationFirstFlipsSign", fermion, make_term(-1.0, {{"Cdag", 0}, {"C", 3}}), 0b1010, 0b0011,
                    -1.0},
        ElementCase{"TwoCreationsOnEmpty", fermion, make_term(c0, {{"Cdag", 1}, {"Cdag", 3}}), 0, 0b1010, -c0},
        // up hop from site 1 to site 0: the down electron of site 0 lies between the up modes
        ElementCase{"HubbardUpHopPastDown", hubbard, make_term(-1.0, {{"CUp", 1}, {"CdagUp", 0}}), 0b0110, 0b0011,
                    1.0},
        ElementCase{"HubbardUpHopNothingBetween", hubbard, make_term(-1.0, {{"CUp", 1}, {"CdagUp", 0}}), 0b0100,
                    0b0001, -1.0},
        ElementCase{"TJSpinRaisingDownToUp", tj, make_term(1.0, {{"CDn", 1}, {"CdagUp", 1}}), 0b1011, 0b0111, 1.0},
        ElementCase{"HubbardSpinRaisingDownToUp", hubbard, make_term(1.0, {{"CDn", 1}, {"CdagUp", 1}}), 0b1001,
                    0b0101, 1.0},
        // Sx + iSy = S+: the two terms add to 1 on a down spin
        ElementCase{"SyAloneOnDown", half, make_term(kI, {{"Sy", 1}}), 0b00, 0b10, 0.5}),
    CaseLabel{});

// Adds the elements of two separately compiled terms for each column, which is how Sx + iSy is
// seen to equal S+.
TEST(SitesCompiledSums, SxPlusISyIsSpAndSyThenSxIsIHalfSz) {
  const SpinHalfSite site;
  const auto instructions_of = [&](const OperatorTerm& t) { return site.compile(t); };
  // Σ over the two terms of their elements, per column word, on one site
  for (Word o : {Word{0}, Word{1}}) {
    const Action sx = evaluate_instructions(instructions_of(make_term(1.0, {{"Sx", 0}})), o);
    const Action sy = evaluate_instructions(instructions_of(make_term(kI, {{"Sy", 0}})), o);
    ASSERT_TRUE(sx.hit && sy.hit);
    // Sx and Sy both flip the bit, so their single hits land in the same row and the amplitudes
    // can be added.
    EXPECT_EQ(sx.row, sy.row);
    // S+ takes down (0) to up with 1, up to nothing
    EXPECT_EQ(sx.amplitude + sy.amplitude, o == 0 ? Amplitude{1.0} : Amplitude{0.0}) << o;

    const Action sysx = evaluate_instructions(instructions_of(make_term(1.0, {{"Sy", 0}, {"Sx", 0}})), o);
    ASSERT_TRUE(sysx.hit);
    EXPECT_EQ(sysx.row, o);  // diagonal
    // Sy then Sx returns to the start: up gives 0.5i · 0.5 = 0.25i, and down gives −0.5i · 0.5 =
    // −0.25i.
    EXPECT_EQ(sysx.amplitude, o == 1 ? 0.25 * kI : -0.25 * kI) << o;
  }
}

// The exchange must not pick up a sign from whatever site 1 holds. Each electron on site 1 is
// counted once by the removal at bit 4 and once by the creation at bit 5, so its two signs cancel.
TEST(SitesCompiledSums, TJExchangeIsPlusHalfWhateverTheOtherSitesHold) {
  // 0.5 · S+_0 S−_2 written as c†_{0↑} c_{0↓} c†_{2↓} c_{2↑} (rightmost acts first)
  const TJSite site;
  // In acting order, site 2 up is removed, site 2 down is created, site 0 down is removed and site
  // 0 up is created, all folded into one instruction.
  const OperatorTerm term = make_term(0.5, {{"CUp", 2}, {"CdagDn", 2}, {"CDn", 0}, {"CdagUp", 0}});
  const std::vector<Instruction> instructions = site.compile(term);
  ASSERT_EQ(instructions.size(), 1u);
  // Site 0 down is bit 1 and site 2 up is bit 4; the row should instead hold site 0 up (bit 0) and
  // site 2 down (bit 5).
  const Word k_down = 0b10, l_up = 0b010000;
  // Site 1 holds nothing, up (0b0100) or down (0b1000). A doubly occupied site 1 is left out,
  // since a t-J site annihilates a second electron.
  for (Word middle : {Word{0}, Word{0b0100}, Word{0b1000}}) {  // site 1 empty, up, down
    const Word column = k_down | middle | l_up;
    const Action got = evaluate_instructions(instructions, column);
    ASSERT_TRUE(got.hit) << middle;
    EXPECT_EQ(got.row, 0b01 | middle | 0b100000) << middle;
    EXPECT_EQ(got.amplitude, Amplitude{0.5}) << middle;
  }
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  const char* label;
  std::shared_ptr<Site> site;
  std::string op;
  int k;
  std::string message;
};

class SitesUnknownOperator : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SitesUnknownOperator, ApplyAndCompileRaiseTheSiteMessage) {
  const ErrorCase& c = GetParam();
  // apply is given state 0, so only the operator name decides the exception.
  expect_exact_throw<std::runtime_error>([&] { c.site->apply(c.op, c.k, 0); }, c.message);
  // compile of a one-factor term must raise the same type and text as apply does.
  expect_exact_throw<std::runtime_error>(
      [&] { c.site->compile(make_term(1.0, {{c.op, c.k}})); }, c.message);
}

// Names match exactly and are case-sensitive: "sz", "Cdagup" and "Cdg" are refused, and each site
// type has its own message prefix. Sites such as 64 or −1 still give the unknown-operator message.
// t-J refuses Nupdn, which Hubbard accepts.
INSTANTIATE_TEST_SUITE_P(
    Sites, SitesUnknownOperator,
    ::testing::Values(
        ErrorCase{"SpinLowercase", half, "sz", 0, "Unknown spin operator: sz"},
        ErrorCase{"SpinLongName", half, "Sz0", 0, "Unknown spin operator: Sz0"},
        ErrorCase{"SpinEmpty", half, "", 0, "Unknown spin operator: "},
        ErrorCase{"SpinFermionName", half, "N", 0, "Unknown spin operator: N"},
        // the name is judged before the site
        ErrorCase{"SpinNameBeforeSite", half, "Sq", 64, "Unknown spin operator: Sq"},
        ErrorCase{"FermionSpinName", fermion, "Sz", 0, "Unknown fermion operator: Sz"},
        ErrorCase{"FermionLowercase", fermion, "n", 0, "Unknown fermion operator: n"},
        ErrorCase{"FermionCdg", fermion, "Cdg", 0, "Unknown fermion operator: Cdg"},
        ErrorCase{"FermionNameBeforeSite", fermion, "CDAG", -1, "Unknown fermion operator: CDAG"},
        ErrorCase{"HubbardN", hubbard, "N", 0, "Unknown Hubbard operator: N"},
        ErrorCase{"HubbardCdagup", hubbard, "Cdagup", 0, "Unknown Hubbard operator: Cdagup"},
        ErrorCase{"TJNupdn", tj, "Nupdn", 0, "Unknown TJ operator: Nupdn"},
        ErrorCase{"TJNameBeforeSite", tj, "Nupdn", 40, "Unknown TJ operator: Nupdn"}),
    CaseLabel{});

// SpinSSite refuses Sx and Sy by name even at S = 0.5, pointing to the Sp/Sm form. Its compile
// throws for any term, even one with no factors.
TEST(SitesSpinSErrors, OperatorMessagesAndCompileRefusal) {
  const std::string sx = "SpinSSite: For S > 1/2, please express Sx as 0.5*Sp + 0.5*Sm in OpSum.";
  const std::string sy = "SpinSSite: For S > 1/2, please express Sy as -0.5i*Sp + 0.5i*Sm in OpSum.";
  for (double S : {0.5, 1.0}) {
    const SpinSSite site(S);
    expect_exact_throw<std::runtime_error>([&] { site.apply("Sx", 0, 0); }, sx);
    expect_exact_throw<std::runtime_error>([&] { site.apply("Sy", 0, 0); }, sy);
    // Site 100 is beyond the d = 3 range, yet the Sx message is the one raised.
    expect_exact_throw<std::runtime_error>([&] { site.apply("Sx", 100, 0); }, sx);  // name before site
    expect_exact_throw<std::runtime_error>([&] { site.apply("N", 0, 0); },
                                           "Unknown spin operator for SpinSSite: N");
    for (const OperatorTerm& t : {make_term(1.0, {}), make_term(1.0, {{"Sz", 0}})})
      expect_exact_throw<std::runtime_error>([&] { site.compile(t); },
                                             "VM Compilation not implemented for this Site type.");
  }
}

// Zero, negatives, −1e300 and NaN all get the positivity message. The size limit applies to 2S +
// 1, not to S itself.
TEST(SitesSpinSErrors, SpinMustBePositiveAndFitAnInt) {
  const std::string positive = "SpinSSite: Spin S must be positive (e.g., 0.5, 1.0, 1.5, 2.0, 2.5).";
  for (double S : {0.0, -0.5, -1e300, std::numeric_limits<double>::quiet_NaN()})
    expect_exact_throw<std::runtime_error>([&] { SpinSSite site(S); }, positive);
  // S = 1.5e9 gives 2S + 1 = 3000000001, over 2147483647; infinity exceeds any bound.
  for (double S : {1.5e9, std::numeric_limits<double>::infinity()})
    expect_exact_throw<std::runtime_error>([&] { SpinSSite site(S); },
                                           "SpinSSite: Spin S is too large (2S+1 must not exceed 2147483647).");
  // S = 1e9 gives 2000000001 levels, still below 2147483647, so it is accepted.
  EXPECT_EQ(SpinSSite(1e9).dimension_per_site(), 2000000001);
}

// Sites that have no place in a 64-bit word are refused instead of shifting
// out of range or dividing by a wrapped place value.
struct RangeCase {
  const char* label;
  std::shared_ptr<Site> site;
  std::string op;
  int k;
  std::string message;
};

class SitesOutsideWord : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SitesOutsideWord, ApplyRaisesInvalidArgumentNamingTheSite) {
  const RangeCase& c = GetParam();
  // Both the all-zero and the all-one word raise, so the refusal depends only on the site index.
  for (Word state : {Word{0}, ~Word{0}})
    expect_exact_throw<std::invalid_argument>([&] { c.site->apply(c.op, c.k, state); }, c.message);
}

// Shared middle of the out-of-range messages. The upper bound is 63 for one-bit sites and 31 for
// two-bit sites.
const char* kOutside = " is outside the 64-bit state word (valid sites are 0 to ";

// For spin S the bound comes from the place value d^k. 3^40 ≈ 1.2·10^19 fits in 64 bits while 3^41
// does not, so d = 3 allows sites 0 to 40. For d = 2, site 64 would have place value 2^64, which
// wraps to 0. With d = 1 every place value is 1, so only negative sites are refused.
INSTANTIATE_TEST_SUITE_P(
    Sites, SitesOutsideWord,
    ::testing::Values(
        RangeCase{"SpinHalf64", half, "Sz", 64, std::string("SpinHalfSite: site 64") + kOutside + "63)."},
        RangeCase{"SpinHalfNegative", half, "Sx", -1, std::string("SpinHalfSite: site -1") + kOutside + "63)."},
        RangeCase{"Fermion64", fermion, "C", 64, std::string("FermionSite: site 64") + kOutside + "63)."},
        RangeCase{"FermionIdNegative", fermion, "Id", -3, std::string("FermionSite: site -3") + kOutside + "63)."},
        RangeCase{"Hubbard32", hubbard, "CUp", 32, std::string("HubbardSite: site 32") + kOutside + "31)."},
        RangeCase{"HubbardHuge", hubbard, "Nup", 1 << 30,
                  std::string("HubbardSite: site 1073741824") + kOutside + "31)."},
        RangeCase{"TJNegative", tj, "CdagDn", -1, std::string("TJSite: site -1") + kOutside + "31)."},
        RangeCase{"SpinOnePlaceValueOverflows", spin1, "Sz", 41,
                  "SpinSSite: site 41 is outside the 64-bit state word (valid sites for d = 3 are 0 to 40)."},
        // d = 2, site 64: the place value 2^64 wraps to 0
        RangeCase{"SpinHalfDigitPlaceValueWrapsToZero", std::make_shared<SpinSSite>(0.5), "Sm", 64,
                  "SpinSSite: site 64 is outside the 64-bit state word (valid sites for d = 2 are 0 to 63)."},
        RangeCase{"SpinSNegative", spin1, "Sp", -1,
                  "SpinSSite: site -1 is outside the 64-bit state word (valid sites for d = 3 are 0 to 40)."},
        RangeCase{"SpinSSingleLevelNegative", std::make_shared<SpinSSite>(0.2), "Sz", -1,
                  "SpinSSite: site -1 is outside the 64-bit state word (valid sites for d = 1 are 0 and above)."}),
    CaseLabel{});

// compile raises the same invalid_argument as apply once the offending factor is reached. A
// leading Sx or CUp keeps patterns alive, so the later bad site is still examined.
TEST(SitesOutsideWordCompile, RaisedWhenTheFactorIsReached) {
  const std::string message = std::string("SpinHalfSite: site 64") + kOutside + "63).";
  expect_exact_throw<std::invalid_argument>([] { SpinHalfSite().compile(make_term(1.0, {{"Sz", 64}})); }, message);
  expect_exact_throw<std::invalid_argument>(
      [] { SpinHalfSite().compile(make_term(1.0, {{"Sx", 0}, {"Sp", 64}})); }, message);
  expect_exact_throw<std::invalid_argument>(
      [] { FermionSite().compile(make_term(1.0, {{"Cdag", -2}})); },
      std::string("FermionSite: site -2") + kOutside + "63).");
  expect_exact_throw<std::invalid_argument>(
      [] { TJSite().compile(make_term(1.0, {{"CUp", 0}, {"CdagUp", 32}})); },
      std::string("TJSite: site 32") + kOutside + "31).");
  expect_exact_throw<std::invalid_argument>(
      [] { HubbardSite().compile(make_term(1.0, {{"Nupdn", -1}})); },
      std::string("HubbardSite: site -1") + kOutside + "31).");
  // the largest sites compile
  const auto top = SpinHalfSite().compile(make_term(1.0, {{"Sp", 63}}));
  ASSERT_EQ(top.size(), 1u);
  // Sp at site 63 flips only the top bit.
  EXPECT_EQ(top[0].flip, bit(63));
  const auto top_dn = HubbardSite().compile(make_term(1.0, {{"CdagDn", 31}}));
  ASSERT_EQ(top_dn.size(), 1u);
  // CdagDn at site 31 acts on bit 63, so its sign counts all 63 bits below it.
  EXPECT_EQ(top_dn[0].sign_mask, bit(63) - 1);
}

}  // namespace
}  // namespace vantrel::test
