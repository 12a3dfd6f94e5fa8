// Davidson's counts of states and its bounds on the search space for bases
// of 2^31 states and more (computed from the sizes alone, no vector is made),
// and the sizes of its thick restart.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "solvers/davidson_impl.hpp"

namespace vantrel {
namespace {

namespace dv = detail::davidson;

TEST(DavidsonCounts, WantedPairsAndCapForLargeDimensions) {
  struct Case {
    std::size_t dim;
    int n_eig, max_subspace;
    std::size_t start;     // vectors of the start block: k unit ones, up to two random ones
    std::int64_t k, b, M;  // wanted, carried (with the guard), cap
  };
  const std::size_t two31 = std::size_t(1) << 31;
  const int int_max = std::numeric_limits<int>::max();
  const std::vector<Case> cases = {
      {two31 - 1, 4, 32, 6, 4, 5, 33},
      {two31, 4, 32, 6, 4, 5, 33},
      {(std::size_t(1) << 32) + 5, 4, 32, 6, 4, 5, 33},
      {(std::size_t(1) << 32) + 5, 8, 0, 10, 8, 9, 19},  // max(max_subspace, 2b) + 1
      {two31, int_max, 20, two31 + 1, int_max, two31, 2 * std::int64_t(two31) + 1},
      {two31 - 1, int_max, 20, two31 - 1, two31 - 1, two31 - 1, 2 * std::int64_t(two31 - 1)},  // no room for w
      {5, 9, 20, 5, 5, 5, 20},      // more states wanted than the basis holds
      {two31, 0, 20, 0, 0, 0, 20},  // nothing wanted: no guard
      {two31, -3, 20, 0, -3, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dim " << c.dim << ", n_eig " << c.n_eig);
    const std::int64_t k = dv::wanted_count(c.n_eig, c.dim);
    EXPECT_EQ(k, c.k);
    const dv::PairCounts pairs = dv::pair_counts(k, c.start, c.max_subspace);
    EXPECT_EQ(pairs.wanted, c.k);
    EXPECT_EQ(pairs.carried, c.b);
    EXPECT_EQ(pairs.cap, c.M);
    EXPECT_GE(pairs.cap, 2 * pairs.carried);  // a restart and a full step fit under the cap
  }
}

// A restart keeps up to 2b Ritz vectors and b previous directions, always at
// least the b carried pairs, and leaves room for b corrections under M.
TEST(DavidsonCounts, ThickRestartFitsUnderTheCap) {
  struct Case {
    std::int64_t b, M, m;
    std::int64_t ritz, previous;
  };
  const std::vector<Case> cases = {
      {2, 21, 21, 4, 2},   // n_eig = 1 at the default cap
      {9, 65, 63, 18, 9},  // n_eig = 8 at max_subspace = 64
      {5, 10, 10, 5, 0},   // the smallest cap, 2b: only the carried pairs
      {5, 12, 12, 7, 0},
      {5, 16, 16, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "b " << c.b << ", M " << c.M);
    const dv::RestartSizes s = dv::restart_sizes(dv::PairCounts{c.b - 1, c.b, c.M}, c.m);
    EXPECT_EQ(s.ritz, c.ritz);
    EXPECT_EQ(s.previous, c.previous);
    EXPECT_LE(s.ritz + s.previous + c.b, c.M);
  }
}

}  // namespace
}  // namespace vantrel
