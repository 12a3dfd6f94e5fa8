// Dense Hermitian Jacobi eigensolver, both precisions: exact 2×2 rotations,
// the pivot rule, random Hermitian matrices against a real-embedding
// reference, and a 40×40 matrix that needs more than 1000 rotations.
#include "solvers/hermitian_jacobi.hpp"
#include "solvers/recurrence_scale.hpp"

#include "dense_symmetric_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

namespace jd = vantrel::detail;

static_assert(std::is_same_v<decltype(vantrel::fp32::hermitian_jacobi_eigensystem(
                                 std::vector<std::vector<std::complex<float>>>{})),
                             vantrel::fp32::HermitianEigensystem>);
static_assert(std::is_same_v<decltype(vantrel::fp64::hermitian_jacobi_eigensystem(
                                 std::vector<std::vector<std::complex<double>>>{})),
                             vantrel::fp64::HermitianEigensystem>);

template <class Real>
using Matrix = std::vector<std::vector<std::complex<Real>>>;

template <class Real>
Matrix<Real> random_hermitian(std::mt19937_64& rng, int m, double scale) {
  std::normal_distribution<double> normal(0.0, scale);
  Matrix<Real> g(m, std::vector<std::complex<Real>>(m));
  for (int i = 0; i < m; ++i) {
    g[i][i] = {static_cast<Real>(normal(rng)), Real(0)};
    for (int j = i + 1; j < m; ++j) {
      g[i][j] = {static_cast<Real>(normal(rng)), static_cast<Real>(normal(rng))};
      g[j][i] = std::conj(g[i][j]);
    }
  }
  return g;
}

template <class Real>
struct HermitianJacobi : ::testing::Test {
  static constexpr double eps = std::numeric_limits<Real>::epsilon();

  // Checks eigenvalues against the reference, G·v = λ·v, v_j^H·v_k = δ_jk and
  // Σλ = tr G, all within tol, in long double.
  static void expect_accurate(const Matrix<Real>& g, double tol) {
    const int m = static_cast<int>(g.size());
    const auto r = vantrel::detail::hermitian_jacobi_eigensystem(g);
    ASSERT_EQ(static_cast<int>(r.eigenvalues.size()), m);
    ASSERT_EQ(static_cast<int>(r.eigenvectors.size()), m);
    const auto exact = dense_reference::hermitian_eigenvalues(g);
    long double trace = 0, eigen_sum = 0;
    for (int k = 0; k < m; ++k) {
      trace += g[k][k].real();
      eigen_sum += r.eigenvalues[k];
      EXPECT_NEAR(r.eigenvalues[k], static_cast<double>(exact[k]), tol) << "m=" << m << " k=" << k;
      const auto& v = r.eigenvectors[k];
      ASSERT_EQ(static_cast<int>(v.size()), m);
      long double residual = 0;
      for (int i = 0; i < m; ++i) {
        std::complex<long double> gv = 0;
        for (int j = 0; j < m; ++j)
          gv += std::complex<long double>(g[i][j].real(), g[i][j].imag()) *
                std::complex<long double>(v[j].real(), v[j].imag());
        gv -= static_cast<long double>(r.eigenvalues[k]) * std::complex<long double>(v[i].real(), v[i].imag());
        residual += std::norm(gv);
      }
      EXPECT_LT(static_cast<double>(std::sqrt(residual)), tol) << "|G v - lambda v|, m=" << m << " k=" << k;
      for (int j = 0; j <= k; ++j) {
        std::complex<long double> dot = 0;
        for (int i = 0; i < m; ++i)
          dot += std::conj(std::complex<long double>(r.eigenvectors[j][i].real(), r.eigenvectors[j][i].imag())) *
                 std::complex<long double>(v[i].real(), v[i].imag());
        EXPECT_LT(static_cast<double>(std::abs(dot - static_cast<long double>(j == k))), tol) << j << "," << k;
      }
    }
    EXPECT_NEAR(static_cast<double>(eigen_sum), static_cast<double>(trace), tol);
  }
};

using RealTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(HermitianJacobi, RealTypes);

TYPED_TEST(HermitianJacobi, EmptySingleAndDiagonal) {
  using Real = TypeParam;
  using C = std::complex<Real>;
  const auto empty = jd::hermitian_jacobi_eigensystem(Matrix<Real>{});
  EXPECT_TRUE(empty.eigenvalues.empty());
  EXPECT_TRUE(empty.eigenvectors.empty());

  // Only the real part of the diagonal counts.
  const auto single = jd::hermitian_jacobi_eigensystem(Matrix<Real>{{C(Real(-2.5), Real(1e-3))}});
  EXPECT_EQ(single.eigenvalues, std::vector<Real>{Real(-2.5)});
  EXPECT_EQ(single.eigenvectors, (std::vector<std::vector<C>>{{C(1, 0)}}));

  // Off-diagonal moduli below 10ε: no rotation, sorted diagonal, exact unit vectors.
  const Real tiny = Real(9) * std::numeric_limits<Real>::epsilon();
  const auto diagonal = jd::hermitian_jacobi_eigensystem(
      Matrix<Real>{{C(2, 0), C(0, tiny), C(0, 0)}, {C(0, -tiny), C(1, 0), C(tiny, 0)}, {C(0, 0), C(tiny, 0), C(3, 0)}});
  EXPECT_EQ(diagonal.eigenvalues, (std::vector<Real>{1, 2, 3}));
  EXPECT_EQ(diagonal.eigenvectors, (std::vector<std::vector<C>>{
                                       {C(0, 0), C(1, 0), C(0, 0)},
                                       {C(1, 0), C(0, 0), C(0, 0)},
                                       {C(0, 0), C(0, 0), C(1, 0)}}));
}

TYPED_TEST(HermitianJacobi, RandomHermitianMatchesReference) {
  std::mt19937_64 rng(31415);
  for (int m = 3; m <= 10; ++m) {
    const auto g = random_hermitian<TypeParam>(rng, m, 1.0);
    this->expect_accurate(g, 8 * m * this->eps * 2 * std::sqrt(double(m)));
  }
}

// The unit of the entries decides nothing: the eigenpairs of c·G, divided by
// c, are those of G (against the dense reference), for c far below and far
// above 1 (powers of two whose squares stay normal in the precision).
TYPED_TEST(HermitianJacobi, ScaledMatrixScalesItsEigenvalues) {
  using Real = TypeParam;
  const int m = 12;
  const double tol = 8 * m * this->eps * 2 * std::sqrt(double(m));
  std::mt19937_64 rng(4242);
  const auto g = random_hermitian<Real>(rng, m, 1.0);
  const auto exact = dense_reference::hermitian_eigenvalues(g);
  const int power = std::is_same_v<Real, float> ? 40 : 300;
  for (const int e : {-power, -10, power}) {
    const Real scale = std::ldexp(Real(1), e);
    auto scaled = g;
    for (auto& row : scaled)
      for (auto& z : row) z *= scale;
    const auto r = vantrel::detail::hermitian_jacobi_eigensystem(scaled);
    for (int k = 0; k < m; ++k) {
      const double lambda = double(r.eigenvalues[k]) / double(scale);
      EXPECT_NEAR(lambda, double(exact[k]), tol) << "scale 2^" << e << " k=" << k;
      double residual = 0;  // ‖G v − λ v‖ on the unscaled G
      for (int i = 0; i < m; ++i) {
        std::complex<double> gv = 0;
        for (int j = 0; j < m; ++j) gv += std::complex<double>(g[i][j]) * std::complex<double>(r.eigenvectors[k][j]);
        residual += std::norm(gv - lambda * std::complex<double>(r.eigenvectors[k][i]));
      }
      EXPECT_LT(std::sqrt(residual), tol) << "scale 2^" << e << " k=" << k;
    }
  }
}

// A dense 40×40 matrix needs about 3700 rotations: more than the budget's floor
// of 1000, within its 20·m² = 32000.
TYPED_TEST(HermitianJacobi, Dense40x40Converges) {
  std::mt19937_64 rng(2718);
  const auto g = random_hermitian<TypeParam>(rng, 40, 1.0);
  this->expect_accurate(g, 8 * 40 * this->eps * 2 * std::sqrt(40.0));
}

// Exact single rotations in double precision: θ = π/4, c = 0.7071067811865476,
// s = 0.7071067811865475, eigenvalues exactly ∓1.
TEST(HermitianJacobiExactTwoByTwo, RealAndImaginaryCoupling) {
  using C = std::complex<double>;
  const double c = 0.7071067811865476;
  const double s = 0.7071067811865475;
  struct Case {
    C coupling;
    std::vector<std::vector<C>> vectors;
  };
  const Case cases[] = {
      {C(1, 0), {{C(-s, 0), C(c, 0)}, {C(c, 0), C(s, 0)}}},
      {C(0, 1), {{C(0, -s), C(c, 0)}, {C(c, 0), C(0, -s)}}},
  };
  for (const Case& k : cases) {
    const Matrix<double> g = {{C(0, 0), k.coupling}, {std::conj(k.coupling), C(0, 0)}};
    const auto r = vantrel::fp64::hermitian_jacobi_eigensystem(g);
    EXPECT_EQ(r.eigenvalues, (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(r.eigenvectors, k.vectors);
  }
  const Matrix<double> diagonal = {{C(2, 0), C(0, 0)}, {C(0, 0), C(1, 0)}};
  const auto sorted = vantrel::fp64::hermitian_jacobi_eigensystem(diagonal);
  EXPECT_EQ(sorted.eigenvalues, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(sorted.eigenvectors, (std::vector<std::vector<C>>{{C(0, 0), C(1, 0)}, {C(1, 0), C(0, 0)}}));
}

// The method written plainly: rotations on the columns of the full matrix
// and of U, one entry at a time, the pivot by a full scan.
template <class Real>
jd::HermitianEigensystemT<Real> plain_jacobi(Matrix<Real> A) {
  using C = std::complex<Real>;
  const int m = static_cast<int>(A.size());
  Matrix<Real> U(m, std::vector<C>(m, C(0, 0)));
  for (int k = 0; k < m; ++k) U[k][k] = C(1, 0);
  // stop below 10ε on the matrix's scale: 10ε·σ, σ the largest finite modulus
  Real sigma = 0;
  for (int r = 0; r < m; ++r)
    for (int c = r; c < m; ++c)
      if (std::isfinite(std::abs(A[r][c]))) sigma = std::max(sigma, std::abs(A[r][c]));
  const Real stop_below = Real(10) * std::numeric_limits<Real>::epsilon() * sigma;
  const std::int64_t budget = m > 1 ? jd::jacobi_rotation_budget(m) : 0;
  for (std::int64_t rotation = 0; rotation < budget; ++rotation) {
    const auto pivot = jd::largest_off_diagonal(A);
    if (pivot.modulus < stop_below) break;
    const int p = pivot.p, q = pivot.q;
    const C a = A[p][q];
    const Real r = std::abs(a);
    Real s, c;
    jd::sin_cos(jd::jacobi_angle<Real>(r, A[p][p].real() - A[q][q].real()), s, c);
    const C sigma(s * a.real() / r, s * a.imag() / r);
    const C app = A[p][p], aqq = A[q][q];
    for (int k = 0; k < m; ++k) jd::rotate_pair(c, sigma, U[k][p], U[k][q]);
    for (int k = 0; k < m; ++k) {
      if (k == p || k == q) continue;
      jd::rotate_pair(c, sigma, A[k][p], A[k][q]);
      A[p][k] = std::conj(A[k][p]);
      A[q][k] = std::conj(A[k][q]);
    }
    const Real X = Real(2) * ((c * sigma) * std::conj(a)).real();
    const Real c2 = c * c;
    const Real s2 = sigma.real() * sigma.real() + sigma.imag() * sigma.imag();
    A[p][p] = c2 * app + s2 * aqq + X;
    A[q][q] = s2 * app + c2 * aqq - X;
    A[p][q] = A[q][p] = C(0, 0);
  }
  std::vector<Real> diagonal(m);
  for (int k = 0; k < m; ++k) diagonal[k] = A[k][k].real();
  const auto idx = jd::linalg::ascending_order(diagonal);
  jd::HermitianEigensystemT<Real> out;
  for (int k = 0; k < m; ++k) {
    out.eigenvalues.push_back(diagonal[idx[k]]);
    std::vector<C> v(m);
    for (int i = 0; i < m; ++i) v[i] = U[i][idx[k]];
    out.eigenvectors.push_back(v);
  }
  return out;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// The solver rotates rows of a mirrored matrix in vector lanes, keeps the
// pivot by row maxima and applies U's rotations in batches; every value is
// the plain method's, bit for bit: odd and even sizes (vector
// tails), sizes beyond one batch of U's rotations, and matrices whose
// entries make products NaN or infinite (where the scalar code takes over).
TYPED_TEST(HermitianJacobi, SameBitsAsThePlainMethod) {
  using Real = TypeParam;
  using C = std::complex<Real>;
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const Real inf = std::numeric_limits<Real>::infinity();
  const Real huge = std::numeric_limits<Real>::max() / Real(4);
  std::mt19937_64 rng(1618);
  std::vector<Matrix<Real>> cases;
  for (int m : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17, 23, 31, 64}) cases.push_back(random_hermitian<Real>(rng, m, 1.0));
  for (const C special : {C(nan, 0), C(0, inf), C(huge, -huge)}) {
    auto g = random_hermitian<Real>(rng, 11, 1.0);
    g[2][7] = special;  // below the pivot of the first rotations, rotated into other rows
    g[7][2] = std::conj(special);
    cases.push_back(g);
  }
  auto tiny_diagonal = random_hermitian<Real>(rng, 10, 1e-3);  // moduli near the screen bound
  for (int k = 0; k < 10; ++k) tiny_diagonal[k][k] = C(Real(k % 3), Real(0));
  cases.push_back(tiny_diagonal);
  for (const auto& g : cases) {
    const auto got = jd::hermitian_jacobi_eigensystem(g);
    const auto want = plain_jacobi(g);
    ASSERT_TRUE(same_bits(got.eigenvalues, want.eigenvalues)) << "m=" << g.size();
    ASSERT_EQ(got.eigenvectors.size(), want.eigenvectors.size());
    for (std::size_t k = 0; k < got.eigenvectors.size(); ++k)
      ASSERT_TRUE(same_bits(got.eigenvectors[k], want.eigenvectors[k])) << "m=" << g.size() << " k=" << k;
  }
}

// Pivot: first strictly largest modulus in row-major order of the upper triangle;
// NaN moduli are never chosen.
TEST(HermitianJacobiPivot, FirstLargestInRowMajorOrder) {
  using C = std::complex<double>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::vector<C>> upper;  // entries above the diagonal, row by row
    int p, q;
    double modulus;
  };
  const Case cases[] = {
      {{{C(0, 1), C(1, 0), C(0.5, 0)}, {C(0, -1)}, {}}, 0, 1, 1.0},   // |A01| = |A02| = |A12| = 1
      {{{C(0.5, 0), C(3, 4)}, {C(0, 5)}, {}}, 0, 2, 5.0},             // |A02| = |A12| = 5
      {{{C(0.1, 0), C(0, 0)}, {C(-4, -3)}, {}}, 1, 2, 5.0},
      {{{C(nan, 0), C(0.25, 0)}, {C(0, 0.5)}, {}}, 1, 2, 0.5},        // NaN skipped
  };
  for (const Case& k : cases) {
    const int m = static_cast<int>(k.upper.size()) + 1;
    Matrix<double> a(m, std::vector<C>(m, C(0, 0)));
    for (int i = 0; i + 1 < m; ++i)
      for (int j = i + 1; j < m; ++j) {
        a[i][j] = j - i - 1 < static_cast<int>(k.upper[i].size()) ? k.upper[i][j - i - 1] : C(0, 0);
        a[j][i] = std::conj(a[i][j]);
      }
    const auto pivot = jd::largest_off_diagonal(a);
    EXPECT_EQ(pivot.p, k.p);
    EXPECT_EQ(pivot.q, k.q);
    EXPECT_EQ(pivot.modulus, k.modulus);
  }
}

// The kept row maxima pick the pivot of the full scan after any change to
// rows and columns p, q, with many equal moduli so that ties decide often;
// rows short and long enough for the vector screens and their tails.
TEST(HermitianJacobiPivot, IndexFollowsChangesOfTwoRowsAndColumns) {
  using C = std::complex<double>;
  for (const int m : {9, 21}) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> small(-2, 2);
    auto entry = [&] { return C(small(rng), small(rng)); };
    std::vector<C> flat(m * m, C(0, 0));  // row-major, as the solver keeps it
    auto a = [&](int r, int c) -> C& { return flat[r * m + c]; };
    for (int i = 0; i < m; ++i)
      for (int j = i + 1; j < m; ++j) {
        a(i, j) = entry();
        a(j, i) = std::conj(a(i, j));
      }
    jd::JacobiPivotIndex<double> index(flat.data(), m);
    for (int step = 0; step < 400; ++step) {
      Matrix<double> rows(m);
      for (int r = 0; r < m; ++r) rows[r].assign(flat.begin() + r * m, flat.begin() + (r + 1) * m);
      const auto want = jd::largest_off_diagonal(rows);
      const auto got = index.largest();
      ASSERT_EQ(got.p, want.p) << "m=" << m << " step " << step;
      ASSERT_EQ(got.q, want.q) << "step " << step;
      ASSERT_EQ(got.modulus, want.modulus) << "step " << step;
      int p = std::uniform_int_distribution<int>(0, m - 2)(rng);
      int q = std::uniform_int_distribution<int>(p + 1, m - 1)(rng);
      for (int k = 0; k < m; ++k) {
        if (k == p || k == q) continue;
        for (int col : {p, q}) {
          a(k, col) = step % 5 == 0 ? C(0, 0) : entry() * (step % 3 == 0 ? 1e-3 : 1.0);
          a(col, k) = std::conj(a(k, col));
        }
      }
      a(p, q) = a(q, p) = C(0, 0);
      index.rotated(p, q, &a(p, 0), &a(q, 0));
    }
  }
}

}  // namespace
