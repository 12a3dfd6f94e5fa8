// The kernel's basis lookups return exactly the position bisection gives, for
// every word up to well past the largest basis state, on every kind of basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "hamiltonian/state_lookup.hpp"
#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"

namespace vantrel {
namespace {

// Gathers the four sector constraints into one Sector; arguments left out stay empty vectors.
Sector make_sector(std::vector<double> sz, std::vector<int> nup = {}, std::vector<int> ndn = {},
                   std::vector<int> n = {}) {
  Sector s;
  s.sz = std::move(sz);
  s.nup = std::move(nup);
  s.ndn = std::move(ndn);
  s.n = std::move(n);
  return s;
}

// Each case gives the lookup kind expected for its basis: Identity for unconstrained spaces and
// Table otherwise. "single state" asks for Sz = 2 on four spin-1/2 sites, which only the all-up
// word reaches.
TEST(StateLookup, AgreesWithBisectionOnEveryWord) {
  struct Case {
    const char* name;
    std::shared_ptr<Basis> basis;
    detail::StateIndex::Kind kind;
  };
  using K = detail::StateIndex::Kind;
  const std::vector<Case> cases = {
      {"spin-1/2 full", std::make_shared<SpinHalfBasis>(9, Sector()), K::Identity},
      {"spin-1/2 Sz=0", std::make_shared<SpinHalfBasis>(12, make_sector({0.0})), K::Table},
      {"spin-1/2 Sz=±1", std::make_shared<SpinHalfBasis>(11, make_sector({0.5, -1.5})), K::Table},
      {"fermions full", std::make_shared<FermionBasis>(7, Sector()), K::Identity},
      {"fermions n=3", std::make_shared<FermionBasis>(10, make_sector({}, {}, {}, {3})), K::Table},
      {"hubbard full", std::make_shared<HubbardBasis>(4, Sector()), K::Identity},
      {"hubbard 2,1", std::make_shared<HubbardBasis>(5, make_sector({}, {2}, {1})), K::Table},
      {"t-J", std::make_shared<TJBasis>(5, Sector()), K::Table},
      {"spin-1 Sz=0", std::make_shared<SpinSBasis>(6, 1.0, make_sector({0.0})), K::Table},
      {"spin-3/2 full", std::make_shared<SpinSBasis>(4, 1.5, Sector()), K::Identity},
      {"single state", std::make_shared<SpinHalfBasis>(4, make_sector({2.0})), K::Table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Basis& b = *c.basis;
    // Basis words in index order; std::lower_bound below needs them in ascending order.
    std::vector<std::uint64_t> words(b.size());
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = b.state(i);
    detail::StateIndex index(b);
    EXPECT_EQ(index.kind(), c.kind);
    // visit calls the lambda with the concrete lookup, so the generic lambda is instantiated once
    // for each lookup type.
    index.visit([&](auto lookup) {
      for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(lookup.state(i), words[i]);
      // Scanning up to four times one past the largest word also covers words above every basis
      // state, which must all miss.
      const std::uint64_t top = 4 * (words.back() + 1);
      for (std::uint64_t w = 0; w < top; ++w) {
        const auto it = std::lower_bound(words.begin(), words.end(), w);
        // Expected answer: the word's position when bisection finds it exactly, otherwise
        // kNotInBasis.
        const std::uint64_t want = (it != words.end() && *it == w) ? std::uint64_t(it - words.begin()) : detail::kNotInBasis;
        ASSERT_EQ(lookup.find(w), want) << w;
      }
      // The all-ones 64-bit word lies far above every basis word and must miss too.
      ASSERT_EQ(lookup.find(~std::uint64_t(0)), detail::kNotInBasis);
    });
    // The bisection form itself, on the same list.
    if (c.kind != K::Identity) {
      // Checks the bisection form on its own, over the same list, for kinds that keep a word
      // table: every word maps back to its index, and one past the last word misses.
      const auto bis = detail::BisectLookup{words.data(), words.size()};
      for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(bis.find(words[i]), i);
      ASSERT_EQ(bis.find(words.back() + 1), detail::kNotInBasis);
    }
  }
}

}  // namespace
}  // namespace vantrel
