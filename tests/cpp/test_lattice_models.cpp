// Fermion, Hubbard, t-J and Ising Hamiltonians against exact physics: the
// canonical anticommutators, free-fermion spectra, the Hubbard dimer, the
// Heisenberg limit of the t-J model and the transverse-field Ising ring.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>

#include "dense_reference.hpp"
#include "hamiltonian_matrix.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/electron_bases.hpp"
#include "model/electron_sites.hpp"
#include "model/fermion_basis.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel {
namespace {

using test::cd;
using test::Dense;
using test::dense_of;
using Ham = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;

// Wraps one operator on site k, with coefficient 1, as a one-term Hamiltonian on the given basis
// and returns its dense matrix.
Dense operator_matrix(std::shared_ptr<Basis> basis, std::shared_ptr<Site> site, const std::string& op, int k) {
  OpSum ops;
  ops.add_term({1.0, {{op, k}}});
  return dense_of(Ham(basis, site, ops, Device()));
}

// Largest elementwise modulus of a − b; both matrices must be square and of the same size.
double max_deviation(const Dense& a, const Dense& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) d = std::max(d, std::abs(a[i][j] - b[i][j]));
  return d;
}

// Forms ab and adds ba to it, giving {a, b} = ab + ba.
Dense anticommutator(const Dense& a, const Dense& b) {
  Dense ab = test::matmul(a, b);
  test::add_scaled(ab, test::matmul(b, a), 1.0);
  return ab;
}

// {c_a, c†_b} = δ_ab and {c_a, c_b} = 0 for every pair of modes.
void expect_canonical(std::shared_ptr<Basis> basis, std::shared_ptr<Site> site,
                      const std::vector<std::pair<std::string, std::string>>& modes, int n_sites) {
  // Operators are pushed site by site and mode by mode, so index k · modes.size() + m is mode m of
  // site k, and a == b picks the same mode on the same site.
  std::vector<Dense> c, cdag;
  for (int k = 0; k < n_sites; ++k)
    for (const auto& [annihilate, create] : modes) {
      c.push_back(operator_matrix(basis, site, annihilate, k));
      cdag.push_back(operator_matrix(basis, site, create, k));
    }
  const std::size_t dim = basis->size();
  Dense identity = test::zeros(dim), zero = test::zeros(dim);
  for (std::size_t i = 0; i < dim; ++i) identity[i][i] = 1;
  for (std::size_t a = 0; a < c.size(); ++a)
    for (std::size_t b = 0; b < c.size(); ++b) {
      // Entries here are small integers, so the products are exact and a 1e-15 bound demands exact
      // agreement.
      EXPECT_LT(max_deviation(anticommutator(c[a], cdag[b]), a == b ? identity : zero), 1e-15) << a << "," << b;
      EXPECT_LT(max_deviation(anticommutator(c[a], c[b]), zero), 1e-15) << a << "," << b;
    }
}

TEST(LatticeModels, CanonicalAnticommutators) {
  // Spinless fermions on 4 sites over all 16 states, then a Hubbard dimer with 4 modes, two spin
  // species on each of 2 sites.
  expect_canonical(std::make_shared<FermionBasis>(4, Sector()), std::make_shared<FermionSite>(), {{"C", "Cdag"}}, 4);
  expect_canonical(std::make_shared<HubbardBasis>(2, Sector()), std::make_shared<HubbardSite>(),
                   {{"CUp", "CdagUp"}, {"CDn", "CdagDn"}}, 2);
}

TEST(LatticeModels, SpinLadderCommutator) {
  // The empty Sector keeps all 2^3 = 8 states, the size of the zero matrix below.
  auto basis = std::make_shared<SpinHalfBasis>(3, Sector());
  auto site = std::make_shared<SpinHalfSite>();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const Dense sp = operator_matrix(basis, site, "Sp", i), sm = operator_matrix(basis, site, "Sm", j);
      Dense comm = test::matmul(sp, sm);
      test::add_scaled(comm, test::matmul(sm, sp), -1.0);
      Dense want = test::zeros(8);  // [S+_i, S−_j] = 2 δ_ij Sz_i
      if (i == j) test::add_scaled(want, operator_matrix(basis, site, "Sz", i), 2.0);
      EXPECT_LT(max_deviation(comm, want), 1e-15);
    }
}

// Full dense spectrum; the tests compare it against sorted lists, so it is taken in ascending
// order.
std::vector<double> eigenvalues_of(const Ham& H) { return test::hermitian_eigenvalues(dense_of(H)); }

// Random complex hoppings and on-site energies on a ring of 6 sites with 3 fermions give C(6,3) =
// 20 many-body levels, each a sum of three distinct single-particle levels.
TEST(LatticeModels, FreeFermionRingSpectrumIsSumOfSingleParticleLevels) {
  const int L = 6, n = 3;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  Dense h1 = test::zeros(L);  // single-particle matrix h[i][j] of Σ h_ij c†_i c_j
  OpSum ops;
  for (int i = 0; i < L; ++i) {
    // For i = L − 1, j wraps to 0 and closes the ring.
    const int j = (i + 1) % L;
    const cd t(u(rng), u(rng));
    h1[i][j] += t;
    h1[j][i] += std::conj(t);
    ops.add_term({t, {{"C", j}, {"Cdag", i}}});             // t c†_i c_j
    ops.add_term({std::conj(t), {{"C", i}, {"Cdag", j}}});  // t* c†_j c_i
    // The same on-site energy goes onto the diagonal of h1 and into an N term, so both
    // descriptions stay the same Hamiltonian.
    const double eps = u(rng);
    h1[i][i] += eps;
    ops.add_term({eps, {{"N", i}}});
  }
  Sector s;
  s.n = {n};
  const auto many = eigenvalues_of(Ham(std::make_shared<FermionBasis>(L, s), std::make_shared<FermionSite>(), ops, Device()));
  const auto single = test::hermitian_eigenvalues(h1);
  std::vector<double> sums;
  for (int a = 0; a < L; ++a)
    for (int b = a + 1; b < L; ++b)
      for (int c = b + 1; c < L; ++c) sums.push_back(single[a] + single[b] + single[c]);
  std::sort(sums.begin(), sums.end());
  ASSERT_EQ(many.size(), sums.size());
  for (std::size_t k = 0; k < sums.size(); ++k) EXPECT_NEAR(many[k], sums[k], 1e-12) << k;
}

OpSum hubbard_chain(int L, double t, double U, bool pbc) {
  OpSum ops;
  // A ring adds the bond from L − 1 back to 0; an open chain has L − 1 bonds.
  const int bonds = pbc ? L : L - 1;
  for (int i = 0; i < bonds; ++i) {
    const int j = (i + 1) % L;
    // Each bond hops both spin species in both directions with amplitude −t.
    for (const auto& [c, cdag] : {std::pair{"CUp", "CdagUp"}, std::pair{"CDn", "CdagDn"}}) {
      ops.add_term({-t, {{c, j}, {cdag, i}}});
      ops.add_term({-t, {{c, i}, {cdag, j}}});
    }
  }
  // The on-site repulsion U acts on each doubly occupied site.
  for (int i = 0; i < L; ++i) ops.add_term({U, {{"Nupdn", i}}});
  return ops;
}

TEST(LatticeModels, HubbardDimerAtHalfFilling) {
  Sector s;
  s.nup = {1};
  // One up and one down electron on 2 sites leave 4 states, the four levels checked below.
  s.ndn = {1};
  const Ham H(std::make_shared<HubbardBasis>(2, s), std::make_shared<HubbardSite>(), hubbard_chain(2, 1.0, 4.0, false), Device());
  const auto ev = eigenvalues_of(H);
  EXPECT_NEAR(ev[0], 2 - 2 * std::sqrt(2.0), 1e-14);  // (U − √(U² + 16t²))/2
  // Remaining levels: 0 (triplet), U, (U + √(U² + 16t²))/2.
  EXPECT_NEAR(ev[1], 0.0, 1e-14);
  EXPECT_NEAR(ev[2], 4.0, 1e-14);
  // With U = 4 and t = 1, √(U² + 16t²) = 4√2, so the outer levels are 2 ∓ 2√2.
  EXPECT_NEAR(ev[3], 2 + 2 * std::sqrt(2.0), 1e-14);
}

TEST(LatticeModels, FreeHubbardRingIsSumOfUpAndDownLevels) {
  // U = 0: levels ε_k = −2t cos(2πk/L); two up and one down electron on a ring of 4.
  const int L = 4;
  Sector s;
  s.nup = {2};
  s.ndn = {1};
  const auto many = eigenvalues_of(Ham(std::make_shared<HubbardBasis>(L, s), std::make_shared<HubbardSite>(),
                                       hubbard_chain(L, 1.0, 0.0, true), Device()));
  std::vector<double> eps(L), sums;
  // For L = 4 the levels are −2, 0, 2, 0. Two distinct up levels and one down level give 6 · 4 =
  // 24 states; the lowest is −2 + 0 − 2 = −4.
  for (int k = 0; k < L; ++k) eps[k] = -2 * std::cos(2 * M_PI * k / L);
  for (int a = 0; a < L; ++a)
    for (int b = a + 1; b < L; ++b)
      for (int d = 0; d < L; ++d) sums.push_back(eps[a] + eps[b] + eps[d]);
  std::sort(sums.begin(), sums.end());
  ASSERT_EQ(many.size(), sums.size());
  for (std::size_t k = 0; k < sums.size(); ++k) EXPECT_NEAR(many[k], sums[k], 1e-12) << k;
}

TEST(LatticeModels, TJExchangeAtHalfFillingIsTheHeisenbergModel) {
  const int L = 6;
  OpSum tj;
  for (int k = 0; k < L; ++k) {
    const int l = (k + 1) % L;
    tj.add_term({0.5, {{"CUp", l}, {"CdagDn", l}, {"CDn", k}, {"CdagUp", k}}});  // ½ S+_k S−_l
    tj.add_term({0.5, {{"CUp", k}, {"CdagDn", k}, {"CDn", l}, {"CdagUp", l}}});  // ½ S−_k S+_l
    // Sz_k Sz_l = ¼ (n↑_k − n↓_k)(n↑_l − n↓_l)
    tj.add_term({0.25, {{"Nup", k}, {"Nup", l}}});
    tj.add_term({-0.25, {{"Nup", k}, {"Ndn", l}}});
    tj.add_term({-0.25, {{"Ndn", k}, {"Nup", l}}});
    tj.add_term({0.25, {{"Ndn", k}, {"Ndn", l}}});
  }
  Sector half;
  // Half filling leaves no holes, so no hopping term could act and only the exchange terms matter;
  // both bases then have C(6,3) = 20 states.
  half.nup = {L / 2};
  half.ndn = {L / 2};
  Sector sz0;
  sz0.sz = {0.0};
  const auto e_tj = eigenvalues_of(Ham(std::make_shared<TJBasis>(L, half), std::make_shared<TJSite>(), tj, Device()));
  const auto e_heis = eigenvalues_of(Ham(std::make_shared<SpinHalfBasis>(L, sz0), std::make_shared<SpinHalfSite>(),
                                         models::Heisenberg1D(L, 1.0, 1.0, true), Device()));
  ASSERT_EQ(e_tj.size(), e_heis.size());
  for (std::size_t k = 0; k < e_tj.size(); ++k) EXPECT_NEAR(e_tj[k], e_heis[k], 1e-12) << k;
}

TEST(LatticeModels, TransverseFieldIsingRingMatchesFreeFermions) {
  // H = −J Σ Sz Sz − h Σ Sx = −J' Σ σz σz − h' Σ σx with J' = J/4, h' = h/2;
  // E0 = −Σ_{n=0}^{L−1} √(J'² + h'² − 2J'h' cos(π(2n+1)/L)).
  for (const auto& [L, J, h] : {std::tuple{8, 1.0, 0.6}, std::tuple{12, 1.0, 2.0}, std::tuple{12, 0.7, 1.4}}) {
    const double Jp = J / 4, hp = h / 2;
    double e0 = 0;
    for (int n = 0; n < L; ++n) e0 -= std::sqrt(Jp * Jp + hp * hp - 2 * Jp * hp * std::cos(M_PI * (2 * n + 1) / L));
    // The empty Sector keeps the full 2^L space: 256 states for L = 8 and 4096 for L = 12.
    const Ham H(std::make_shared<SpinHalfBasis>(L, Sector()), std::make_shared<SpinHalfSite>(),
                models::TransverseFieldIsing1D(L, J, h, true), Device());
    fp64::LanczosConfig cfg;
    cfg.max_iter = 500;
    cfg.tol = 1e-14;
    // OnePass keeps no vectors and returns only the ground-state energy, which is all this check
    // needs.
    EXPECT_NEAR(solvers::lanczos<solvers::policy::OnePass>(H, cfg).E0, e0, 1e-10) << L << " " << h;
  }
}

}  // namespace
}  // namespace vantrel
