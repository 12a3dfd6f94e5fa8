// Davidson eigensolver: lowest eigenpairs against dense diagonalisations of
// sector blocks built from 2×2 spin matrices, exact results for diagonal
// Hamiltonians, degenerate arguments, and back-end agreement.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "hamiltonian_matrix.hpp"
#include "spin_reference.hpp"
#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/fermion_basis.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"

namespace vantrel {
namespace {

using test::cd;
using test::Dense;

// The per-precision entry points are single functions whose address can be taken.
static_assert(std::is_same_v<decltype(&fp64::davidson_lowest<Kokkos::OpenMP>),
                             fp64::DavidsonResult (*)(const fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>&, int, int,
                                                      double)>);
// The single-precision entry takes a float tolerance, the double one a double, checked at compile
// time.
static_assert(std::is_same_v<decltype(&fp32::davidson_lowest<Kokkos::Serial>),
                             fp32::DavidsonResult (*)(const fp32::MatrixFreeHamiltonian<Kokkos::Serial>&, int, int,
                                                      float)>);

// Only the Sz list is set. An empty list gives the whole 2^L space, as the diagonal test's dim =
// 2^L relies on.
Sector sz_sector(std::vector<double> sz) {
  Sector s;
  s.sz = std::move(sz);
  return s;
}

// A fresh spin-1/2 basis in the given Sz sector with a spin-1/2 site. Real picks the precision and
// Exec the back end, OpenMP unless given.
template <class Real, class Exec = Kokkos::OpenMP>
MatrixFreeHamiltonianT<Real, Exec> hamiltonian(int n_sites, std::vector<double> sz, const OpSum& ops) {
  return MatrixFreeHamiltonianT<Real, Exec>(std::make_shared<SpinHalfBasis>(n_sites, sz_sector(std::move(sz))),
                                            std::make_shared<SpinHalfSite>(), ops, Device());
}

// A two-site term coupling·A_b·B_c (b ≠ c) with A, B spin-1/2 operators named as in test::spin_op.
struct TwoSiteTerm {
  cd coupling;
  char a;
  int b;
  char bop;
  int c;
};

// Open bonds (b, b+1) for b = 0..L−2, then (L−1, 0) when periodic. L = 2 periodic lists the pair
// twice: (0,1) and (1,0).
std::vector<std::pair<int, int>> bonds(int L, bool pbc) {
  std::vector<std::pair<int, int>> list;
  for (int b = 0; b + 1 < L; ++b) list.push_back({b, b + 1});
  if (pbc) list.push_back({L - 1, 0});
  return list;
}

// XXZ: Σ_bonds J(Sx Sx + Sy Sy) + Jz Sz Sz.
std::vector<TwoSiteTerm> xxz_terms(int L, double J, double Jz, bool pbc) {
  // Written in Sx and Sy with coupling J, not the builder's J/2·(S+S− + S−S+). Comparing the
  // builder against these terms therefore checks that the two forms agree.
  std::vector<TwoSiteTerm> terms;
  for (auto [b, c] : bonds(L, pbc)) {
    terms.push_back({J, 'x', b, 'x', c});
    terms.push_back({J, 'y', b, 'y', c});
    terms.push_back({Jz, 'z', b, 'z', c});
  }
  return terms;
}

// Dzyaloshinskii–Moriya coupling D·(S_b × S_c)_z = D(Sx_b Sy_c − Sy_b Sx_c): complex and Sz-conserving.
std::vector<TwoSiteTerm> dm_terms(int L, double D) {
  // Uses open bonds only, whatever the chain's boundary.
  std::vector<TwoSiteTerm> terms;
  for (auto [b, c] : bonds(L, false)) {
    terms.push_back({D, 'x', b, 'y', c});
    terms.push_back({-D, 'y', b, 'x', c});
  }
  return terms;
}

// The same sums as OpSums in the site's operator names.
OpSum as_opsum(const std::vector<TwoSiteTerm>& terms) {
  // Any letter other than 'x' or 'y' maps to "Sz".
  auto name = [](char op) { return op == 'x' ? "Sx" : op == 'y' ? "Sy" : "Sz"; };
  OpSum ops;
  for (const TwoSiteTerm& t : terms) {
    OperatorTerm term;
    term.coeff = t.coupling;
    // The first factor is on site b and the second on site c, keeping the term's order.
    term.factors = {{name(t.a), t.b}, {name(t.bop), t.c}};
    ops.add_term(term);
  }
  return ops;
}

std::vector<TwoSiteTerm> concat(std::vector<TwoSiteTerm> a, const std::vector<TwoSiteTerm>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ⟨u|v⟩ on host copies.
template <class Real>
std::complex<double> inner(const std::vector<std::complex<Real>>& u, const std::vector<std::complex<Real>>& v) {
  std::complex<double> sum = 0;
  // Conjugates u and sums in double even for float vectors, so single-precision overlaps are not
  // rounded again.
  for (std::size_t i = 0; i < u.size(); ++i) sum += std::conj(std::complex<double>(u[i])) * std::complex<double>(v[i]);
  return sum;
}

// Eigenvalues near the reference, unit Ritz vectors, mutually orthogonal, with residual ≤ tol.
template <class Ham, class Result>
void expect_eigenpairs(const Ham& H, const Result& r, const std::vector<double>& reference, std::size_t count,
                       double tol, double value_tol, double vector_tol) {
  // Fatal if the count differs, so the per-pair indexing below is in range. Eigenvalues are
  // matched to reference[p] by position, so they must come back in the reference's order.
  ASSERT_EQ(r.eigenvalues.size(), count);
  ASSERT_EQ(r.eigenvectors.size(), count);
  for (std::size_t p = 0; p < count; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(r.eigenvalues[p], reference[p], value_tol);
    ASSERT_EQ(r.eigenvectors[p].size(), H.dimension());
    EXPECT_LE(test::residual_norm(H, r.eigenvectors[p], r.eigenvalues[p]), tol + vector_tol);
    for (std::size_t q = 0; q <= p; ++q)
      EXPECT_NEAR(std::abs(inner(r.eigenvectors[q], r.eigenvectors[p])), q == p ? 1.0 : 0.0, vector_tol);
  }
}

struct DenseCase {
  const char* name;
  int L;
  std::vector<double> sz;
  std::vector<TwoSiteTerm> terms;
  int n_eig;
  int max_subspace;
  // Can be smaller than n_eig when the block has fewer states than wanted.
  std::size_t expected_count;
};

TEST(DavidsonDense, LowestEigenpairsMatchDenseDiagonalisation) {
  // The L = 4 ring at Sz = 0 has C(4,2) = 6 states, so asking for 10 returns 6. A cap of 0 is
  // allowed (see the small-cap test).
  const std::vector<DenseCase> cases = {
      {"heisenberg ring L=10 Sz=0", 10, {0.0}, xxz_terms(10, 1.0, 1.0, true), 3, 20, 3},
      // Diagonal entries equal to Ritz values make corrections scaled by ~1/(100ε),
      // which one Gram–Schmidt pass cannot orthogonalise (eigenvalues off by ~60).
      {"xxz chain L=10 Jz=0.6 Sz=1", 10, {1.0}, xxz_terms(10, 1.0, 0.6, false), 4, 20, 4},
      {"xxz chain, Dzyaloshinskii-Moriya, L=8 Sz=0", 8, {0.0},
       concat(xxz_terms(8, 1.0, 0.8, false), dm_terms(8, 0.45)), 3, 12, 3},
      {"more wanted than states: L=4 ring Sz=0", 4, {0.0}, xxz_terms(4, 1.0, 1.0, true), 10, 0, 6},
  };
  const double tol = 1e-8;
  for (const DenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto H = hamiltonian<double>(c.L, c.sz, as_opsum(c.terms));
    const std::vector<double> reference =
        test::hermitian_eigenvalues(test::spin_reference_on(as_opsum(c.terms), c.L, *H.basis()));
    const fp64::DavidsonResult r = fp64::davidson_lowest<Kokkos::OpenMP>(H, c.n_eig, c.max_subspace, tol);
    EXPECT_TRUE(r.converged);
    // The solver stops at 100 iterations (see the negative-tolerance test), so this demands
    // convergence well before the cap.
    EXPECT_LT(r.iterations, 100);
    expect_eigenpairs(H, r, reference, c.expected_count, tol, 1e-9, 1e-10);
  }
}

TEST(DavidsonDense, ModelBuilderHeisenbergMatchesDenseBlock) {
  // The builder's sum through the solver, against the block written from spin matrices.
  const auto H = hamiltonian<double, Kokkos::Serial>(10, {1.0}, models::Heisenberg1D(10, 1.0, 0.6, false));
  // The reference uses the Sx/Sy form with the same J and Jz, while H uses the builder's Sp/Sm
  // form.
  const std::vector<double> reference =
      test::hermitian_eigenvalues(test::spin_reference_on(as_opsum(xxz_terms(10, 1.0, 0.6, false)), 10, *H.basis()));
  const auto r = fp64::davidson_lowest<Kokkos::Serial>(H, 4, 20, 1e-8);
  EXPECT_TRUE(r.converged);
  expect_eigenpairs(H, r, reference, 4, 1e-8, 1e-9, 1e-10);
}

TEST(DavidsonDense, SinglePrecisionAgreesWithDenseReference) {
  const std::vector<TwoSiteTerm> terms = xxz_terms(10, 1.0, 1.0, true);
  const auto H = hamiltonian<float>(10, {0.0}, as_opsum(terms));
  const std::vector<double> reference =
      test::hermitian_eigenvalues(test::spin_reference_on(as_opsum(terms), 10, *H.basis()));
  // Single precision needs a looser tolerance. The checks below allow 2e-5 instead of 1e-9 and
  // 1e-10.
  const float tol = 1e-4f;
  const fp32::DavidsonResult r = fp32::davidson_lowest<Kokkos::OpenMP>(H, 3, 20, tol);
  EXPECT_TRUE(r.converged);
  expect_eigenpairs(H, r, reference, 3, tol, 2e-5, 2e-5);
}

// Lowest levels of the 924×924 Sz = 0 block of the L = 12 Heisenberg ring
// (dense diagonalisation); the 6th level is twofold degenerate.
TEST(DavidsonRestart, HeisenbergRingL12SixLevelsWithRestarts) {
  // The fourth and fifth values agree to about 1e-14, so both members of that pair must be
  // returned.
  const std::vector<double> reference = {-5.3873909174452,   -5.031543403742432, -4.777389333701287,
                                         -4.569374410805458, -4.569374410805447, -4.297688546560071};
  // The Sz = 0 block of 12 sites has C(12,6) = 924 states.
  const auto H = hamiltonian<double>(12, {0.0}, models::Heisenberg1D(12, 1.0, 1.0, true));
  const auto r = fp64::davidson_lowest<Kokkos::OpenMP>(H, 6, 40, 1e-8);
  EXPECT_TRUE(r.converged);
  EXPECT_GT(r.iterations, 7);  // the space (6 more per step) passed 40 at step 6 and was restarted
  EXPECT_LT(r.iterations, 100);
  // residuals within tol·σ_m, σ_m = 1 the ring's move scale (an exchange changes its two neighbouring bonds by 1/2)
  expect_eigenpairs(H, r, reference, 6, 1e-8 * 1.0, 1e-9, 1e-10);
}

// H = Σ_j h_j Sz_j with h_j = 2^j/8: the diagonal entry of word w is
// Σ_j h_j (bit_j − 1/2) = w/8 − (2^L − 1)/16, exact in both precisions.
OpSum field_sum(int L) {
  OpSum ops;
  for (int j = 0; j < L; ++j) {
    OperatorTerm t;
    t.coeff = std::ldexp(1.0, j) / 8;
    t.factors = {{"Sz", j}};
    ops.add_term(t);
  }
  return ops;
}

template <class Real, class Exec>
void expect_exact_diagonal_solution(int L, int n_eig, int max_subspace) {
  const auto H = hamiltonian<Real, Exec>(L, {}, field_sum(L));
  // Calls the precision template directly with tolerance 0, so only exactly zero residuals pass.
  const auto r = vantrel::detail::davidson_lowest<Real, Exec>(H, n_eig, max_subspace, Real(0));
  const std::size_t dim = std::size_t(1) << L;
  // For L = 2 and n_eig = 7, dim = 4, so count = 4 and the space cannot grow, giving one
  // iteration.
  const std::size_t count = std::min<std::size_t>(n_eig, dim);
  EXPECT_TRUE(r.converged);  // residuals exactly 0, which a tolerance of 0 accepts
  EXPECT_EQ(r.iterations, count < dim ? 2 : 1);  // the solving step, and the check when the space can grow
  ASSERT_EQ(r.eigenvalues.size(), count);
  ASSERT_EQ(r.eigenvectors.size(), count);
  for (std::size_t w = 0; w < count; ++w) {
    // The w-th pair must be exactly word w's diagonal entry and the unit vector e_w, so basis
    // index w must be word w.
    EXPECT_EQ(r.eigenvalues[w], Real(double(w) / 8 - double(dim - 1) / 16));
    std::vector<std::complex<Real>> unit(dim);
    unit[w] = 1;
    EXPECT_EQ(r.eigenvectors[w], unit);
  }
}

TEST(DavidsonDiagonal, UnitVectorsAtSmallestEntries) {
  struct Case {
    int L, n_eig, max_subspace;
  };
  // L = 5 wants 3 of 32 states, giving two iterations. L = 2 wants 7 of 4 states with cap 0,
  // giving one.
  for (const Case c : {Case{5, 3, 10}, Case{2, 7, 0}}) {
    SCOPED_TRACE(testing::Message() << "L=" << c.L << " n_eig=" << c.n_eig);
    expect_exact_diagonal_solution<double, Kokkos::OpenMP>(c.L, c.n_eig, c.max_subspace);
    expect_exact_diagonal_solution<double, Kokkos::Serial>(c.L, c.n_eig, c.max_subspace);
    expect_exact_diagonal_solution<float, Kokkos::OpenMP>(c.L, c.n_eig, c.max_subspace);
  }
}

// Lowest states in symmetry sectors that no start unit vector lies in, exact
// eigenvectors of higher levels among the unit vectors, and degenerate
// levels: the returned values are the k lowest of the dense matrix, whose
// columns H·e_j come from apply.
OpSum terms_sum(const std::vector<std::pair<cd, std::vector<OperatorFactor>>>& terms) {
  // Terms are appended in the order listed.
  OpSum ops;
  for (const auto& [coeff, factors] : terms) {
    OperatorTerm t;
    t.coeff = coeff;
    t.factors = factors;
    ops.add_term(t);
  }
  return ops;
}

OpSum hopping(int L, bool ring) {  // −Σ (c†_i c_{i+1} + h.c.)
  // Uses the names Cdag and C, so cases built from it must set fermions and get a FermionSite.
  std::vector<std::pair<cd, std::vector<OperatorFactor>>> terms;
  for (auto [a, b] : bonds(L, ring)) {
    terms.push_back({-1.0, {{"Cdag", a}, {"C", b}}});
    terms.push_back({-1.0, {{"Cdag", b}, {"C", a}}});
  }
  return terms_sum(terms);
}

struct SymmetricCase {
  const char* name;
  // A factory, so each solver run gets its own basis.
  std::function<std::shared_ptr<Basis>()> basis;
  bool fermions;
  OpSum ops;
  int n_eig;
};

template <class Real>
void expect_dense_lowest(const SymmetricCase& c) {
  std::shared_ptr<Site> site = c.fermions ? std::shared_ptr<Site>(std::make_shared<FermionSite>())
                                          : std::shared_ptr<Site>(std::make_shared<SpinHalfSite>());
  const MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> H(c.basis(), site, c.ops, Device());
  // The reference is the dense matrix of H itself, so it checks the solver against a full
  // diagonalisation of the same operator.
  const std::vector<double> reference = test::hermitian_eigenvalues(test::dense_of(H));
  const bool fp32 = std::is_same_v<Real, float>;
  const auto r = vantrel::detail::davidson_lowest<Real, Kokkos::OpenMP>(H, c.n_eig, 20, Real(fp32 ? 1e-4 : 1e-8));
  EXPECT_TRUE(r.converged);
  ASSERT_EQ(r.eigenvalues.size(), std::size_t(c.n_eig));
  // Only eigenvalues are compared, since degenerate levels have no unique eigenvectors.
  for (int p = 0; p < c.n_eig; ++p) EXPECT_NEAR(r.eigenvalues[p], reference[p], fp32 ? 1e-3 : 1e-9) << "pair " << p;
}

TEST(DavidsonStart, LowestLevelsOfEverySectorAndDegenerateMembers) {
  const auto spins = [](int L, std::vector<double> sz) {
    // Captures L and sz by value, so the factory outlives the call that made it.
    return [L, sz] { return std::shared_ptr<Basis>(std::make_shared<SpinHalfBasis>(L, sz_sector(sz))); };
  };
  const auto fermions = [](int L) {
    // A default Sector, with no particle-number restriction.
    return [L] { return std::shared_ptr<Basis>(std::make_shared<FermionBasis>(L, Sector())); };
  };
  // S+_0 S-_1 + h.c. on 3 up, 1 down: levels −1, 0, 0, 1; the lowest diagonal
  // state (all entries 0) can be a decoupled exact eigenvector of level 0.
  const OpSum flip = terms_sum({{1.0, {{"Sp", 0}, {"Sm", 1}}}, {1.0, {{"Sm", 0}, {"Sp", 1}}}});
  OpSum xxz_field = as_opsum(xxz_terms(8, 1.0, 0.5, true));
  // Sx on one site breaks Sz conservation, so this case uses the full space, spins(8, {}).
  xxz_field.add_term(OperatorTerm{0.3, {{"Sx", 0}}});
  std::vector<SymmetricCase> cases = {
      {"free fermions, open chain L=6, no particle sector", fermions(6), true, hopping(6, false), 1},
      {"free fermions, ring L=6, no particle sector", fermions(6), true, hopping(6, true), 3},
      {"free fermions, ring L=8, fourfold ground level", fermions(8), true, hopping(8, true), 4},
      {"heisenberg ring L=5 (odd), fourfold ground level", spins(5, {}), false,
       models::Heisenberg1D(5, 1.0, 1.0, true), 4},
      {"heisenberg ring L=6 (even), singlet and triplet", spins(6, {}), false,
       models::Heisenberg1D(6, 1.0, 1.0, true), 4},
      {"ferromagnetic Jz ring L=4: all-up and all-down are exact", spins(4, {}), false,
       as_opsum(xxz_terms(4, 1.37, -0.98, true)), 2},
      {"flip term, one wanted", spins(4, {1.0}), false, flip, 1},
      {"flip term, two wanted", spins(4, {1.0}), false, flip, 2},
      {"xxz ring L=8 with a transverse field on one site", spins(8, {}), false, xxz_field, 2},
  };
  for (const SymmetricCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_dense_lowest<double>(c);
    // Every case runs in both precisions.
    expect_dense_lowest<float>(c);
  }
}

TEST(DavidsonEdge, NanToleranceIsRefused) {
  const auto H = hamiltonian<double>(6, {0.0}, models::Heisenberg1D(6, 1.0, 1.0, true));
  try {
    fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 20, std::numeric_limits<double>::quiet_NaN());
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // The exact message is fixed. The float entry below is only required to throw the same type.
    EXPECT_STREQ(e.what(), "davidson_lowest: tol must not be NaN");
  }
  const auto Hf = hamiltonian<float, Kokkos::Serial>(6, {0.0}, models::Heisenberg1D(6, 1.0, 1.0, true));
  EXPECT_THROW(fp32::davidson_lowest<Kokkos::Serial>(Hf, 1, 20, std::numeric_limits<float>::quiet_NaN()),
               std::invalid_argument);
}

TEST(DavidsonEdge, EmptyHamiltonian) {
  // Sz = 3 cannot be reached with 2 spins, so the basis is empty.
  const auto H = hamiltonian<double>(2, {3.0}, models::Heisenberg1D(2, 1.0, 1.0, false));
  ASSERT_EQ(H.dimension(), 0u);
  for (int n_eig : {-1, 0, 3}) {
    // Any n_eig, negative included, gives nothing, zero iterations and converged false.
    const auto r = fp64::davidson_lowest<Kokkos::OpenMP>(H, n_eig, 10, 1e-8);
    EXPECT_TRUE(r.eigenvalues.empty());
    EXPECT_TRUE(r.eigenvectors.empty());
    EXPECT_EQ(r.iterations, 0);
    EXPECT_FALSE(r.converged);
  }
}

TEST(DavidsonEdge, NothingWanted) {
  const auto H = hamiltonian<double, Kokkos::Serial>(6, {0.0}, models::Heisenberg1D(6, 1.0, 1.0, true));
  for (int n_eig : {0, -2}) {
    // Unlike an empty H, wanting nothing on a non-empty H takes one iteration and counts as
    // converged.
    const auto r = fp64::davidson_lowest<Kokkos::Serial>(H, n_eig, 10, 1e-8);
    EXPECT_TRUE(r.eigenvalues.empty());
    EXPECT_TRUE(r.eigenvectors.empty());
    EXPECT_EQ(r.iterations, 1);
    EXPECT_TRUE(r.converged);
  }
}

TEST(DavidsonEdge, SingleState) {
  // Both spins up: Jz/4 on the one bond.
  const auto H = hamiltonian<double>(2, {1.0}, models::Heisenberg1D(2, 1.0, 1.0, false));
  ASSERT_EQ(H.dimension(), 1u);
  // With one state, n_eig = 2 gives a single pair. Cap 1 and tolerance 0 still succeed, because
  // the 1×1 problem is exact.
  const auto r = fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 1, 0.0);
  EXPECT_EQ(r.eigenvalues, std::vector<double>{0.25});
  EXPECT_EQ(r.eigenvectors, (std::vector<std::vector<std::complex<double>>>{{1.0}}));
  EXPECT_EQ(r.iterations, 1);
  EXPECT_TRUE(r.converged);
}

TEST(DavidsonEdge, NegativeToleranceRunsToTheCap) {
  const auto H = hamiltonian<double>(6, {0.0}, models::Heisenberg1D(6, 1.0, 1.0, true));
  // A negative tolerance is never met, so the solver stops at the 100-iteration cap. It still
  // returns the wanted number of values.
  const auto r = fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 8, -1.0);
  EXPECT_EQ(r.iterations, 100);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.eigenvalues.size(), 2u);
  // −(2 + √13)/2 ≈ −2.8028.
  EXPECT_NEAR(r.eigenvalues[0], -(2 + std::sqrt(13.0)) / 2, 1e-12);  // ground level of the L = 6 ring
}

TEST(DavidsonEdge, SmallSubspaceCapBehavesLikeTwiceTheWantedCount) {
  const auto H = hamiltonian<double>(8, {0.0}, models::Heisenberg1D(8, 1.0, 1.0, true));
  const auto want = fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, 4, 1e-10);
  // Caps of 3, 0 and −5 must give bit-identical output to a cap of 4 = 2 × n_eig.
  for (int max_subspace : {3, 0, -5}) {
    SCOPED_TRACE(max_subspace);
    const auto r = fp64::davidson_lowest<Kokkos::OpenMP>(H, 2, max_subspace, 1e-10);
    EXPECT_EQ(r.iterations, want.iterations);
    EXPECT_EQ(r.converged, want.converged);
    EXPECT_EQ(r.eigenvalues, want.eigenvalues);
    EXPECT_EQ(r.eigenvectors, want.eigenvectors);
  }
}

template <class Real>
void expect_backends_equal() {
  // The complex DM terms make the matrix non-real, so both back ends handle complex entries.
  const OpSum ops = as_opsum(concat(xxz_terms(10, 1.0, 0.7, true), dm_terms(10, 0.3)));
  const auto serial = hamiltonian<Real, Kokkos::Serial>(10, {0.0}, ops);
  const auto parallel = hamiltonian<Real, Kokkos::OpenMP>(10, {0.0}, ops);
  const Real tol = std::is_same_v<Real, float> ? Real(1e-4) : Real(1e-9);
  const auto a = vantrel::detail::davidson_lowest<Real, Kokkos::Serial>(serial, 3, 10, tol);
  const auto b = vantrel::detail::davidson_lowest<Real, Kokkos::OpenMP>(parallel, 3, 10, tol);
  // More than 3 iterations, so several steps are compared, not only the first.
  EXPECT_GT(a.iterations, 3);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.converged, b.converged);
  // Equality is exact, not within a tolerance: both back ends must produce the same bits.
  EXPECT_EQ(a.eigenvalues, b.eigenvalues);
  EXPECT_EQ(a.eigenvectors, b.eigenvectors);
}

TEST(DavidsonBackends, SerialAndOpenMPGiveEqualResults) {
  expect_backends_equal<double>();
  expect_backends_equal<float>();
}

}  // namespace
}  // namespace vantrel
