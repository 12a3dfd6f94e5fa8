// Matrix-free Hamiltonian: matrix elements against dense Kronecker-product
// references, back-end and precision agreement, construction rules and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "random_vectors.hpp"
#include "hamiltonian_matrix.hpp"
#include "operator_terms.hpp"
#include "spin_reference.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/record_match.hpp"
#include "model/builders.hpp"
#include "model/device.hpp"
#include "model/electron_bases.hpp"
#include "model/electron_sites.hpp"
#include "model/fermion_basis.hpp"
#include "model/fermion_site.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"
#include "model/spin_sites.hpp"

namespace vantrel {
namespace {

using test::cd;
using test::Dense;
using test::make_term;

// Builds a Sector that constrains only sz. The cases below pass an empty list next to {0.0} for
// the same model, and both kinds of basis must pass the same checks.
Sector sz_sector(std::vector<double> sz) {
  Sector s;
  s.sz = std::move(sz);
  return s;
}

// Open chain with L−1 bonds. The Sx Sx and Sy Sy couplings differ (0.7 vs 1.3), so the sum keeps
// S+S+ and S−S− parts as well as plain S+S− hopping.
OpSum xy_chain(int L) {
  OpSum ops;
  for (int b = 0; b + 1 < L; ++b) {
    ops.add_term(make_term(0.7, {{"Sx", b}, {"Sx", b + 1}}));
    ops.add_term(make_term(1.3, {{"Sy", b}, {"Sy", b + 1}}));
  }
  return ops;
}

// The first two terms are each other's Hermitian conjugates: conjugate coefficients with the Sp
// and Sm sites swapped. The two Sy terms, with i·0.25 and −i·0.25, cancel exactly, and the term
// with no factors adds 0.5 times the identity.
OpSum mixed_complex_sum() {
  OpSum ops;
  ops.add_term(make_term(cd(0.3, -0.4), {{"Sp", 0}, {"Sz", 2}, {"Sm", 3}}));
  ops.add_term(make_term(cd(0.3, 0.4), {{"Sp", 3}, {"Sz", 2}, {"Sm", 0}}));
  ops.add_term(make_term(cd(0, 0.25), {{"Sy", 1}}));
  ops.add_term(make_term(cd(0, -0.25), {{"Sy", 1}}));
  ops.add_term(make_term(cd(0.9, 0), {{"Sx", 2}, {"Sz", 1}}));
  ops.add_term(make_term(cd(-1.1, 0), {{"Sz", 0}, {"Sz", 3}}));
  ops.add_term(make_term(cd(0.5, 0), {}));
  return ops;
}

// One dense comparison: the model, its lattice size and the sz list handed to sz_sector for the
// basis.
struct DenseCase {
  const char* name;
  OpSum ops;
  int n_sites;
  std::vector<double> sz;
};

// Every case compares each element of the matrix-free H, made dense, with a Kronecker-product
// reference to 1e-14.
TEST(HamiltonianDense, MatchesKroneckerReference) {
  const std::vector<DenseCase> cases = {
      {"heisenberg ring", models::Heisenberg1D(6, 1.0, 1.0, true), 6, {}},
      {"heisenberg ring Sz=0", models::Heisenberg1D(6, 1.0, 1.0, true), 6, {0.0}},
      {"xxz chain Sz=1", models::Heisenberg1D(6, 0.8, 1.7, false), 6, {1.0}},
      {"xy chain", xy_chain(5), 5, {}},
      {"xy chain Sz=1/2", xy_chain(5), 5, {0.5}},
      {"transverse-field Ising", models::TransverseFieldIsing1D(5, 1.0, 0.6, true), 5, {}},
      {"complex terms", mixed_complex_sum(), 4, {}},
  };
  for (const DenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto basis = std::make_shared<SpinHalfBasis>(c.n_sites, sz_sector(c.sz));
    fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> H(basis, std::make_shared<SpinHalfSite>(), c.ops, Device());
    const Dense got = test::dense_of(H);
    // The reference is projected onto the same basis object, so the rows of sector cases line up
    // with H's own state order.
    const Dense want = test::spin_reference_on(c.ops, c.n_sites, *basis);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (std::size_t j = 0; j < got.size(); ++j) ASSERT_LT(std::abs(got[i][j] - want[i][j]), 1e-14) << i << "," << j;
  }
}

TEST(HamiltonianDense, HeisenbergRingL8GroundEnergy) {
  // The same ring is built on two bases, and both must give the same lowest eigenvalue to 1e-9.
  for (const std::vector<double>& sz : {std::vector<double>{}, std::vector<double>{0.0}}) {
    auto basis = std::make_shared<SpinHalfBasis>(8, sz_sector(sz));
    fp64::MatrixFreeHamiltonian<Kokkos::Serial> H(basis, std::make_shared<SpinHalfSite>(),
                                                  models::Heisenberg1D(8, 1.0, 1.0, true), Device());
    const auto ev = test::hermitian_eigenvalues(test::dense_of(H));
    EXPECT_NEAR(ev.front(), -3.651093408937, 1e-9);
  }
}

// A model with every kind of record: sign-free Heisenberg exchange plus fields and complex terms.
template <class Real, class Exec>
MatrixFreeHamiltonianT<Real, Exec> make_l12(std::shared_ptr<Basis> basis) {
  // The complex Sp0 Sm5 term and its conjugate keep H Hermitian. The single Sz3 term adds a field
  // on one site only, so the model also has diagonal records that are not bonds.
  OpSum ops = models::Heisenberg1D(12, 1.0, 0.9, true);
  ops.add_term(make_term(cd(0.2, 0.1), {{"Sp", 0}, {"Sm", 5}}));
  ops.add_term(make_term(cd(0.2, -0.1), {{"Sp", 5}, {"Sm", 0}}));
  ops.add_term(make_term(cd(0.1, 0.0), {{"Sz", 3}}));
  return MatrixFreeHamiltonianT<Real, Exec>(basis, std::make_shared<SpinHalfSite>(), ops, Device());
}

TEST(HamiltonianApply, SerialAndOpenMPBitwiseEqual) {
  auto basis = std::make_shared<SpinHalfBasis>(12, sz_sector({0.0}));
  // A generic lambda whose tag value picks Real, so the same check runs for float and for double.
  auto check = [&](auto tag) {
    using Real = decltype(tag);
    auto Hs = make_l12<Real, Kokkos::Serial>(basis);
    auto Ho = make_l12<Real, Kokkos::OpenMP>(basis);
    const std::size_t n = Hs.dimension();
    auto x = random_vector<Real>(n, 7);
    VectorViewT<Real> ys("ys", n), yo("yo", n);
    Hs.apply(x, ys);
    Ho.apply(x, yo);
    // The outputs are compared with memcmp over n complex elements, so each row must come out with
    // the same bits whether it is summed by one thread or by the OpenMP team.
    EXPECT_EQ(0, std::memcmp(ys.data(), yo.data(), n * sizeof(ys(0))));
  };
  check(float());
  check(double());
}

// Spinless fermions: hops, a complex long-range hop whose sign string spans
// the chain, and density interactions.
OpSum fermion_chain(int L) {
  // On a chain of L = 10, the i·0.25 term joins sites 1 and 8, so its fermion sign depends on the
  // occupation of every site between them.
  OpSum ops;
  for (int j = 0; j + 1 < L; ++j) {
    ops.add_term(make_term(cd(-1.0, 0.0), {{"C", j + 1}, {"Cdag", j}}));
    ops.add_term(make_term(cd(-0.7, 0.0), {{"C", j}, {"Cdag", j + 1}}));
    ops.add_term(make_term(cd(0.6, 0.0), {{"N", j}, {"N", j + 1}}));
  }
  ops.add_term(make_term(cd(0.0, 0.25), {{"Cdag", 1}, {"C", L - 2}}));
  return ops;
}

// Hubbard chain with a complex hop from the last site to the first.
OpSum hubbard_chain_complex(int L) {
  // Hopping for both spins on each open bond, one complex hop that closes the chain from site L−1
  // to site 0, and an on-site Nupdn term of 4 on every site.
  OpSum ops;
  for (int b = 0; b + 1 < L; ++b)
    for (const char* spin : {"Up", "Dn"}) {
      ops.add_term(make_term(cd(-1.0, 0.0), {{std::string("C") + spin, b + 1}, {std::string("Cdag") + spin, b}}));
      ops.add_term(make_term(cd(-0.9, 0.0), {{std::string("C") + spin, b}, {std::string("Cdag") + spin, b + 1}}));
    }
  ops.add_term(make_term(cd(0.3, -0.2), {{"CUp", L - 1}, {"CdagUp", 0}}));
  for (int j = 0; j < L; ++j) ops.add_term(make_term(cd(4.0, 0.0), {{"Nupdn", j}}));
  return ops;
}

// The kernel has one form per instruction set (the widest one vectorises
// the lookups and the products); every form must give the bits of the plain
// one, on complete and sector bases, with and without fermion signs.
TEST(HamiltonianApply, EveryInstructionSetGivesTheSameBits) {
  // half_filled fixes n = 4 for the spinless fermions, and three_two fixes nup = 3 and ndn = 2 for
  // the Hubbard case.
  Sector half_filled;
  half_filled.n = {4};
  Sector three_two;
  three_two.nup = {3};
  three_two.ndn = {2};
  struct Case {
    const char* name;
    std::shared_ptr<Basis> basis;
    std::shared_ptr<Site> site;
    OpSum ops;
  };
  OpSum spins = models::Heisenberg1D(12, 1.0, 0.9, true);
  spins.add_term(make_term(cd(0.2, 0.1), {{"Sp", 0}, {"Sm", 5}}));
  spins.add_term(make_term(cd(0.2, -0.1), {{"Sp", 5}, {"Sm", 0}}));
  const std::vector<Case> cases{
      {"spins Sz=0", std::make_shared<SpinHalfBasis>(12, sz_sector({0.0})), std::make_shared<SpinHalfSite>(), spins},
      {"spins, all states", std::make_shared<SpinHalfBasis>(12, Sector()), std::make_shared<SpinHalfSite>(), spins},
      {"fermions N=4", std::make_shared<FermionBasis>(10, half_filled), std::make_shared<FermionSite>(), fermion_chain(10)},
      {"fermions, all states", std::make_shared<FermionBasis>(9, Sector()), std::make_shared<FermionSite>(), fermion_chain(9)},
      {"Hubbard 3 up 2 down", std::make_shared<HubbardBasis>(6, three_two), std::make_shared<HubbardSite>(),
       hubbard_chain_complex(6)},
  };
  // use_instruction_set changes a setting that every later apply reads, so the widest set is saved
  // here and restored after all the cases.
  const detail::InstructionSet widest = detail::instruction_set();
  auto check = [&](auto tag, const Case& c) {
    using Real = decltype(tag);
    const MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> H(c.basis, c.site, c.ops, Device());
    const std::size_t n = H.dimension();
    auto x = random_vector<Real>(n, 11);
    VectorViewT<Real> plain("plain", n), y("y", n);
    // The reference output comes from the plain kernel. Every wider set is then compared with it
    // bit for bit.
    detail::use_instruction_set(detail::InstructionSet::Plain);
    H.apply(x, plain);
    for (auto set : {detail::InstructionSet::Avx2, detail::InstructionSet::Avx512}) {
      // Sets the CPU cannot run are skipped, so on a machine without AVX-512 only the Avx2 form is
      // checked.
      if (!detail::runs_instruction_set(set)) continue;
      detail::use_instruction_set(set);
      H.apply(x, y);
      EXPECT_EQ(0, std::memcmp(plain.data(), y.data(), n * sizeof(y(0))))
          << c.name << ", set " << int(set) << ", " << sizeof(Real) * 8 << "-bit";
    }
  };
  for (const Case& c : cases) {
    check(float(), c);
    check(double(), c);
  }
  // Only EXPECT checks appear inside check, so this restore is reached even when a comparison
  // fails.
  detail::use_instruction_set(widest);
}

// x32 is x64 rounded to float, so the 2e-5 absolute gap covers both the rounded input and the
// float arithmetic.
TEST(HamiltonianApply, SinglePrecisionAgreesWithDouble) {
  auto basis = std::make_shared<SpinHalfBasis>(12, sz_sector({0.0}));
  auto H32 = make_l12<float, Kokkos::OpenMP>(basis);
  auto H64 = make_l12<double, Kokkos::OpenMP>(basis);
  const std::size_t n = H64.dimension();
  auto x64 = random_vector<double>(n, 3);
  VectorViewT<float> x32("x32", n), y32("y32", n);
  VectorViewT<double> y64("y64", n);
  for (std::size_t i = 0; i < n; ++i) x32(i) = Kokkos::complex<float>(x64(i));
  H32.apply(x32, y32);
  H64.apply(x64, y64);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_NEAR(y32(i).real(), y64(i).real(), 2e-5);
    ASSERT_NEAR(y32(i).imag(), y64(i).imag(), 2e-5);
  }
}

// A float H's passes in double take its diagonal summed in double, not the
// float diagonal, which rounds by ε·|D| (2e-5 under a field 1e3/3·ΣSz) where
// the couplings are not float numbers; H − s of shifted_by rounds D − s once.
TEST(HamiltonianInDouble, SinglePrecisionPassesTakeTheDiagonalInDouble) {
  // The field of 1e3/3 on each of the ten sites makes |D| large, so rounding D to float would cost
  // about ε·|D|, well beyond the 1e-13 relative bound checked below.
  auto basis = std::make_shared<SpinHalfBasis>(10, sz_sector({1.0}));
  OpSum ops = models::Heisenberg1D(10, 0.1, 1.0 / 3, true);
  for (int j = 0; j < 10; ++j) ops.add_term(make_term(1e3 / 3, {{"Sz", j}}));
  ops.add_term(make_term(0.7, {}));  // a constant: a diagonal record that every row matches
  const auto site = std::make_shared<SpinHalfSite>();
  fp32::MatrixFreeHamiltonian<Kokkos::OpenMP> H32(basis, site, ops, Device());
  fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> H64(basis, site, ops, Device());
  const std::size_t n = H64.dimension();
  const auto x64 = random_vector<double>(n, 5);
  VectorViewT<double> y64("y64", n), y("y", n);
  H64.apply(x64, y64);
  // apply_in_double takes double pointers from a float H and must match H64 to 1e-13 of the
  // largest output element.
  H32.apply_in_double(x64.data(), y.data());
  double largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(std::complex<double>(y64(i))));
  for (std::size_t i = 0; i < n; ++i) ASSERT_LT(std::abs(std::complex<double>(y(i)) - std::complex<double>(y64(i))), 1e-13 * largest) << i;

  // the energy of a float x: ⟨x|H x⟩/⟨x|x⟩ with H in double (H64 on x widened)
  std::vector<std::complex<float>> x32(n);
  // widened holds the float values of x32 exactly, so H64 works on the same vector that
  // energy_in_double receives.
  VectorViewT<double> widened("widened", n), hx("hx", n);
  for (std::size_t i = 0; i < n; ++i) {
    x32[i] = std::complex<float>(float(x64(i).real()), float(x64(i).imag()));
    widened(i) = Kokkos::complex<double>(x32[i].real(), x32[i].imag());
  }
  H64.apply(widened, hx);
  double xhx = 0, xx = 0;
  for (std::size_t i = 0; i < n; ++i) {
    xhx += (std::conj(std::complex<double>(widened(i))) * std::complex<double>(hx(i))).real();
    xx += std::norm(std::complex<double>(widened(i)));
  }
  const auto energy = H32.energy_in_double(x32.data());
  EXPECT_NEAR(energy.energy, xhx / xx, 1e-13 * std::abs(xhx / xx));

  // H − s: the diagonal D − s rounded once, the passes in double shifted by s
  const double s = 1e3 / 3 + 1.0 / 7;
  const auto Hs = H32.shifted_by(s);
  EXPECT_EQ(Hs.diagonal_shift(), s);
  const auto D64 = H64.diagonal_host();
  const auto Ds = Hs.diagonal_host();
  for (std::size_t i = 0; i < n; ++i) {
    const double exact = D64[i].real() - s;
    // The tolerance is |exact|·2^−24, half a float step relative to the value, plus 1e-12 for
    // entries near zero.
    ASSERT_NEAR(Ds[i].real(), exact, std::abs(exact) * 0x1p-24 + 1e-12) << i;  // half a float step
  }
  const auto shifted = Hs.energy_in_double(x32.data());
  EXPECT_NEAR(shifted.energy, energy.energy - s, 1e-13 * std::abs(energy.energy));
  // A shift by s moves the energy by exactly s and must leave the residual unchanged.
  EXPECT_NEAR(shifted.residual, energy.residual, 1e-9 * energy.residual);

  // shifted_by takes an H in its own unit: couplings beyond 2^16 give one with exponent k ≠ 0
  OpSum big;
  // One coupling of 1e6 lies beyond 2^16, so this H gets a nonzero energy exponent. shifted_by
  // then throws logic_error until in_energy_unit() is taken first.
  big.add_term(make_term(1e6, {{"Sz", 0}, {"Sz", 1}}));
  fp32::MatrixFreeHamiltonian<Kokkos::OpenMP> Hbig(basis, site, big, Device());
  ASSERT_NE(Hbig.energy_exponent(), 0);
  EXPECT_THROW(Hbig.shifted_by(1.0), std::logic_error);
  EXPECT_NO_THROW(Hbig.in_energy_unit().shifted_by(1.0));
}

// A float H rounds the exact sums of its terms once, here also where it takes
// D − s (shifted_by) and where its passes in double take D from the merged
// diagonal records. Sz_0 with coefficients 1, 2^−24, 2^−80 gives D = ±½·c,
// c = 1 + 2^−24 + 2^−80, just beyond a half-way point that the double of the
// sum lands on and which rounds to the even side:
//   ½·c = ½ + 2^−25 + 2^−81 → float ½ + 2^−24, its double's float ½;
//   D − 3/2 = −1 + 2^−25 + 2^−81 → −1 + 2^−24 (−1 from its double), and
//   −½·c − 3/2 = −2 − 2^−25 − 2^−81 → −2 (float steps of 2^−22 there).
TEST(HamiltonianInDouble, SinglePrecisionRoundsTheExactSumsOnce) {
  // Two sites without a sector give four states with words equal to indices. Words 1 and 3 have
  // site 0 up, so D alternates −up, up.
  auto basis = std::make_shared<SpinHalfBasis>(2, Sector());  // words = indices; word 1: site 0 up
  const auto site = std::make_shared<SpinHalfSite>();
  OpSum split;
  for (double c : {1.0, std::ldexp(1.0, -24), std::ldexp(1.0, -80)}) split.add_term(make_term(c, {{"Sz", 0}}));
  const fp32::MatrixFreeHamiltonian<Kokkos::OpenMP> H(basis, site, split, Device());
  // up = ½ + 2^−24, the float of the exact ½·c worked out in the comment above. A sum taken in
  // double first would round to ½ instead.
  const float up = 0.5f + std::ldexp(1.0f, -24);
  const std::vector<std::complex<float>> want_D = {-up, up, -up, up};
  EXPECT_EQ(H.diagonal_host(), want_D);
  // After the shift by 1.5, words 0 and 2 become −up − 1.5, which rounds to −2. Words 1 and 3
  // become −1 + 2^−24.
  const auto Hs = H.shifted_by(1.5);
  const float above = -1.0f + std::ldexp(1.0f, -24);
  const std::vector<std::complex<float>> want_Ds = {-2.0f, above, -2.0f, above};
  EXPECT_EQ(Hs.diagonal_host(), want_Ds);

  // In double, over two patterns: Sz_0 with 1, 2^−80 (its double 1) and
  // 2^−53·Sz_1 give D = ½ + 2^−81 + 2^−54 on word 3, which rounds to ½ + 2^−53;
  // the patterns' doubles sum to the tie ½ + 2^−54, which rounds to ½.
  OpSum two;
  for (double c : {1.0, std::ldexp(1.0, -80)}) two.add_term(make_term(c, {{"Sz", 0}}));
  two.add_term(make_term(std::ldexp(1.0, -53), {{"Sz", 1}}));
  const fp32::MatrixFreeHamiltonian<Kokkos::OpenMP> H2(basis, site, two, Device());
  // e3 is the unit vector on word 3 (both sites up), so y[3] is the diagonal entry of that word,
  // computed in double.
  std::vector<Kokkos::complex<double>> e3(4, 0.0), y(4);
  e3[3] = 1.0;
  H2.apply_in_double(e3.data(), y.data());
  EXPECT_EQ(y[3].real(), 0.5 + std::ldexp(1.0, -53));
}

// The pointer overload is run on two seeds with the same H. Both runs must match the view overload
// element for element.
TEST(HamiltonianApply, PointerOverloadMatchesViewsAndIsReusable) {
  auto basis = std::make_shared<SpinHalfBasis>(8, sz_sector({0.0}));
  fp64::MatrixFreeHamiltonian<Kokkos::OpenMP> H(basis, std::make_shared<SpinHalfSite>(),
                                                models::Heisenberg1D(8, 1.0, 1.0, true), Device());
  const std::size_t n = H.dimension();
  for (unsigned seed : {1u, 2u}) {
    auto x = random_vector<double>(n, seed);
    VectorViewT<double> y("y", n);
    H.apply(x, y);
    std::vector<std::complex<double>> xin(n), yout(n);
    for (std::size_t i = 0; i < n; ++i) xin[i] = x(i);
    H.apply(xin.data(), yout.data());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(yout[i], std::complex<double>(y(i)));
  }
  // A longer output keeps rows below the dimension and zeros the rest.
  VectorViewT<double> x("x", n), y("y", n + 3);
  Kokkos::deep_copy(y, Kokkos::complex<double>(5));
  x(0) = 1;
  H.apply(x, y);
  for (std::size_t i = n; i < n + 3; ++i) EXPECT_EQ(y(i), Kokkos::complex<double>(0));
}

TEST(HamiltonianConstruction, EmptySumAndEmptyBasis) {
  // An empty sum compiles to no instructions, and every diagonal entry is zero.
  auto basis = std::make_shared<SpinHalfBasis>(4, Sector());
  fp64::MatrixFreeHamiltonian<Kokkos::Serial> H0(basis, std::make_shared<SpinHalfSite>(), OpSum(), Device());
  EXPECT_EQ(H0.n_instructions(), 0);
  for (auto d : H0.diagonal_host()) EXPECT_EQ(d, std::complex<double>(0));

  // No word of three spins has Sz = 0: dimension 0, even a site without a compiler works.
  auto empty = std::make_shared<SpinSBasis>(3, 0.5, sz_sector({0.0}));
  OpSum ops;
  ops.add_term(make_term(1.0, {{"Sz", 0}}));
  fp32::MatrixFreeHamiltonian<Kokkos::OpenMP> He(empty, std::make_shared<SpinSSite>(0.5), ops, Device());
  EXPECT_EQ(He.dimension(), 0u);
  EXPECT_TRUE(He.diagonal_host().empty());
  // With dimension 0, apply is handed null input and output pointers and must not touch them.
  He.apply(static_cast<const std::complex<float>*>(nullptr), nullptr);
  EXPECT_TRUE(Kokkos::is_initialized());
}

TEST(HamiltonianConstruction, SinglePrecisionRoundsEachDiagonalTerm) {
  auto basis = std::make_shared<SpinHalfBasis>(1, Sector());
  OpSum ops;
  ops.add_term(make_term(0.1, {}));
  ops.add_term(make_term(0.2, {}));
  ops.add_term(make_term(1e-9, {}));
  fp32::MatrixFreeHamiltonian<Kokkos::Serial> H(basis, std::make_shared<SpinHalfSite>(), ops, Device());
  // The expected value is each coefficient rounded to float first, then summed in float in this
  // order.
  const float expected = (0.1f + 0.2f) + 1e-9f;
  EXPECT_EQ(H.diagonal_host()[0].real(), expected);
}

TEST(HamiltonianConstruction, KeepsItsOwnCopyOfTheSum) {
  auto basis = std::make_shared<SpinHalfBasis>(2, Sector());
  OpSum ops;
  ops.add_term(make_term(2.0, {{"Sz", 0}}));
  fp64::MatrixFreeHamiltonian<Kokkos::Serial> H(basis, std::make_shared<SpinHalfSite>(), ops, Device(3));
  // Clearing ops after construction must leave H's diagonal unchanged. Word 1 has bit 0 up, so
  // Sz_0 gives 2·(+½) = 1.
  ops.clear();
  EXPECT_EQ(H.diagonal_host()[1], std::complex<double>(1.0));  // bit 0 up: 2·(+1/2)
  const auto copy = H;
  // The copy shares H's diagonal storage (same data pointer) and keeps device id 3.
  EXPECT_EQ(copy.diagonal().data(), H.diagonal().data());
  EXPECT_EQ(copy.device().id, 3);
}

// Each test runs in its own process, so Kokkos starts here for the first time.
TEST(HamiltonianRuntime, RejectedConstructionsLeaveKokkosStopped) {
  auto basis = std::make_shared<SpinHalfBasis>(4, Sector());
  auto site = std::make_shared<SpinHalfSite>();
  using H = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;
  // Fails if make returns normally. An exception other than invalid_argument escapes and fails the
  // test as well.
  auto expect_invalid = [](auto&& make, const std::string& message) {
    try {
      make();
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expect_invalid([&] { H(nullptr, site, OpSum(), Device()); }, "MatrixFreeHamiltonian requires both Basis and Site.");
  expect_invalid([&] { H(basis, nullptr, OpSum(), Device()); }, "MatrixFreeHamiltonian requires both Basis and Site.");
  // A spin-½ SpinSBasis paired with SpinHalfSite must be refused. The message reports
  // bits_per_site −2 for the basis against 1 for the site.
  expect_invalid([&] { H(std::make_shared<SpinSBasis>(2, 0.5, Sector()), site, OpSum(), Device()); },
                 "Basis and Site dimension mismatch (bits_per_site: -2 vs 1). You are mixing incompatible physics rules.");
  // All of these lie outside the four-site lattice, including 63 and 64 and the negative site.
  for (int bad_site : {-1, 4, 63, 64, 1000}) {
    OpSum ops;
    ops.add_term(make_term(1.0, {{"Sz", 0}, {"Sp", bad_site}}));
    EXPECT_THROW(H(basis, site, ops, Device()), std::invalid_argument) << bad_site;
  }
  // None of the refused constructions may start Kokkos, so each check runs before any runtime
  // work.
  EXPECT_FALSE(Kokkos::is_initialized());

  // The first valid H starts Kokkos. The second must find it running and not start it again.
  H first(basis, site, OpSum(), Device());
  EXPECT_TRUE(Kokkos::is_initialized());
  H second(basis, site, OpSum(), Device());  // a second start would throw
  EXPECT_TRUE(Kokkos::is_initialized());
}

TEST(HamiltonianConstruction, FactorSitesMustLieOnTheLattice) {
  struct Case {
    std::shared_ptr<Basis> basis;
    std::shared_ptr<Site> site;
    std::string op;
  };
  const std::vector<Case> cases = {
      {std::make_shared<HubbardBasis>(3, Sector()), std::make_shared<HubbardSite>(), "Nup"},
      {std::make_shared<TJBasis>(3, Sector()), std::make_shared<TJSite>(), "CUp"},
      {std::make_shared<SpinSBasis>(3, 1.0, Sector()), std::make_shared<SpinSSite>(1.0), "Sz"},
  };
  for (const Case& c : cases) {
    for (int good : {0, 2}) {
      OpSum ops;
      ops.add_term(make_term(1.0, {{c.op, good}}));
      // Good sites are only built when the site reports positive bits_per_site. A site that cannot
      // compile terms would throw runtime_error here instead.
      if (c.site->bits_per_site() > 0) {
        EXPECT_NO_THROW(fp64::MatrixFreeHamiltonian<Kokkos::Serial>(c.basis, c.site, ops, Device()));
      }
    }
    // Only invalid_argument is caught, so even the spin-S case must reject a bad site before any
    // compile attempt. The message has to name the site.
    for (int bad : {-1, 3, 31, 40}) {
      OpSum ops;
      ops.add_term(make_term(1.0, {{c.op, bad}}));
      try {
        fp64::MatrixFreeHamiltonian<Kokkos::Serial>(c.basis, c.site, ops, Device());
        FAIL() << bad;
      } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("site " + std::to_string(bad)), std::string::npos) << e.what();
      }
    }
  }
}

// A non-empty sum on a spin-S site ends in the site's runtime_error, passed on unchanged. An empty
// sum needs no compiling, and the two spin-1 sites give 3² = 9 states.
TEST(HamiltonianConstruction, SiteErrorsPropagate) {
  auto basis = std::make_shared<SpinSBasis>(2, 1.0, Sector());
  OpSum ops;
  ops.add_term(make_term(1.0, {{"Sz", 0}, {"Sz", 1}}));
  try {
    fp64::MatrixFreeHamiltonian<Kokkos::Serial>(basis, std::make_shared<SpinSSite>(1.0), ops, Device());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "VM Compilation not implemented for this Site type.");
  }
  fp64::MatrixFreeHamiltonian<Kokkos::Serial> ok(basis, std::make_shared<SpinSSite>(1.0), OpSum(), Device());
  EXPECT_EQ(ok.dimension(), 9u);
}

TEST(Device, StringRule) {
  // Text without a colon gives id 0, whatever its case or spacing. After the colon, leading
  // spaces, a sign and trailing text are accepted, and the full int range parses.
  const std::vector<std::pair<std::string, int>> ok = {
      {"cpu", 0}, {"", 0}, {"gpu", 0}, {"CPU", 0}, {" cpu", 0}, {"cuda:1", 1}, {"cpu:2", 2},
      {"x:-3", -3}, {"x: 7abc", 7}, {"x:-2147483648", -2147483647 - 1}};
  for (const auto& [text, id] : ok) EXPECT_EQ(Device(text).id, id) << text;
  // Parsing starts after the first colon, so "a:b:3" fails. Parse failures surface as std::stoi's
  // invalid_argument, with what() equal to "stoi".
  for (const char* bad : {"x:", "x:abc", "a:b:3"}) {
    try {
      Device d{std::string(bad)};
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "stoi");
    }
  }
  // Values one beyond the int range, on either side, throw out_of_range.
  for (const char* big : {"x:2147483648", "x:-2147483649"}) EXPECT_THROW(Device{std::string(big)}, std::out_of_range);
  EXPECT_EQ(Device(5).id, 5);
  EXPECT_EQ(Device(-1).id, -1);
  // This build has no GPU: zero GPUs are reported and the backend is openmp.
  EXPECT_FALSE(Device::is_gpu_build());
  EXPECT_EQ(Device::gpu_count(), 0);
  EXPECT_EQ(Device::backend_name(), "openmp");
}

}  // namespace
}  // namespace vantrel
