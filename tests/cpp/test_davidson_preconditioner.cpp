// Davidson diagonal preconditioner t[i] = r[i] / (D[i] − θ): the floor rule
// for denominators of modulus below f = 100ε, in both precisions.
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <vector>

#include "solvers/davidson_impl.hpp"

namespace vantrel {
namespace {

// Gives each case its own diagonal entry around a shared θ = 0.5, preconditions all of them in one
// call, and checks each t against its r divided by the expected denominator.
template <class Real>
void expect_floor_rule() {
  using C = std::complex<double>;
  // f follows the epsilon of the precision under test, so the float and double runs each probe the
  // floor at their own scale.
  const double f = 100 * double(std::numeric_limits<Real>::epsilon());
  const double theta = 0.5;
  struct Case {
    const char* name;
    C diag;
    // Below f in modulus, the expected d is ±f, signed by the real part of D − θ (zero counts as
    // +); e.g. D = θ − f/2 gives −f.
    C denominator;  // the d that the rule must divide by
  };
  const std::vector<Case> cases = {
      {"at theta", {theta, 0}, {f, 0}},
      {"just below theta", {theta - f / 2, 0}, {-f, 0}},
      {"just above theta", {theta + f / 2, 0}, {f, 0}},
      {"small imaginary part only", {theta, f / 2}, {f, 0}},
      {"below, with small imaginary part", {theta - f / 2, f / 2}, {-f, 0}},
      {"modulus exactly f keeps the true difference", {theta, f}, {0, f}},
      {"far from theta", {theta - 3, 0.25}, {-3, 0.25}},
      {"above theta", {theta + 2, 0}, {2, 0}},
  };
  const std::size_t n = cases.size();
  VectorViewT<Real> diag("diag", n), r("r", n), t("t", n);
  std::vector<C> r_values(n);
  for (std::size_t i = 0; i < n; ++i) {
    diag(i) = Kokkos::complex<Real>(Real(cases[i].diag.real()), Real(cases[i].diag.imag()));
    // Each value is a multiple of 1/4, exact in float as well; e.g. i = 2 gives 2 − 0.25i.
    r_values[i] = C(1.0 + 0.5 * double(i), 0.25 - double(i) / 4);
    r(i) = Kokkos::complex<Real>(Real(r_values[i].real()), Real(r_values[i].imag()));
  }
  vantrel::detail::davidson::precondition<Real>(diag, Real(theta), Real(f), t, r);
  // 8ε relative leaves room for the conversions into Real and the complex division.
  const double rel = 8 * double(std::numeric_limits<Real>::epsilon());
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].name);
    const C want = r_values[i] / cases[i].denominator;
    const C got(t(i).real(), t(i).imag());
    EXPECT_LE(std::abs(got - want), rel * std::abs(want)) << got << " vs " << want;
    // Exact equality holds because those values round-trip through float unchanged.
    EXPECT_EQ(C(r(i).real(), r(i).imag()), r_values[i]);  // r is only read
  }
}

TEST(DavidsonPreconditioner, FloorRuleDoublePrecision) { expect_floor_rule<double>(); }
TEST(DavidsonPreconditioner, FloorRuleSinglePrecision) { expect_floor_rule<float>(); }

}  // namespace
}  // namespace vantrel
