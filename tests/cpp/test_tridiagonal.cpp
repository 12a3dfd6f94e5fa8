// Symmetric tridiagonal eigensolvers, both precisions: closed forms, a dense
// reference eigensolver, eigenpair residuals and orthonormality, edge cases.
#include "linalg/tridiagonal.hpp"

#include "dense_symmetric_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

namespace {

namespace la = vantrel::detail::linalg;

static_assert(std::is_same_v<decltype(vantrel::fp32::linalg::tridiag_eigensystem_full(
                                 std::vector<float>{}, std::vector<float>{}, 0)),
                             vantrel::fp32::linalg::TridiagAllEigensystem>);
static_assert(std::is_same_v<decltype(vantrel::fp64::linalg::tridiag_ground_state_full(
                                 std::vector<double>{}, std::vector<double>{}, 0)),
                             vantrel::fp64::linalg::TridiagGroundState>);
static_assert(std::is_same_v<vantrel::fp32::linalg::TridiagGroundState, la::TridiagGroundStateT<float>>);
static_assert(std::is_same_v<decltype(vantrel::fp64::linalg::tridiag_lowest_eigenvalue(
                                 std::vector<double>{}, std::vector<double>{}, 0)),
                             double>);

// Bit pattern of a float or double, for bitwise comparisons (NaN included).
template <class Real>
auto bits(Real x) {
  return std::bit_cast<std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>>(x);
}

template <class Real>
struct Tridiag : ::testing::Test {
  static constexpr double eps = std::numeric_limits<Real>::epsilon();

  static std::vector<Real> uniform(std::mt19937_64& rng, int count, double lo, double hi) {
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<Real> v(count);
    for (auto& x : v) x = static_cast<Real>(dist(rng));
    return v;
  }

  // Checks T·v_k = λ_k·v_k and v_j·v_k = δ_jk within tol, in long double.
  static void expect_orthonormal_eigenpairs(const std::vector<Real>& alphas, const std::vector<Real>& betas, int n,
                                            const la::TridiagAllEigensystemT<Real>& r, long double tol) {
    ASSERT_EQ(static_cast<int>(r.eigenvalues.size()), n);
    ASSERT_EQ(static_cast<int>(r.eigenvectors.size()), n);
    auto beta = [&](int i) -> long double { return i < static_cast<int>(betas.size()) ? betas[i] : 0; };
    for (int k = 0; k < n; ++k) {
      const auto& v = r.eigenvectors[k];
      ASSERT_EQ(static_cast<int>(v.size()), n);
      if (k > 0) {
        EXPECT_LE(r.eigenvalues[k - 1], r.eigenvalues[k]);
      }
      for (int i = 0; i < n; ++i) {
        long double tv = static_cast<long double>(alphas[i]) * v[i];
        if (i > 0) tv += beta(i - 1) * v[i - 1];
        if (i + 1 < n) tv += beta(i) * v[i + 1];
        EXPECT_NEAR(static_cast<double>(tv), static_cast<double>(static_cast<long double>(r.eigenvalues[k]) * v[i]),
                    static_cast<double>(tol))
            << "T v = lambda v, k=" << k << " i=" << i;
      }
      for (int j = 0; j <= k; ++j) {
        long double dot = 0;
        for (int i = 0; i < n; ++i) dot += static_cast<long double>(r.eigenvectors[j][i]) * v[i];
        EXPECT_NEAR(static_cast<double>(dot), j == k ? 1.0 : 0.0, static_cast<double>(tol)) << j << "," << k;
      }
    }
  }
};

using RealTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Tridiag, RealTypes);

// Toeplitz T (a on the diagonal, b beside it): λ_k = a + 2b·cos(kπ/(n+1)), k = 1 … n.
TYPED_TEST(Tridiag, ToeplitzMatchesClosedForm) {
  using Real = TypeParam;
  struct Case {
    int n;
    double a, b;
  };
  for (const Case c : {Case{2, 0.0, 1.0}, Case{3, 1.5, -0.5}, Case{7, -2.0, 1.0}, Case{16, 0.3, 2.5},
                       Case{40, 1.0, -1.0}}) {
    const std::vector<Real> alphas(c.n, static_cast<Real>(c.a));
    const std::vector<Real> betas(c.n - 1, static_cast<Real>(c.b));
    const auto r = la::tridiag_eigensystem_full(alphas, betas, c.n);
    std::vector<double> exact;
    for (int k = c.n; k >= 1; --k) exact.push_back(c.a + 2 * c.b * std::cos(k * std::numbers::pi / (c.n + 1)));
    std::sort(exact.begin(), exact.end());
    const double norm = std::fabs(c.a) + 2 * std::fabs(c.b);
    const double tol = 8 * c.n * TestFixture::eps * norm;
    ASSERT_EQ(static_cast<int>(r.eigenvalues.size()), c.n);
    for (int k = 0; k < c.n; ++k) EXPECT_NEAR(r.eigenvalues[k], exact[k], tol) << "n=" << c.n << " k=" << k;
    this->expect_orthonormal_eigenpairs(alphas, betas, c.n, r, tol);

    const auto ground = la::tridiag_ground_state_full(alphas, betas, c.n);
    EXPECT_NEAR(ground.eigenvalue, exact[0], tol);
    ASSERT_EQ(static_cast<int>(ground.eigenvector.size()), c.n);
    // ground state of a Toeplitz chain: v_i ∝ sin((i+1)·kπ/(n+1)) with k = n (b > 0) or k = 1 (b < 0)
    const int k0 = c.b > 0 ? c.n : 1;
    double overlap = 0, exact_norm = 0;
    for (int i = 0; i < c.n; ++i) {
      const double e = std::sin((i + 1) * k0 * std::numbers::pi / (c.n + 1));
      overlap += e * ground.eigenvector[i];
      exact_norm += e * e;
    }
    EXPECT_NEAR(std::fabs(overlap) / std::sqrt(exact_norm), 1.0, tol);
  }
}

TYPED_TEST(Tridiag, RandomMatricesMatchDenseReference) {
  std::mt19937_64 rng(20240611);
  for (int n : {2, 3, 5, 8, 13, 21, 34, 50}) {
    const auto alphas = this->uniform(rng, n, -3.0, 3.0);
    const auto betas = this->uniform(rng, n - 1, -2.0, 2.0);
    dense_reference::LongMatrix t(n, std::vector<long double>(n, 0));
    for (int i = 0; i < n; ++i) t[i][i] = alphas[i];
    for (int i = 0; i + 1 < n; ++i) t[i][i + 1] = t[i + 1][i] = betas[i];
    const auto exact = dense_reference::symmetric_eigenvalues(t);

    const auto r = la::tridiag_eigensystem_full(alphas, betas, n);
    const long double tol = 16 * n * TestFixture::eps * 7.0;  // ‖T‖ ≤ 3 + 2·2
    ASSERT_EQ(static_cast<int>(r.eigenvalues.size()), n);
    for (int k = 0; k < n; ++k)
      EXPECT_NEAR(r.eigenvalues[k], static_cast<double>(exact[k]), static_cast<double>(tol)) << n << " " << k;
    this->expect_orthonormal_eigenpairs(alphas, betas, n, r, tol);
  }
}

// The eigenvectors accumulate Z ← Z·P over many reflections in batches, by
// blocks of rows and in vector registers; each must equal the plain product
// of the same reflections, entry by entry and bit for bit. Orders straddle the
// row blocks (64 doubles, 128 floats) and need several batches of reflections.
TYPED_TEST(Tridiag, EigenvectorsAreThePlainProductOfTheReflections) {
  using Real = TypeParam;
  std::mt19937_64 rng(7);
  for (int n : {63, 130, 257}) {
    const auto alphas = this->uniform(rng, n, -3.0, 3.0);
    const auto betas = this->uniform(rng, n - 1, -2.0, 2.0);
    std::vector<std::vector<Real>> Z(n, std::vector<Real>(n, Real(0)));  // Z[r][c]
    for (int r = 0; r < n; ++r) Z[r][r] = Real(1);
    la::TridiagBands<Real> bands(alphas, betas, n);
    la::tridiag_qr_iterate(bands.d, bands.e, n, [&](int i, Real c, Real s) {
      for (int r = 0; r < n; ++r) {  // (a, b) ← (c·a + s·b, s·a − c·b)
        const Real a = Z[r][i], b = Z[r][i + 1];
        Z[r][i] = c * a + s * b;
        Z[r][i + 1] = s * a - c * b;
      }
    });
    const auto result = la::tridiag_eigensystem_full(alphas, betas, n);
    std::vector<Real> diagonal = bands.d;
    const auto idx = la::ascending_order(diagonal);
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(bits(result.eigenvalues[k]), bits(bands.d[idx[k]])) << n << " " << k;
      for (int r = 0; r < n; ++r)
        ASSERT_EQ(bits(result.eigenvectors[k][r]), bits(Z[r][idx[k]])) << n << " " << k << " " << r;
    }
    this->expect_orthonormal_eigenpairs(alphas, betas, n, result, 64 * n * TestFixture::eps * 7.0);
  }
}

TYPED_TEST(Tridiag, DegenerateSpectrumStillOrthonormal) {
  using Real = TypeParam;
  // Two identical 4×4 blocks joined by a zero coupling: every eigenvalue is twofold.
  const std::vector<Real> alphas = {1, 2, 3, 4, 1, 2, 3, 4};
  const std::vector<Real> betas = {Real(0.5), Real(0.5), Real(0.5), 0, Real(0.5), Real(0.5), Real(0.5)};
  const auto r = la::tridiag_eigensystem_full(alphas, betas, 8);
  const long double tol = 64 * TestFixture::eps * 5;
  this->expect_orthonormal_eigenpairs(alphas, betas, 8, r, tol);
  for (int k = 0; k < 8; k += 2) EXPECT_NEAR(r.eigenvalues[k], r.eigenvalues[k + 1], static_cast<double>(tol));
}

TYPED_TEST(Tridiag, EmptyAndSingleOrder) {
  using Real = TypeParam;
  const std::vector<Real> alphas = {Real(-1.25), Real(7)};
  const std::vector<Real> betas = {Real(3), Real(4)};
  for (int n : {0, -3}) {
    const auto r = la::tridiag_eigensystem_full(alphas, betas, n);
    EXPECT_TRUE(r.eigenvalues.empty());
    EXPECT_TRUE(r.eigenvectors.empty());
    const auto g = la::tridiag_ground_state_full(alphas, betas, n);
    EXPECT_EQ(g.eigenvalue, Real(0));
    EXPECT_TRUE(g.eigenvector.empty());
    EXPECT_EQ(la::tridiag_lowest_eigenvalue(alphas, betas, n), Real(0));
  }
  const auto r = la::tridiag_eigensystem_full(alphas, betas, 1);
  EXPECT_EQ(r.eigenvalues, std::vector<Real>{Real(-1.25)});
  EXPECT_EQ(r.eigenvectors, std::vector<std::vector<Real>>{{Real(1)}});
  const auto g = la::tridiag_ground_state_full(alphas, std::vector<Real>{}, 1);
  EXPECT_EQ(g.eigenvalue, Real(-1.25));
  EXPECT_EQ(g.eigenvector, std::vector<Real>{Real(1)});
  EXPECT_EQ(la::tridiag_lowest_eigenvalue(alphas, betas, 1), Real(-1.25));
}

// No coupling: alphas sorted ascending, unit vectors with exactly 1 at the alpha's index.
TYPED_TEST(Tridiag, UncoupledGivesSortedAlphasAndUnitVectors) {
  using Real = TypeParam;
  const std::vector<Real> alphas = {Real(3), Real(-1), Real(2.5), Real(0), Real(-4)};
  const std::vector<int> order = {4, 1, 3, 2, 0};
  for (const auto& betas : {std::vector<Real>{}, std::vector<Real>(4, Real(0)), std::vector<Real>{0, 0}}) {
    const auto r = la::tridiag_eigensystem_full(alphas, betas, 5);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(r.eigenvalues[k], alphas[order[k]]);
      std::vector<Real> unit(5, Real(0));
      unit[order[k]] = Real(1);
      EXPECT_EQ(r.eigenvectors[k], unit);
    }
  }
}

// Entries of betas from index n−1 on are never read.
TYPED_TEST(Tridiag, ExtraBetasAreIgnored) {
  using Real = TypeParam;
  std::mt19937_64 rng(7);
  const auto alphas = this->uniform(rng, 9, -1.0, 1.0);
  const auto betas = this->uniform(rng, 6, -1.0, 1.0);
  auto longer = betas;
  longer.insert(longer.end(), {Real(100), Real(-3), Real(5)});
  const auto trimmed = la::tridiag_eigensystem_full(alphas, betas, 7);
  const auto padded = la::tridiag_eigensystem_full(alphas, longer, 7);
  EXPECT_EQ(trimmed.eigenvalues, padded.eigenvalues);
  EXPECT_EQ(trimmed.eigenvectors, padded.eigenvectors);
  // betas shorter than n−1: the missing couplings are 0, so the 7th alpha splits off.
  const auto short_betas = la::tridiag_eigensystem_full(alphas, std::vector<Real>(betas.begin(), betas.begin() + 5), 7);
  this->expect_orthonormal_eigenpairs(alphas, std::vector<Real>(betas.begin(), betas.begin() + 5), 7, short_betas,
                                      64 * TestFixture::eps * 3);
}

// The eigenvalue-only path and the first-row path run the same iteration and
// ordering rule as the full decomposition, so their results are the full
// decomposition's λ_0, and its λ_k with the first components z_k, bit for bit.
TYPED_TEST(Tridiag, LowestEigenvalueIsBitwiseFullGroundState) {
  using Real = TypeParam;
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<int> order(0, 60);
  std::uniform_real_distribution<double> scale_exponent(-3.0, 3.0);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = order(rng);
    const double scale = std::pow(10.0, scale_exponent(rng));
    const auto alphas = this->uniform(rng, std::max(n, 1), -scale, scale);
    auto betas = this->uniform(rng, n + (trial % 3), -scale, scale);  // as many as alphas, or more
    if (trial % 7 == 0 && n > 2) betas[n / 2] = Real(0);             // split into blocks
    if (trial % 11 == 0)
      for (auto& b : betas) b *= Real(1e-9);  // nearly diagonal: early deflation
    const Real lowest = la::tridiag_lowest_eigenvalue(alphas, betas, n);
    const auto full = la::tridiag_eigensystem_full(alphas, betas, n);
    const Real expected = n > 0 ? full.eigenvalues[0] : Real(0);
    EXPECT_EQ(bits(lowest), bits(expected))
        << "trial " << trial << " n=" << n << ": " << lowest << " vs " << expected;
    for (const int r : {0, n - 1}) {  // the first row (FTLM weights) and the last (Ritz residuals)
      if (n <= 0) break;
      const auto row = la::tridiag_eigenvector_row(alphas, betas, n, r);
      ASSERT_EQ(row.eigenvalues.size(), full.eigenvalues.size());
      ASSERT_EQ(row.components.size(), full.eigenvalues.size());
      for (std::size_t k = 0; k < full.eigenvalues.size(); ++k) {
        EXPECT_EQ(bits(row.eigenvalues[k]), bits(full.eigenvalues[k])) << "trial " << trial << " k=" << k;
        EXPECT_EQ(bits(row.components[k]), bits(full.eigenvectors[k][r])) << "trial " << trial << " r=" << r;
      }
    }
  }
}

// NaN couplings never deflate: the sweeps run to the cap and return NaN
// results without failing (the ordering stays well defined beyond 16 entries).
TYPED_TEST(Tridiag, NaNRunsToCapAndReturns) {
  using Real = TypeParam;
  const int n = 30;
  std::vector<Real> alphas(n, Real(1));
  std::vector<Real> betas(n - 1, Real(0.5));
  betas[12] = std::numeric_limits<Real>::quiet_NaN();
  const auto r = la::tridiag_eigensystem_full(alphas, betas, n);
  ASSERT_EQ(static_cast<int>(r.eigenvalues.size()), n);
  EXPECT_TRUE(std::isnan(r.eigenvalues.back()));
  EXPECT_EQ(bits(la::tridiag_lowest_eigenvalue(alphas, betas, n)), bits(r.eigenvalues[0]));
}

TEST(TridiagSweepCap, GrowsWithOrder) {
  EXPECT_EQ(la::tridiag_sweep_cap(5), 1000);
  EXPECT_EQ(la::tridiag_sweep_cap(10), 1000);
  EXPECT_EQ(la::tridiag_sweep_cap(100), 10000);
}

// n = 2, α = (0, 0), β = (1): one sweep with the reflection c = −g, s = g,
// g = 1/hypot(−1, 1); the eigenvalues are ∓(1 − 2^-52) exactly.
TEST(TridiagExactTwoByTwo, DoublePrecisionReflectionSigns) {
  const double g = 0.7071067811865475;
  const double one_minus_ulp = 1.0 - std::ldexp(1.0, -52);
  const auto r = vantrel::fp64::linalg::tridiag_eigensystem_full(std::vector<double>{0.0, 0.0},
                                                                 std::vector<double>{1.0}, 2);
  EXPECT_EQ(r.eigenvalues, (std::vector<double>{-one_minus_ulp, one_minus_ulp}));
  EXPECT_EQ(r.eigenvectors, (std::vector<std::vector<double>>{{-g, g}, {g, g}}));
  const auto ground =
      vantrel::fp64::linalg::tridiag_ground_state_full(std::vector<double>{0.0, 0.0}, std::vector<double>{1.0}, 2);
  EXPECT_EQ(ground.eigenvalue, -one_minus_ulp);
  EXPECT_EQ(ground.eigenvector, (std::vector<double>{-g, g}));
}

}  // namespace
