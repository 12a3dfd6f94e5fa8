// Hilbert-space bases: enumerated lists against hand-worked lists and
// combinatorial counts, the three lookup schemes, size limits and errors.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"

namespace vantrel {
namespace {

using Words = std::vector<std::uint64_t>;

constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;

// What a test needs of a concrete basis, gathered through the concrete type.
struct Built {
  // Held through the common `Basis` interface, so one loop checks every kind of basis alike.
  std::shared_ptr<Basis> basis;
  int nsites;
  Words list;
};

// Reads the site count and the stored list through the concrete type, then moves the basis into a
// shared pointer; both reads come first because the moved-from `b` is not read again.
template <class B>
Built built(B b) {
  const int n = b.nsites();
  Words list = b.state_list();
  return Built{std::make_shared<B>(std::move(b)), n, std::move(list)};
}

// Each helper fills one sector field (two for `with_updown`) and leaves the others as a default
// `Sector` has them, so a case names only the constraint it tests.
Sector with_sz(std::vector<double> sz) {
  Sector s;
  s.sz = std::move(sz);
  return s;
}
Sector with_n(std::vector<int> n) {
  Sector s;
  s.n = std::move(n);
  return s;
}
Sector with_updown(std::vector<int> nup, std::vector<int> ndn) {
  Sector s;
  s.nup = std::move(nup);
  s.ndn = std::move(ndn);
  return s;
}
Sector with_nb(std::vector<int> nb) {
  Sector s;
  s.nb = std::move(nb);
  return s;
}

struct WorkedCase {
  const char* label;
  std::function<Built()> make;
  // 1 for spin-1/2 and fermions, 2 for the electron bases, and for spin-S the negated number of
  // levels per site, for example −3 for spin 1.
  int bits_per_site;
  std::uint64_t n_candidates;  // words below this bound are probed
  // In ascending order, which is also the order `state(i)` must return them in.
  Words expected;
  bool stores_list = true;  // false only for the implicit spin-1/2 basis
};

// Words 0 ... count−1, the complete spin-S list; for spin 1 on 2 sites count is 3^2 = 9.
Words range_words(std::uint64_t count) {
  Words w(count);
  for (std::uint64_t s = 0; s < count; ++s) w[s] = s;
  return w;
}

// Every basis, every lookup: state(i) walks the expected list, index inverts it,
// and every other candidate word is absent from contains and index.
TEST(Bases, WorkedListsAndLookups) {
  // Electron words hold site k's up bit at 2k and its down bit at 2k+1, so N=2 with nup=[1],
  // ndn=[1] gives 3, 6, 9, 12. t-J drops words with a site's two bits both set (3 and 12) and
  // accepts any listed value. Hubbard reads only the first value and ignores n. Spin-S words are
  // base-d numbers with Sz = digit sum − N·S; spin 3/2, N=2, sz=1 needs digit sum 4: (3,1), (2,2),
  // (1,3) give 7, 10, 13.
  const std::vector<WorkedCase> cases = {
      {"spin-1/2 N=2 implicit", [] { return built(SpinHalfBasis(2, Sector{})); }, 1, 4, {0, 1, 2, 3}, false},
      {"spin-1/2 N=4 sz=[0]", [] { return built(SpinHalfBasis(4, with_sz({0.0}))); }, 1, 16, {3, 5, 6, 9, 10, 12}},
      {"spin-1/2 N=3 sz=[.5,-.5]", [] { return built(SpinHalfBasis(3, with_sz({0.5, -0.5}))); }, 1, 8, {1, 2, 3, 4, 5, 6}},
      {"spin-1/2 N=3 sz=[0] empty", [] { return built(SpinHalfBasis(3, with_sz({0.0}))); }, 1, 8, {}},
      // 2x rounded half away from zero: 0.25 -> 1, -0.25 -> -1, 0.2 -> 0, ±0.75 -> ±2
      {"spin-1/2 N=3 sz=[0.25]", [] { return built(SpinHalfBasis(3, with_sz({0.25}))); }, 1, 8, {3, 5, 6}},
      {"spin-1/2 N=3 sz=[-0.25]", [] { return built(SpinHalfBasis(3, with_sz({-0.25}))); }, 1, 8, {1, 2, 4}},
      {"spin-1/2 N=2 sz=[0.2]", [] { return built(SpinHalfBasis(2, with_sz({0.2}))); }, 1, 4, {1, 2}},
      {"spin-1/2 N=2 sz=[0.75]", [] { return built(SpinHalfBasis(2, with_sz({0.75}))); }, 1, 4, {3}},
      {"spin-1/2 N=2 sz=[-0.75]", [] { return built(SpinHalfBasis(2, with_sz({-0.75}))); }, 1, 4, {0}},
      {"spin-1/2 N=2 only nb", [] { return built(SpinHalfBasis(2, with_nb({1}))); }, 1, 4, {0, 1, 2, 3}, false},
      {"fermion N=2 complete", [] { return built(FermionBasis(2, Sector{})); }, 1, 4, {0, 1, 2, 3}},
      {"fermion N=3 n=[1]", [] { return built(FermionBasis(3, with_n({1}))); }, 1, 8, {1, 2, 4}},
      {"fermion N=3 n=[0,3]", [] { return built(FermionBasis(3, with_n({0, 3}))); }, 1, 8, {0, 7}},
      {"fermion N=2 sz ignored", [] { return built(FermionBasis(2, with_sz({1.0}))); }, 1, 4, {0, 1, 2, 3}},
      {"hubbard N=1 complete", [] { return built(HubbardBasis(1, Sector{})); }, 2, 4, {0, 1, 2, 3}},
      {"hubbard N=1 only n", [] { return built(HubbardBasis(1, with_n({1}))); }, 2, 4, {0, 1, 2, 3}},
      {"hubbard N=2 nup=[1] ndn=[1]", [] { return built(HubbardBasis(2, with_updown({1}, {1}))); }, 2, 16, {3, 6, 9, 12}},
      {"hubbard N=2 nup=[1,0] first only",
       [] { return built(HubbardBasis(2, with_updown({1, 0}, {}))); }, 2, 16, {1, 3, 4, 6, 9, 11, 12, 14}},
      {"tJ N=1", [] { return built(TJBasis(1, Sector{})); }, 2, 4, {0, 1, 2}},
      {"tJ N=1 only n", [] { return built(TJBasis(1, with_n({2}))); }, 2, 4, {0, 1, 2}},
      {"tJ N=2", [] { return built(TJBasis(2, Sector{})); }, 2, 16, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
      {"tJ N=2 nup=[1] ndn=[1]", [] { return built(TJBasis(2, with_updown({1}, {1}))); }, 2, 16, {6, 9}},
      {"tJ N=2 nup=[0,2] any", [] { return built(TJBasis(2, with_updown({0, 2}, {}))); }, 2, 16, {0, 2, 5, 8, 10}},
      {"spin-1 N=2", [] { return built(SpinSBasis(2, 1.0, Sector{})); }, -3, 9, range_words(9)},
      {"spin-1 N=2 sz=[0]", [] { return built(SpinSBasis(2, 1.0, with_sz({0.0}))); }, -3, 9, {2, 4, 6}},
      {"spin-1 N=2 sz=[0,1] first only", [] { return built(SpinSBasis(2, 1.0, with_sz({0.0, 1.0}))); }, -3, 9, {2, 4, 6}},
      // base-3 digit triples with digit sum 4: 022, 202, 220, 112, 121, 211
      {"spin-1 N=3 sz=[1]", [] { return built(SpinSBasis(3, 1.0, with_sz({1.0}))); }, -3, 27, {8, 14, 16, 20, 22, 24}},
      {"spin-3/2 N=2 sz=[1]", [] { return built(SpinSBasis(2, 1.5, with_sz({1.0}))); }, -4, 16, {7, 10, 13}},
      // 2x truncated toward zero: 0.8 -> 0, 1.8 -> 1
      {"spin-1/2 as S N=2 sz=[0.4]", [] { return built(SpinSBasis(2, 0.5, with_sz({0.4}))); }, -2, 4, {1, 2}},
      {"spin-1/2 as S N=2 sz=[-0.5]", [] { return built(SpinSBasis(2, 0.5, with_sz({-0.5}))); }, -2, 4, {}},
      {"spin-1 N=2 sz=[0.9]", [] { return built(SpinSBasis(2, 1.0, with_sz({0.9}))); }, -3, 9, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Built b = c.make();
    const Basis& basis = *b.basis;
    EXPECT_EQ(basis.bits_per_site(), c.bits_per_site);
    // An assertion, since the loops below index `expected` by positions of the basis.
    ASSERT_EQ(basis.size(), c.expected.size());
    // An implicit basis stores nothing, so its list is expected empty even though `state` and
    // `index` still serve every word.
    EXPECT_EQ(b.list, c.stores_list ? c.expected : Words{});

    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(basis.state(i), c.expected[i]);
      EXPECT_EQ(basis.index(c.expected[i]), i);
    }
    // One past the last position must throw `out_of_range` rather than read beyond the list.
    EXPECT_THROW(basis.state(basis.size()), std::out_of_range);

    // Probes two words past the candidate bound, so words with bits beyond the N sites, such as 4
    // and 5 for N=2, must also be absent.
    for (std::uint64_t s = 0; s < c.n_candidates + 2; ++s) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), s) != c.expected.end();
      EXPECT_EQ(basis.contains(s), listed) << "word " << s;
      // An absent word must make `index` throw `runtime_error` with this exact text. Any other
      // exception type is not caught here and fails the test.
      if (!listed) {
        try {
          basis.index(s);
          ADD_FAILURE() << "index of absent word " << s << " did not throw";
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "State not present in basis");
        }
      }
    }
  }
}

// Multiplicative form: after step j, c equals C(n−k+j, j), so each division is exact. For n=10,
// k=5 it runs 1, 6, 21, 56, 126, 252.
std::uint64_t binomial(int n, int k) {
  std::uint64_t c = 1;
  for (int j = 1; j <= k; ++j) c = c * (n - k + j) / j;
  return c;
}

// Sizes from closed forms; the lists are strictly ascending and index inverts state.
TEST(Bases, SizesFromCombinatorics) {
  struct SizeCase {
    const char* label;
    std::function<Built()> make;
    std::uint64_t expected;
  };
  // Closed forms: sz=−1.5 and 2.5 mean 2·popcount−11 is −3 or 5, so 4 or 8 set bits. Hubbard N=5
  // with nup=2 picks the up sites and leaves 2^5 down patterns. t-J has three states per site, 3^5
  // = 243. Spin 2 has 5 levels, 5^3 = 125.
  const std::vector<SizeCase> cases = {
      {"spin-1/2 N=10 sz=0", [] { return built(SpinHalfBasis(10, with_sz({0.0}))); }, binomial(10, 5)},
      {"spin-1/2 N=11 sz=[-1.5,2.5]", [] { return built(SpinHalfBasis(11, with_sz({-1.5, 2.5}))); },
       binomial(11, 4) + binomial(11, 8)},
      {"spin-1/2 N=20 implicit", [] { return built(SpinHalfBasis(20, Sector{})); }, std::uint64_t{1} << 20},
      {"fermion N=8 n=3", [] { return built(FermionBasis(8, with_n({3}))); }, binomial(8, 3)},
      {"fermion N=12", [] { return built(FermionBasis(12, Sector{})); }, 4096},
      {"hubbard N=4 nup=2 ndn=2", [] { return built(HubbardBasis(4, with_updown({2}, {2}))); }, 36},
      {"hubbard N=5 nup=2", [] { return built(HubbardBasis(5, with_updown({2}, {}))); }, binomial(5, 2) * 32},
      {"hubbard N=6", [] { return built(HubbardBasis(6, Sector{})); }, 4096},
      {"tJ N=5", [] { return built(TJBasis(5, Sector{})); }, 243},
      // choose the up sites, then the down sites among the rest
      {"tJ N=6 nup=2 ndn=[1,3]", [] { return built(TJBasis(6, with_updown({2}, {1, 3}))); },
       binomial(6, 2) * (binomial(4, 1) + binomial(4, 3))},
      // central trinomial coefficient of order 4
      {"spin-1 N=4 sz=0", [] { return built(SpinSBasis(4, 1.0, with_sz({0.0}))); }, 19},
      {"spin-2 N=3", [] { return built(SpinSBasis(3, 2.0, Sector{})); }, 125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Built b = c.make();
    const Basis& basis = *b.basis;
    ASSERT_EQ(basis.size(), c.expected);
    for (std::size_t i = 0; i < basis.size(); ++i) {
      if (i > 0) {
        // Strictly ascending, which also rules out a repeated word.
        ASSERT_LT(basis.state(i - 1), basis.state(i));
      }
      // Every listed word must map back to its own position.
      ASSERT_EQ(basis.index(basis.state(i)), i);
    }
  }
}

TEST(Bases, SitesAndSzHelpers) {
  EXPECT_EQ(SpinHalfBasis(7, Sector{}).nsites(), 7);
  EXPECT_EQ(FermionBasis(5, Sector{}).nsites(), 5);
  EXPECT_EQ(HubbardBasis(3, Sector{}).nsites(), 3);
  EXPECT_EQ(TJBasis(4, Sector{}).nsites(), 4);

  // 2·Sz = 2·popcount − N
  EXPECT_EQ(SpinHalfBasis::compute_sz2(0b1011, 4), 2);
  // Edge words at the largest N: no bit set gives −63, and all 63 low bits set gives +63.
  EXPECT_EQ(SpinHalfBasis::compute_sz2(0, 63), -63);
  EXPECT_EQ(SpinHalfBasis::compute_sz2(kTwoTo63 - 1, 63), 63);

  // d = 2S + 1
  struct SpinCase {
    double S;
    int d;
  };
  for (const SpinCase& c : {SpinCase{0.5, 2}, SpinCase{1.0, 3}, SpinCase{1.5, 4}, SpinCase{2.0, 5}, SpinCase{3.5, 8}}) {
    SCOPED_TRACE(c.S);
    // One site suffices, since spin, level count and bits per site depend only on S.
    const SpinSBasis b(1, c.S, Sector{});
    EXPECT_EQ(b.spin(), c.S);
    EXPECT_EQ(b.dimension_per_site(), c.d);
    // Reported as the negated level count; for example spin 3/2 has 4 levels and reports −4.
    EXPECT_EQ(b.bits_per_site(), -c.d);
    EXPECT_EQ(b.nsites(), 1);
  }

  // spin 1, N = 2: word 8 = digits (2, 2) has Sz = 2; word 5 = digits (2, 1) has Sz = 1
  const SpinSBasis spin1(2, 1.0, Sector{});
  EXPECT_EQ(spin1.compute_sz2(8), 4);
  EXPECT_EQ(spin1.compute_sz2(5), 2);
  // Word 0 has every digit 0, so 2·(0 − 2·1) = −4.
  EXPECT_EQ(spin1.compute_sz2(0), -4);
}

// The caller's sector is copied: editing it later changes no built basis.
TEST(Bases, KeepsOwnSectorCopy) {
  Sector sector = with_sz({0.0});
  const SpinHalfBasis spins(4, sector);
  // The sector is cleared after construction; the basis still filters by sz=0 and holds C(4,2) = 6
  // states.
  sector.sz.clear();
  EXPECT_FALSE(spins.is_implicit());
  EXPECT_EQ(spins.size(), 6u);

  Sector electrons = with_updown({1}, {1});
  const TJBasis tj(2, electrons);
  // The copy is made after the caller's edit, and it still lists the nup=[1], ndn=[1] words 6 and
  // 9.
  electrons.nup = {0};
  const TJBasis copy = tj;
  EXPECT_EQ(copy.state_list(), (Words{6, 9}));
}

// The implicit complete spin-1/2 basis serves N up to 63 without storage.
TEST(Bases, ImplicitSpinHalfAtLargestN) {
  // At 63 sites the count 2^63 still fits a `uint64_t`, and `state` and `index` map each word to
  // itself.
  const SpinHalfBasis b(63, Sector{});
  EXPECT_TRUE(b.is_implicit());
  EXPECT_TRUE(b.state_list().empty());
  EXPECT_EQ(b.size(), kTwoTo63);
  EXPECT_EQ(b.state(kTwoTo63 - 1), kTwoTo63 - 1);
  EXPECT_EQ(b.index(kTwoTo63 - 1), kTwoTo63 - 1);
  EXPECT_TRUE(b.contains(kTwoTo63 - 1));
  // 2^63 sets bit 63, outside the 63 sites.
  EXPECT_FALSE(b.contains(kTwoTo63));
  try {
    b.state(kTwoTo63);
    ADD_FAILURE() << "state(2^63) did not throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "SpinHalfBasis::state: index out of range");
  }
  // The same out-of-range word passed to `index` must throw the absent-word `runtime_error`.
  EXPECT_THROW(b.index(kTwoTo63), std::runtime_error);
  // 2^60 states are reported as a size here, though no list of 2^60 words could be reserved.
  EXPECT_EQ(SpinHalfBasis(60, Sector{}).size(), std::uint64_t{1} << 60);
}

// Exact exception type and message for every refused construction.
TEST(Bases, ConstructionErrors) {
  struct ErrorCase {
    const char* label;
    std::function<void()> build;
    // Compared with the exception's dynamic type, so a base or derived class of the expected type
    // does not match.
    std::type_index type;
    std::string message;
  };
  const std::type_index runtime = typeid(std::runtime_error);
  const std::type_index length = typeid(std::length_error);
  // The `length_error` text of a vector reserve asked for more than `max_size()` elements, which
  // the cases below expect from a list of 2^60 or more words.
  const std::string too_long = "vector::reserve";
  const std::string spin_half_n = "SpinHalfBasis: N must satisfy 1 <= N <= 63";
  const std::string fermion_n = "FermionBasis: N must satisfy 1 <= N <= 63";
  const std::string hubbard_n = "HubbardBasis: N must satisfy 1 <= N <= 31";
  const std::string tj_n = "TJBasis: N must satisfy 1 <= N <= 31";
  const std::string spin_s_n = "SpinSBasis: N must be > 0.";
  // The refused value is appended as printed, followed by a period, for example "0.3." or "nan.".
  const std::string spin_value = "SpinSBasis: spin S must be a positive multiple of 1/2 (e.g., 0.5, 1.0, 1.5, 2.0), not ";
  const std::type_index invalid = typeid(std::invalid_argument);

  // N is checked before S: N=−3 with S=−7, and N=0 with S=NaN, both give the N message. S=1e300 is
  // a whole number, so it passes the spin check and fails only as a list too long to reserve.
  // Electron bases stop at N=31, the spin-1/2 and fermion bases at N=63.
  const std::vector<ErrorCase> cases = {
      {"spin-1/2 N=0", [] { SpinHalfBasis(0, Sector{}); }, runtime, spin_half_n},
      {"spin-1/2 N=64", [] { SpinHalfBasis(64, with_sz({0.0})); }, runtime, spin_half_n},
      {"fermion N=0", [] { FermionBasis(0, Sector{}); }, runtime, fermion_n},
      {"fermion N=64", [] { FermionBasis(64, Sector{}); }, runtime, fermion_n},
      {"hubbard N=0", [] { HubbardBasis(0, Sector{}); }, runtime, hubbard_n},
      {"hubbard N=32", [] { HubbardBasis(32, with_updown({1}, {})); }, runtime, hubbard_n},
      {"tJ N=0", [] { TJBasis(0, Sector{}); }, runtime, tj_n},
      {"tJ N=32", [] { TJBasis(32, Sector{}); }, runtime, tj_n},
      {"spin-S N=0", [] { SpinSBasis(0, 1.0, Sector{}); }, runtime, spin_s_n},
      {"spin-S N=-3 S=-7", [] { SpinSBasis(-3, -7.0, with_sz({1.0})); }, runtime, spin_s_n},
      // lists of 2^60 words or more cannot be reserved
      {"spin-1/2 N=63 sz=[.5,-.5]: 2 C(63,31) > 2^60", [] { SpinHalfBasis(63, with_sz({0.5, -0.5})); }, length, too_long},
      {"spin-1/2 N=62 sz=[0,1,-1]", [] { SpinHalfBasis(62, with_sz({0.0, 1.0, -1.0})); }, length, too_long},
      {"fermion N=60 complete", [] { FermionBasis(60, Sector{}); }, length, too_long},
      {"fermion N=63 n=[30..33]", [] { FermionBasis(63, with_n({30, 31, 32, 33})); }, length, too_long},
      {"hubbard N=30 complete", [] { HubbardBasis(30, Sector{}); }, length, too_long},
      // at N = 31 a filtered electron list too large for memory keeps the length error
      {"hubbard N=31 nup=[15,3]", [] { HubbardBasis(31, with_updown({15, 3}, {})); }, length, too_long},
      {"tJ N=31 complete", [] { TJBasis(31, Sector{}); }, length, too_long},
      {"spin-1/2 as S N=60 complete", [] { SpinSBasis(60, 0.5, Sector{}); }, length, too_long},
      {"spin-1 N=40 complete (3^40 >= 2^60)", [] { SpinSBasis(40, 1.0, Sector{}); }, length, too_long},
      // d^N of 2^64 or more: wrapping would have given 0 states (2^64) or a small count (3^41 mod 2^64)
      {"spin-1/2 as S N=64 complete", [] { SpinSBasis(64, 0.5, Sector{}); }, length, too_long},
      {"spin-1/2 as S N=64 filtered", [] { SpinSBasis(64, 0.5, with_sz({0.0})); }, length, too_long},
      {"spin-1/2 as S N=128 complete", [] { SpinSBasis(128, 0.5, Sector{}); }, length, too_long},
      {"spin-1 N=41 filtered", [] { SpinSBasis(41, 1.0, with_sz({0.0})); }, length, too_long},
      {"spin-3/2 N=32 complete", [] { SpinSBasis(32, 1.5, Sector{}); }, length, too_long},
      // spins that name no listable space: not a number, or more levels than an int holds
      // spins that are not a positive multiple of 1/2 have no 2S + 1 levels to list
      {"spin-S S=NaN", [] { SpinSBasis(2, std::nan(""), Sector{}); }, invalid, spin_value + "nan."},
      {"spin-S S=0.3", [] { SpinSBasis(2, 0.3, Sector{}); }, invalid, spin_value + "0.3."},
      {"spin-S S=0.75", [] { SpinSBasis(2, 0.75, with_sz({0.0})); }, invalid, spin_value + "0.75."},
      {"spin-S S=0", [] { SpinSBasis(3, 0.0, Sector{}); }, invalid, spin_value + "0."},
      {"spin-S S=-0.5", [] { SpinSBasis(3, -0.5, Sector{}); }, invalid, spin_value + "-0.5."},
      {"spin-S S=inf", [] { SpinSBasis(3, INFINITY, Sector{}); }, invalid, spin_value + "inf."},
      // sector values that are not finite numbers select nothing meaningful
      {"spin-1/2 sz=[nan]", [] { SpinHalfBasis(4, with_sz({std::nan("")})); }, invalid,
       "SpinHalfBasis: sector value sz = nan is not a finite number."},
      {"spin-1/2 sz=[0,-inf]", [] { SpinHalfBasis(4, with_sz({0.0, -INFINITY})); }, invalid,
       "SpinHalfBasis: sector value sz = -inf is not a finite number."},
      {"spin-1 sz=[inf]", [] { SpinSBasis(4, 1.0, with_sz({INFINITY})); }, invalid,
       "SpinSBasis: sector value sz = inf is not a finite number."},
      {"spin-S S=1e300", [] { SpinSBasis(2, 1e300, Sector{}); }, length, too_long},
      {"spin-S N=0 S=NaN", [] { SpinSBasis(0, std::nan(""), Sector{}); }, runtime, spin_s_n},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.build();
      // Reached only if construction returned normally.
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      // On a mismatch the mangled name of the thrown type is printed.
      EXPECT_EQ(std::type_index(typeid(e)), c.type) << typeid(e).name();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Sz values that no word can reach (NaN, beyond the int range) select nothing.
TEST(Bases, UnreachableSzValuesSelectNothing) {
  // Values whose doubled Sz lies beyond what any word reaches give an empty basis rather than an
  // error. 3e9 doubled is also beyond the `int` range.
  for (double sz : {1e300, -1e300, 3e9}) {
    EXPECT_EQ(SpinHalfBasis(4, with_sz({sz})).size(), 0u) << sz;
    EXPECT_EQ(SpinSBasis(3, 1.0, with_sz({sz})).size(), 0u) << sz;
  }
  EXPECT_EQ(SpinHalfBasis(4, with_sz({1e300, 0.0})).size(), 6u);  // the other listed value still counts
  // NaN and ±inf are no values at all: refused, also behind a reachable one
  EXPECT_THROW(SpinHalfBasis(4, with_sz({0.0, std::nan("")})), std::invalid_argument);
  EXPECT_THROW(SpinSBasis(3, 1.0, with_sz({0.0, INFINITY})), std::invalid_argument);
}

// Below the length limit the reservation is attempted and no machine has the
// memory (2^57 bytes and more), so it is an allocation failure instead.
TEST(Bases, LargestReservableListsFailAsAllocation) {
  // These lists fit below the reserve limit, for example C(60,30) words for 60 spins at Sz=0, or
  // C(30,15)² for Hubbard at half filling, but at 8 bytes per word the allocation fails with
  // `bad_alloc`.
  EXPECT_THROW(SpinHalfBasis(60, with_sz({0.0})), std::bad_alloc);
  EXPECT_THROW(FermionBasis(59, Sector{}), std::bad_alloc);
  EXPECT_THROW(HubbardBasis(29, Sector{}), std::bad_alloc);
  EXPECT_THROW(HubbardBasis(30, with_updown({15}, {15})), std::bad_alloc);
  EXPECT_THROW(SpinSBasis(60, 0.5, with_sz({0.0})), std::bad_alloc);
}

// A list that fits the length limit but not the memory names the basis, N,
// the sector it reads and the number of states (all beyond 2^50 bytes, so no
// machine's allocator grants them).
TEST(Bases, AllocationFailuresNameTheSector) {
  struct MemoryCase {
    std::function<void()> build;
    std::string message;
  };
  // Each byte count is eight times the state count; for example FermionBasis with N=59 has 2^59
  // states and needs 2^62 bytes. The sector part names the fields each kind reads. Electron bases
  // print nup and ndn even when empty, while the others omit an empty sector.
  const std::vector<MemoryCase> cases = {
      {[] { SpinHalfBasis(63, with_sz({0.5})); },
       "SpinHalfBasis(N=63, sz=[0.5]): 916312070471295267 states need 7330496563770362136 bytes, more than memory "
       "allows"},
      {[] { FermionBasis(59, Sector{}); },
       "FermionBasis(N=59): 576460752303423488 states need 4611686018427387904 bytes, more than memory allows"},
      {[] { FermionBasis(62, with_n({31, 2})); },
       "FermionBasis(N=62, n=[31, 2]): 465428353255262979 states need 3723426826042103832 bytes, more than memory "
       "allows"},
      {[] { HubbardBasis(30, with_updown({15, 3}, {})); },
       "HubbardBasis(N=30, nup=[15, 3], ndn=[]): 166556168859156480 states need 1332449350873251840 bytes, more "
       "than memory allows"},
      {[] { TJBasis(30, Sector{}); },
       "TJBasis(N=30, nup=[], ndn=[]): 205891132094649 states need 1647129056757192 bytes, more than memory allows"},
      {[] { SpinSBasis(40, 1.0, with_sz({0.0})); },
       "SpinSBasis(N=40, S=1, sz=[0]): 934837217271732457 states need 7478697738173859656 bytes, more than memory "
       "allows"},
      {[] { SpinSBasis(15, 6.5, Sector{}); },
       "SpinSBasis(N=15, S=6.5): 155568095557812224 states need 1244544764462497792 bytes, more than memory allows"},
  };
  // Only `bad_alloc` is caught; any other exception escapes and fails the test.
  for (const auto& c : cases) {
    try {
      c.build();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const std::bad_alloc& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// ---- Sector lists against a brute-force filter over every candidate word ----

// The sector rules, applied word by word to all candidates in increasing order.
Words brute_force(std::uint64_t n_candidates, const std::function<bool(std::uint64_t)>& accept) {
  // Candidates are tried in increasing order, so the result is sorted the way every basis list
  // must be.
  Words words;
  for (std::uint64_t s = 0; s < n_candidates; ++s) {
    if (accept(s)) words.push_back(s);
  }
  return words;
}

// Uses the GCC/Clang builtin, so this file needs one of those compilers.
int popcount(std::uint64_t s) { return __builtin_popcountll(s); }
// Plain membership, so repeated or out-of-range values in a list are harmless.
bool listed(const std::vector<int>& values, int v) { return std::find(values.begin(), values.end(), v) != values.end(); }
// Every even bit position set; masked to 2N bits it selects each site's up bit, and shifted left
// by one each down bit.
constexpr std::uint64_t kEven = 0x5555555555555555ULL;

// Lists of allowed counts: none, every single value in −1 ... top+1, and
// several values, unordered, repeated or out of range.
std::vector<std::vector<int>> count_lists(int top, bool with_pairs) {
  // Fixed lists: empty (no constraint), the two extremes, a half-filling value repeated beside an
  // impossible top+3, and an unordered list with a negative.
  std::vector<std::vector<int>> lists = {{}, {top, 0}, {top / 2, 0, top / 2, top + 3}, {-2, 1, top - 1, 2}};
  // For top=2 this adds five singles, −1 ... 3, and with pairs C(5,2) = 10 descending pairs {b,
  // a}, so the order of values must not matter.
  for (int a = -1; a <= top + 1; ++a) {
    lists.push_back({a});
    if (with_pairs) {
      for (int b = a + 1; b <= top + 1; ++b) lists.push_back({b, a});
    }
  }
  return lists;
}

TEST(SectorLists, SpinHalfAndFermionMatchTheFilter) {
  // Up to 2^12 = 4096 candidate words per N.
  for (int N = 1; N <= 12; ++N) {
    const std::uint64_t candidates = std::uint64_t{1} << N;
    // 2·Sz values −N−2 ... N+2 as single values and all pairs, plus values that round
    std::vector<std::vector<double>> sz_lists = {{0.25}, {-0.25}, {0.2}, {0.75, -0.75}, {N / 2.0, -N / 2.0, 0.5, 0.0}};
    // For even N the odd doubled values are unreachable, and ±(N+1), ±(N+2) lie outside the range;
    // both must give empty lists.
    for (int a = -N - 2; a <= N + 2; ++a) {
      sz_lists.push_back({a / 2.0});
      for (int b = a + 1; b <= N + 2; ++b) sz_lists.push_back({b / 2.0, a / 2.0});
    }
    for (const auto& sz : sz_lists) {
      std::vector<int> targets;  // round(2x), halves away from zero
      // For example 0.2 gives 0.4+0.5 = 0.9, truncated to 0; 0.25 gives 1; −0.75 gives −2.
      for (double x : sz) targets.push_back(static_cast<int>(x >= 0 ? 2 * x + 0.5 : 2 * x - 0.5));
      // A word is accepted when 2·popcount − N is among the targets, for any listed value.
      const Words expected = brute_force(candidates, [&](std::uint64_t s) { return listed(targets, 2 * popcount(s) - N); });
      ASSERT_EQ(SpinHalfBasis(N, with_sz(sz)).state_list(), expected) << "N=" << N << " sz[0]=" << sz[0];
    }
    for (const auto& n : count_lists(N, true)) {
      // An empty n accepts every word, giving the complete 2^N list.
      const Words expected = brute_force(candidates, [&](std::uint64_t s) { return n.empty() || listed(n, popcount(s)); });
      ASSERT_EQ(FermionBasis(N, with_n(n)).state_list(), expected) << "N=" << N << " n has " << n.size();
    }
  }
}

TEST(SectorLists, HubbardAndTJMatchTheFilter) {
  for (int N = 1; N <= 6; ++N) {
    // Two bits per site, so 4^N candidates; N=6 gives 4096.
    const std::uint64_t candidates = std::uint64_t{1} << (2 * N);
    const std::uint64_t up = kEven & (candidates - 1);
    const std::uint64_t down = up << 1;
    const auto lists = count_lists(N, true);
    for (const auto& nup : lists) {
      for (const auto& ndn : lists) {
        SCOPED_TRACE("N=" + std::to_string(N) + " |nup|=" + std::to_string(nup.size()) +
                     " |ndn|=" + std::to_string(ndn.size()));
        const Sector sector = with_updown(nup, ndn);
        // Hubbard: the first listed value of each non-empty list
        const Words hubbard = brute_force(candidates, [&](std::uint64_t s) {
          // Hubbard uses only the first value of each non-empty list.
          return (nup.empty() || popcount(s & up) == nup[0]) && (ndn.empty() || popcount(s & down) == ndn[0]);
        });
        if (!nup.empty() || !ndn.empty()) {
          ASSERT_EQ(HubbardBasis(N, sector).state_list(), hubbard);
        }
        // t-J: no site with both bits, any listed value
        const Words tj = brute_force(candidates, [&](std::uint64_t s) {
          // A site whose up and down bits are both set is excluded.
          for (int k = 0; k < N; ++k) {
            if (((s >> (2 * k)) & 3) == 3) return false;
          }
          return (nup.empty() || listed(nup, popcount(s & up))) && (ndn.empty() || listed(ndn, popcount(s & down)));
        });
        ASSERT_EQ(TJBasis(N, sector).state_list(), tj);
      }
    }
  }
}

TEST(SectorLists, SpinSMatchesTheFilter) {
  // half-integer spins, whose sectors are listed by digit sum
  for (double S : {0.5, 1.0, 1.5, 2.0, 3.5}) {
    // Rounded so that the conversion cannot drop to d−1 through float error.
    const int d = static_cast<int>(std::round(2 * S + 1));
    // Stops when d^N passes 5000 or N passes 12. For S=0.5 N runs up to 12 (4096 words); for
    // S=3.5, d=8, N runs up to 4 (4096).
    for (int N = 1; std::pow(d, N) <= 5000 && N <= 12; ++N) {
      // Rounded to the nearest integer, so an inexact `pow` result cannot lose a word.
      const auto candidates = static_cast<std::uint64_t>(std::llround(std::pow(d, N)));
      // Values that are not multiples of 1/2 truncate toward zero: 0.4 and −0.4 give 0, 0.9 gives
      // 1, −1.3 gives −2.
      std::vector<double> sz_values = {0.4, -0.4, 0.9, -1.3};
      // Every doubled Sz from −2NS to 2NS, plus two unreachable values at each end.
      for (int twice = static_cast<int>(-2 * N * S) - 2; twice <= 2 * N * S + 2; ++twice) sz_values.push_back(twice / 2.0);
      for (double x : sz_values) {
        // Spin-S truncates, while spin-1/2 rounds halves away from zero; 0.9 gives 1 here but 2
        // there.
        const int target = static_cast<int>(2 * x);
        const Words expected = brute_force(candidates, [&](std::uint64_t s) {
          double sum = 0;
          // Peels the base-d digits of this local copy of s, site 0 lowest; each digit contributes
          // digit − S.
          for (int k = 0; k < N; ++k, s /= d) sum += static_cast<double>(s % d) - S;
          // The sum is a multiple of 1/2, so rounding twice it removes float error before
          // comparing.
          return static_cast<int>(std::round(2 * sum)) == target;
        });
        // values after the first are ignored
        ASSERT_EQ(SpinSBasis(N, S, with_sz({x, 0.0, 1.0})).state_list(), expected) << "S=" << S << " N=" << N << " sz=" << x;
      }
    }
  }
}

// Small sectors at the largest N, against lists built from their definition.
TEST(SectorLists, SmallSectorsAtLargeN) {
  // Takes its vector by value and returns it sorted, leaving the caller's list unchanged.
  auto sorted = [](Words w) {
    std::sort(w.begin(), w.end());
    return w;
  };
  Words one_bit, two_bits, one_up_one_down, tj_pairs, spin1_one_below_top;
  // The 63 one-bit words are already ascending.
  for (int i = 0; i < 63; ++i) one_bit.push_back(std::uint64_t{1} << i);
  for (int i = 0; i < 40; ++i) {
    for (int j = i + 1; j < 40; ++j) two_bits.push_back((std::uint64_t{1} << i) | (std::uint64_t{1} << j));
  }
  for (int i = 0; i < 31; ++i) {
    for (int j = 0; j < 31; ++j) {
      // Up electron at site i, bit 2i, and down at site j, bit 2j+1: 31·31 = 961 words. t-J drops
      // the 31 with i == j.
      const std::uint64_t w = (std::uint64_t{1} << (2 * i)) | (std::uint64_t{1} << (2 * j + 1));
      one_up_one_down.push_back(w);
      if (i != j) tj_pairs.push_back(w);
    }
  }
  std::uint64_t pow3 = 1;
  std::uint64_t all_twos = 0;  // digits all 2: 3^40 − 1
  // Builds the word with all 40 digits 2, the top Sz = 40.
  for (int k = 0; k < 40; ++k, pow3 *= 3) {
    all_twos += 2 * pow3;
    spin1_one_below_top.push_back(pow3);
  }
  // Subtracting 3^k lowers digit k from 2 to 1, giving Sz = 39.
  for (auto& w : spin1_one_below_top) w = all_twos - w;  // one digit 1, the others 2

  Words complement_one_bit;
  // XOR with 63 ones leaves 62 set bits, the words with 2·Sz = 61.
  for (auto w : one_bit) complement_one_bit.push_back((kTwoTo63 - 1) ^ w);

  // −31.5 means 2·popcount − 63 = −63, only the empty word.
  EXPECT_EQ(SpinHalfBasis(63, with_sz({-31.5})).state_list(), Words{0});
  EXPECT_EQ(SpinHalfBasis(63, with_sz({31.5})).state_list(), Words{kTwoTo63 - 1});
  // −30.5 means popcount 1.
  EXPECT_EQ(SpinHalfBasis(63, with_sz({-30.5})).state_list(), one_bit);
  EXPECT_EQ(SpinHalfBasis(63, with_sz({30.5, -30.5})).state_list(), sorted([&] {
              Words w = one_bit;
              w.insert(w.end(), complement_one_bit.begin(), complement_one_bit.end());
              return w;
            }()));
  // 2·popcount − 61 is always odd, so it never equals 0.
  EXPECT_EQ(SpinHalfBasis(61, with_sz({0.0})).size(), 0u);  // 61 spins never have Sz = 0
  EXPECT_EQ(FermionBasis(63, with_n({1})).state_list(), one_bit);
  EXPECT_EQ(FermionBasis(40, with_n({2})).state_list(), sorted(two_bits));
  EXPECT_EQ(HubbardBasis(31, with_updown({1}, {1})).state_list(), sorted(one_up_one_down));
  EXPECT_EQ(TJBasis(31, with_updown({1}, {1})).state_list(), sorted(tj_pairs));
  EXPECT_EQ(SpinSBasis(40, 1.0, with_sz({39.0})).state_list(), sorted(spin1_one_below_top));
  EXPECT_EQ(SpinSBasis(61, 0.5, with_sz({0.0})).size(), 0u);
  // the sizes of the problems these bases are built for
  EXPECT_EQ(SpinHalfBasis(33, with_sz({-15.5})).size(), 33u);
  // One up site and one down site chosen independently: 17·17 = 289.
  EXPECT_EQ(HubbardBasis(17, with_updown({1}, {1})).size(), 289u);
  // C(20,2)² = 190² = 36100.
  EXPECT_EQ(HubbardBasis(20, with_updown({2}, {2})).size(), 36100u);
  EXPECT_EQ(TJBasis(20, with_updown({2}, {2})).size(), binomial(20, 2) * binomial(18, 2));
  // Digit sum 38, two below the top: one digit 0 (20 ways) or two digits 1 (C(20,2) ways).
  EXPECT_EQ(SpinSBasis(20, 1.0, with_sz({18.0})).size(), 20u + binomial(20, 2));
}

}  // namespace
}  // namespace vantrel
