// The summation rule of what H holds: exactly zero when the terms cancel, and
// otherwise the exact sum rounded once, whatever the order and spread of the
// terms. References: a 113-bit quad sum of terms whose bits all fit in it
// (so it is exact), and sums known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// Once to float: fl32(Σ x_i), not fl32(fl64(Σ x_i)). 0.5·(1 + 2^−24 + 2^−80)
// lies 2^−81 above the half-way point 0.5 + 2^−25 between the floats 0.5 and
// 0.5 + 2^−24, so it rounds up; its double is the half-way point itself,
// which rounds to the even 0.5.
TEST(ExactSum, RoundsTheExactSumOnceToFloat) {
  const float up = 0.5f + std::ldexp(1.0f, -24);
  const double flt_max = std::numeric_limits<float>::max(), overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  const double sub = std::ldexp(1.0, -149);  // the least float
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<double> xs;
    int e;
    float want;
  };
  const std::vector<Case> cases = {
      {{0.5, std::ldexp(1.0, -25), std::ldexp(1.0, -81)}, 0, up},
      {{0.5, std::ldexp(1.0, -25)}, 0, 0.5f},                              // a true tie: to even
      {{0.5 + std::ldexp(1.0, -24), std::ldexp(1.0, -25)}, 0, 0.5f + std::ldexp(1.0f, -23)},  // tie to even, up
      {{0.5 + std::ldexp(1.0, -24), std::ldexp(1.0, -25), -std::ldexp(1.0, -90)}, 0, up},
      {{-0.5, -std::ldexp(1.0, -25), -std::ldexp(1.0, -81)}, 0, -up},
      {{1.0, std::ldexp(1.0, -24), std::ldexp(1.0, -80)}, 1, up},          // 2^−1·Σ
      {{0.25, std::ldexp(1.0, -26), std::ldexp(1.0, -82)}, -1, up},        // 2^+1·Σ
      {{2.5 * sub, std::ldexp(1.0, -300)}, 0, 3 * std::ldexp(1.0f, -149)},  // float subnormals
      {{0.5 * sub, std::ldexp(1.0, -300)}, 0, std::ldexp(1.0f, -149)},
      {{overflow, -std::ldexp(1.0, -10)}, 0, static_cast<float>(flt_max)},  // just below overflow
      {{overflow}, 0, inf},
      {{-overflow, std::ldexp(1.0, 40)}, 0, -static_cast<float>(flt_max)},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const float got = sum_of(cases[c].xs).rounded_to<float>(cases[c].e);
    EXPECT_EQ(got, cases[c].want) << c;
    EXPECT_EQ(std::signbit(got), std::signbit(cases[c].want)) << c;
  }

  // Random sums that land near half-way points between floats: a half-way
  // point m (as a double) split into m + B and −B, plus random small terms
  // r_k = ±k·2^(q−75−j) below m's half double ulp, which decide the side; every
  // bit lies within 113 of the top, so the quad sum is exact and its
  // conversion to float rounds it once. Terms of a general spread, as above,
  // join them.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-25, 25), small_count(0, 3), shift(0, 30), scale(-20, 20);
  std::uniform_int_distribution<std::int64_t> small(1, 1 << 20);
  int moved = 0;  // sums whose float differs from the float of their double
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<double> xs;
    if (trial % 2 == 0) {
      const float a = static_cast<float>(std::ldexp(unit(rng), exponent(rng)));
      const double m = 0.5 * (static_cast<double>(a) + std::nextafter(a, std::numeric_limits<float>::infinity()));
      const int q = std::ilogb(m);
      const double big = std::ldexp(rng() & 1 ? 1.0 : -1.0, q + 5);
      xs = {m + big, -big};
      for (int k = small_count(rng); k > 0; --k)
        xs.push_back(std::ldexp(static_cast<double>(small(rng)), q - 75 - shift(rng)) * (rng() & 1 ? -1 : 1));
      if (rng() & 1)
        for (double& x : xs) x = -x;
    } else {
      xs.resize(1 + rng() % 30);
      for (double& x : xs) x = std::ldexp(unit(rng), exponent(rng)) * (rng() & 1 ? -1 : 1);
    }
    std::shuffle(xs.begin(), xs.end(), rng);
    const int e = trial % 3 == 0 ? 0 : scale(rng);
    __float128 exact = 0;  // 2^−e·Σ x_i
    for (double x : xs) exact += x;
    for (int k = 0; k < e; ++k) exact /= 2;
    for (int k = e; k < 0; ++k) exact *= 2;
    const float want = static_cast<float>(exact);
    const ExactSum s = sum_of(xs);
    EXPECT_EQ(s.rounded_to<float>(e), want) << trial;
    EXPECT_EQ(s.rounded_to<double>(e), std::ldexp(s.rounded(), -e)) << trial;
    moved += static_cast<float>(std::ldexp(s.rounded(), -e)) != want;
  }
  EXPECT_GT(moved, 300);  // the half-way cases are met, not missed
}

}  // namespace
