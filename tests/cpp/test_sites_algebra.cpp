// Operator algebra of the sites, checked on small lattices through dense
// matrices built from Site::apply: spin commutators and Casimir, fermionic
// anticommutators, and the t-J projection of the Hubbard creators.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "model/electron_sites.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_sites.hpp"

namespace vantrel {
namespace {

using Amplitude = std::complex<double>;

// Dense n×n matrix of complex amplitudes, stored row-major in `a` so entry (r, c) sits at r·n + c;
// a new matrix starts as all zeros because the vector value-initialises its dim·dim entries.
struct Matrix {
  std::size_t n = 0;
  std::vector<Amplitude> a;  // row-major

  explicit Matrix(std::size_t dim) : n(dim), a(dim * dim) {}
  // Indices are not range-checked, so callers must keep r and c below n.
  Amplitude& operator()(std::size_t r, std::size_t c) { return a[r * n + c]; }
  Amplitude operator()(std::size_t r, std::size_t c) const { return a[r * n + c]; }

  static Matrix identity(std::size_t dim) {
    Matrix m(dim);
    for (std::size_t i = 0; i < dim; ++i) m(i, i) = 1.0;
    return m;
  }
};

// Plain triple-loop product that takes its order from x.n alone, so both operands must have the
// same dimension; z starts at zero and collects each x(r,k)·y(k,c).
Matrix operator*(const Matrix& x, const Matrix& y) {
  Matrix z(x.n);
  for (std::size_t r = 0; r < x.n; ++r)
    for (std::size_t k = 0; k < x.n; ++k)
      for (std::size_t c = 0; c < x.n; ++c) z(r, c) += x(r, k) * y(k, c);
  return z;
}
// x is taken by value and summed into in place, element by element; y must hold at least as many
// entries as x.
Matrix operator+(Matrix x, const Matrix& y) {
  for (std::size_t i = 0; i < x.a.size(); ++i) x.a[i] += y.a[i];
  return x;
}
// Real factors such as 2.0 or -1.0 convert to Amplitude here, which is how the tests write 2.0 *
// sz or -1.0 * sm.
Matrix operator*(Amplitude s, Matrix x) {
  for (auto& v : x.a) v *= s;
  return x;
}
// Subtraction is built from the scalar product and the sum, so it costs two passes over the
// entries.
Matrix operator-(const Matrix& x, const Matrix& y) { return x + (-1.0 * y); }

Matrix commutator(const Matrix& x, const Matrix& y) { return x * y - y * x; }
Matrix anticommutator(const Matrix& x, const Matrix& y) { return x * y + y * x; }

// The size mismatch uses ASSERT, which only ends this helper; the entry checks then report each
// bad (r, c) with the label, within an absolute 1e-12 on the modulus of the difference.
void expect_matrix_near(const Matrix& got, const Matrix& want, const std::string& what) {
  ASSERT_EQ(got.n, want.n);
  for (std::size_t r = 0; r < got.n; ++r)
    for (std::size_t c = 0; c < got.n; ++c)
      EXPECT_NEAR(std::abs(got(r, c) - want(r, c)), 0.0, 1e-12) << what << " at (" << r << "," << c << ")";
}

// M[new_state, state] = amplitude of op on the site, over the words 0 … dim−1.
Matrix site_matrix(const Site& site, const std::string& op, int k, std::size_t dim) {
  // Column s holds the image of word s; words are enumerated 0 … dim−1, so every new_state
  // returned must be below dim.
  Matrix m(dim);
  for (std::uint64_t s = 0; s < dim; ++s) {
    const ApplyResult r = site.apply(op, k, s);
    // When the operator annihilates the word (ok false), column s stays zero, which is the matrix
    // form of a vanishing action.
    if (r.ok) m(r.new_state, s) += r.amplitude;
  }
  return m;
}

// ---------------------------------------------------------------- spins

struct SpinCase {
  // Spin length S; each case pairs it with d = 2S+1, e.g. S = 1.5 gives 4.
  double S;
  int d;
};

class SitesSpinAlgebra : public ::testing::TestWithParam<SpinCase> {};

// Two sites give d² words, e.g. 9 for S = 1, and each site's operators are checked on the whole
// two-site space.
TEST_P(SitesSpinAlgebra, LadderCommutatorsAndCasimirOnEachSiteOfTwo) {
  const auto [S, d] = GetParam();
  const SpinSSite site(S);
  ASSERT_EQ(site.dimension_per_site(), d);
  const std::size_t dim = static_cast<std::size_t>(d) * d;
  const Matrix one = Matrix::identity(dim);
  for (int k = 0; k < 2; ++k) {
    const Matrix sz = site_matrix(site, "Sz", k, dim);
    const Matrix sp = site_matrix(site, "Sp", k, dim);
    const Matrix sm = site_matrix(site, "Sm", k, dim);
    // The three ladder relations together with the Casimir below pin the representation; for S =
    // 1.5 the Casimir must be 3.75 times the identity on every word, since the other site is left
    // untouched.
    expect_matrix_near(commutator(sp, sm), 2.0 * sz, "[S+,S-] = 2Sz");
    expect_matrix_near(commutator(sz, sp), sp, "[Sz,S+] = S+");
    expect_matrix_near(commutator(sz, sm), -1.0 * sm, "[Sz,S-] = -S-");
    // S² = Sz² + (S+S− + S−S+)/2 = S(S+1)
    expect_matrix_near(sz * sz + 0.5 * (sp * sm + sm * sp), S * (S + 1.0) * one, "Casimir");
  }
  // operators on different sites commute
  expect_matrix_near(commutator(site_matrix(site, "Sp", 0, dim), site_matrix(site, "Sm", 1, dim)), Matrix(dim),
                     "[S+_0,S-_1] = 0");
}

INSTANTIATE_TEST_SUITE_P(Sites, SitesSpinAlgebra,
                         ::testing::Values(SpinCase{0.5, 2}, SpinCase{1.0, 3}, SpinCase{1.5, 4}, SpinCase{2.0, 5},
                                           SpinCase{2.5, 6}));

// For spin 1/2 the Cartesian components are also checked: they must rebuild the ladders and close
// under the commutator, and their squares must sum to 1/2·3/2 = 3/4.
TEST(SitesSpinHalfAlgebra, SpinHalfCartesianComponentsAndLadders) {
  const SpinHalfSite site;
  constexpr std::size_t dim = 4;  // two sites
  const Amplitude i{0.0, 1.0};
  for (int k = 0; k < 2; ++k) {
    const Matrix sz = site_matrix(site, "Sz", k, dim);
    const Matrix sp = site_matrix(site, "Sp", k, dim);
    const Matrix sm = site_matrix(site, "Sm", k, dim);
    const Matrix sx = site_matrix(site, "Sx", k, dim);
    const Matrix sy = site_matrix(site, "Sy", k, dim);
    expect_matrix_near(commutator(sp, sm), 2.0 * sz, "[S+,S-] = 2Sz");
    expect_matrix_near(commutator(sz, sp), sp, "[Sz,S+] = S+");
    expect_matrix_near(sx + i * sy, sp, "Sx + iSy = S+");
    expect_matrix_near(sx - i * sy, sm, "Sx - iSy = S-");
    expect_matrix_near(commutator(sx, sy), i * sz, "[Sx,Sy] = iSz");
    expect_matrix_near(sx * sx + sy * sy + sz * sz, 0.75 * Matrix::identity(dim), "S² = 3/4");
  }
}

// ---------------------------------------------------------------- fermions

// {c_μ, c†_ν} = δ_μν, {c_μ, c_ν} = 0, {c†_μ, c†_ν} = 0 and n_μ = c†_μ c_μ over all modes.
void expect_canonical_anticommutators(const std::vector<Matrix>& c, const std::vector<Matrix>& cdag,
                                      const std::vector<Matrix>& n) {
  // The dimension is taken from the first annihilator, so `c` must not be empty and all three
  // lists must have the same length.
  const std::size_t dim = c.front().n;
  for (std::size_t mu = 0; mu < c.size(); ++mu) {
    expect_matrix_near(cdag[mu] * c[mu], n[mu], "n = c†c, mode " + std::to_string(mu));
    // All ordered pairs are visited, including μ = ν, where {c,c} = 0 means c² = 0, i.e. no mode
    // can be filled twice.
    for (std::size_t nu = 0; nu < c.size(); ++nu) {
      const std::string modes = " modes " + std::to_string(mu) + "," + std::to_string(nu);
      expect_matrix_near(anticommutator(c[mu], cdag[nu]), mu == nu ? Matrix::identity(dim) : Matrix(dim),
                         "{c,c†}" + modes);
      expect_matrix_near(anticommutator(c[mu], c[nu]), Matrix(dim), "{c,c}" + modes);
      expect_matrix_near(anticommutator(cdag[mu], cdag[nu]), Matrix(dim), "{c†,c†}" + modes);
    }
  }
}

// Three spinless sites span 8 words; Id is also checked to act as the identity on each site.
TEST(SitesFermionAlgebra, SpinlessModesAnticommuteCanonically) {
  const FermionSite site;
  constexpr std::size_t dim = 8;  // three sites
  std::vector<Matrix> c, cdag, n;
  for (int k = 0; k < 3; ++k) {
    c.push_back(site_matrix(site, "C", k, dim));
    cdag.push_back(site_matrix(site, "Cdag", k, dim));
    n.push_back(site_matrix(site, "N", k, dim));
    expect_matrix_near(site_matrix(site, "Id", k, dim), Matrix::identity(dim), "Id");
  }
  expect_canonical_anticommutators(c, cdag, n);
}

// Modes are pushed Up then Dn for each site, so mode μ = 2k for spin up and 2k+1 for spin down on
// site k; cross-site pairs therefore test the signs between sites as well as between spins.
TEST(SitesFermionAlgebra, HubbardModesAnticommuteCanonically) {
  const HubbardSite site;
  constexpr std::size_t dim = 16;  // two sites, four modes
  std::vector<Matrix> c, cdag, n;
  for (int k = 0; k < 2; ++k) {
    for (const char* spin : {"Up", "Dn"}) {
      c.push_back(site_matrix(site, std::string("C") + spin, k, dim));
      cdag.push_back(site_matrix(site, std::string("Cdag") + spin, k, dim));
      // `spin` is a `const char*`, so it is compared through std::string to match text rather than
      // pointer values.
      n.push_back(site_matrix(site, spin == std::string("Up") ? "Nup" : "Ndn", k, dim));
    }
    // Nupdn must equal the product of the two occupation numbers on the same site, i.e. count
    // double occupancy.
    expect_matrix_near(site_matrix(site, "Nupdn", k, dim),
                       site_matrix(site, "Nup", k, dim) * site_matrix(site, "Ndn", k, dim), "Nupdn = Nup Ndn");
  }
  expect_canonical_anticommutators(c, cdag, n);
}

// Both sites act on the same 16 words; annihilators and number operators of t-J must match Hubbard
// exactly, while creators must equal the Hubbard creator times the projector onto no opposite
// spin.
TEST(SitesFermionAlgebra, TJOperatorsAreProjectedHubbardOperators) {
  const HubbardSite hubbard;
  const TJSite tj;
  constexpr std::size_t dim = 16;
  const Matrix one = Matrix::identity(dim);
  for (int k = 0; k < 2; ++k) {
    for (const char* op : {"Nup", "Ndn", "CUp", "CDn"})
      expect_matrix_near(site_matrix(tj, op, k, dim), site_matrix(hubbard, op, k, dim), op);
    // c†_{k↑} (1 − n_{k↓}) and c†_{k↓} (1 − n_{k↑}): creation only onto an empty site
    expect_matrix_near(site_matrix(tj, "CdagUp", k, dim),
                       site_matrix(hubbard, "CdagUp", k, dim) * (one - site_matrix(hubbard, "Ndn", k, dim)),
                       "CdagUp");
    // Mirror of the spin-up check: a down electron may only be created where no up electron sits.
    expect_matrix_near(site_matrix(tj, "CdagDn", k, dim),
                       site_matrix(hubbard, "CdagDn", k, dim) * (one - site_matrix(hubbard, "Nup", k, dim)),
                       "CdagDn");
  }
}

}  // namespace
}  // namespace vantrel
