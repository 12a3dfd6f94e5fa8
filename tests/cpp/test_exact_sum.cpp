// The summation rule of what H holds: exactly zero when the terms cancel, and
// otherwise the exact sum rounded once, whatever the order and spread of the
// terms. References: a 113-bit quad sum of terms whose bits all fit in it
// (so it is exact), and sums known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hamiltonian/exact_sum.hpp"

namespace {

using vantrel::detail::ExactSum;

ExactSum sum_of(const std::vector<double>& xs) {
  ExactSum s;
  for (double x : xs) s.add(x);
  return s;
}

TEST(ExactSum, TermsThatCancelLeaveExactlyZero) {
  const double b = std::ldexp(1.0, 100), m = std::ldexp(1.0, 40), t = std::ldexp(1.0, -80);
  // A compensated sum leaves −2^−80 here: the error term rounds 1 + 2^−80 to 1.
  const std::vector<std::vector<double>> cases = {
      {b, 1, -b, m, t, -m, b, -1, -b, -t},
      {0.1, 0.2, 0.3, -0.1, -0.2, -0.3},
      {std::ldexp(1.0, 1000), std::ldexp(1.0, -1000), -std::ldexp(1.0, 1000), -std::ldexp(1.0, -1000)},
      {},
      {0.0, -0.0},
  };
  for (const auto& xs : cases) {
    const ExactSum s = sum_of(xs);
    EXPECT_TRUE(s.is_zero()) << xs.size();
    EXPECT_EQ(s.rounded(), 0.0) << xs.size();
  }
  EXPECT_FALSE(sum_of({b, t, -b}).is_zero());
  EXPECT_EQ(sum_of({b, t, -b}).rounded(), t);
}

TEST(ExactSum, RoundsTheExactSumOnce) {
  // 1 + 2^−53 is a tie that rounds to even (1); any further positive bit
  // below it, however small or late, carries it up to 1 + 2^−52.
  const double half_ulp = std::ldexp(1.0, -53), tiny = std::ldexp(1.0, -600);
  EXPECT_EQ(sum_of({1.0, half_ulp}).rounded(), 1.0);
  EXPECT_EQ(sum_of({tiny, 1.0, half_ulp}).rounded(), 1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(sum_of({1.0, half_ulp, -tiny}).rounded(), 1.0);
  EXPECT_EQ(sum_of({-1.0, -half_ulp, -tiny}).rounded(), -(1.0 + std::ldexp(1.0, -52)));

  // Random terms of exponents within ±25 (every bit of every partial sum fits
  // in quad's 113), in random order and sign: the quad sum is exact, and its
  // conversion to double rounds it once.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-25, 25), count(1, 40);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<double> xs(count(rng));
    for (double& x : xs) x = std::ldexp(mantissa(rng), exponent(rng)) * (rng() & 1 ? -1 : 1);
    __float128 exact = 0;
    for (double x : xs) exact += x;
    EXPECT_EQ(sum_of(xs).rounded(), static_cast<double>(exact)) << trial;
  }
}

TEST(ExactSum, HoldsTermsSpreadOverEveryOrderOfMagnitude) {
  // 2^(−1000 + 75·j): partials that cannot merge, past the inline buffer
  std::vector<double> xs;
  for (int j = 0; j < 27; ++j) xs.push_back(std::ldexp(1.0, -1000 + 75 * j));
  std::vector<double> with_negatives = xs;
  for (double x : xs) with_negatives.push_back(-x);
  std::shuffle(with_negatives.begin(), with_negatives.end(), std::mt19937_64(3));
  EXPECT_TRUE(sum_of(with_negatives).is_zero());
  EXPECT_EQ(sum_of(xs).rounded(), xs.back());  // the rest lie below half its ulp
  with_negatives.push_back(xs.front());
  EXPECT_EQ(sum_of(with_negatives).rounded(), xs.front());
}

}  // namespace
