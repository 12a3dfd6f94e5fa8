// Step bounds of the Krylov runs for spaces at and beyond the 32-bit range:
// a dimension of 2^31 states or more must leave the caps as they are, and a
// smaller dimension must bound them, without any vector being allocated.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>

#include "solvers/lanczos_impl.hpp"
#include "solvers/step_bound.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel {
namespace {

constexpr std::size_t kTwo31 = std::size_t(1) << 31;
constexpr std::size_t kTwo32 = std::size_t(1) << 32;
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

struct BoundCase {
  std::int32_t cap;
  std::size_t dimension;
  std::int32_t bound;
};

TEST(StepBounds, CapsAreBoundedByTheDimensionInSixtyFourBits) {
  const BoundCase cases[] = {
      {200, kTwo31 - 1, 200},          // the largest 32-bit dimension
      {200, kTwo31, 200},              // wrapped to −2^31 when narrowed
      {200, kTwo32 + 5, 200},          // wrapped to 5 when narrowed
      {kIntMax, kTwo31 - 1, kIntMax},  // cap = dimension
      {kIntMax, kTwo31, kIntMax},
      {kIntMax, kTwo32 + 5, kIntMax},
      {200, 37, 37},                   // a small space bounds the cap
      {200, 200, 200},
      {200, 0, 0},
      {0, kTwo32 + 5, 0},              // caps ≤ 0 pass unchanged
      {-3, kTwo31, -3},
      {-3, 7, -3},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", dimension " << c.dimension);
    EXPECT_EQ(detail::bounded_by_dimension(c.cap, c.dimension), c.bound);
    EXPECT_EQ(thermo::sample_step_cap(c.cap, c.dimension), c.bound);  // the finite-temperature runs
  }
}

TEST(StepBounds, TheFullSpaceIsReachedOnlyAtStepD) {
  EXPECT_TRUE(detail::reaches_dimension(37, 37));
  EXPECT_FALSE(detail::reaches_dimension(36, 37));
  EXPECT_TRUE(detail::reaches_dimension(kIntMax, kTwo31 - 1));
  // narrowed, 2^32 + 5 would be reached at step 5 and 2^31 never by a positive step
  EXPECT_FALSE(detail::reaches_dimension(5, kTwo32 + 5));
  EXPECT_FALSE(detail::reaches_dimension(kIntMax, kTwo31));
  EXPECT_FALSE(detail::reaches_dimension(-1, std::numeric_limits<std::size_t>::max()));
}

TEST(StepBounds, WantedPairsOfTheLowestPairsPolicyAreBoundedInSixtyFourBits) {
  using solvers::detail_lanczos::wanted_pairs;
  fp64::LanczosConfig cfg;
  for (const auto& [n_eig, D, want] : {std::tuple{6, kTwo31 - 1, 6}, std::tuple{6, kTwo31, 6},
                                       std::tuple{6, kTwo32 + 5, 6}, std::tuple{6, std::size_t(4), 4},
                                       std::tuple{0, kTwo32 + 5, 1}, std::tuple{-2, kTwo31, 1}}) {
    cfg.n_eig = n_eig;
    EXPECT_EQ(wanted_pairs<solvers::policy::OnePass_DKGS>(cfg, D), want) << n_eig << " pairs of " << D;
  }
  cfg.n_eig = 1;
  EXPECT_EQ(wanted_pairs<solvers::policy::OnePass>(cfg, kTwo31), 1);
}

}  // namespace
}  // namespace vantrel
