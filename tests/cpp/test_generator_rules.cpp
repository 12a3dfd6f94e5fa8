// The C++ side of the generator rules: the entry points refuse a non-Hermitian
// or sector-leaving H with std::invalid_argument before any work, a copy made
// before the verdict gets the same one, measured operators are not asked, and
// leaks that cancel across terms (fermion signs included) are not reported.
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dynamics/time_evolution.hpp"
#include "model/device.hpp"
#include "model/electron_bases.hpp"
#include "model/electron_sites.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "solvers/lanczos.hpp"
#include "thermo/ftlm.hpp"

namespace vantrel {
namespace {

using Hamiltonian = MatrixFreeHamiltonianT<double, Kokkos::OpenMP>;

OperatorTerm term(std::complex<double> c, std::vector<OperatorFactor> factors) { return {c, std::move(factors)}; }

OpSum sum_of(const std::vector<OperatorTerm>& terms) {
  OpSum ops;
  for (const OperatorTerm& t : terms) ops.add_term(t);
  return ops;
}

Hamiltonian spins(int L, std::vector<double> sz, const std::vector<OperatorTerm>& terms) {
  Sector s;
  s.sz = std::move(sz);
  return Hamiltonian(std::make_shared<SpinHalfBasis>(L, s), std::make_shared<SpinHalfSite>(), sum_of(terms), Device());
}

// Σ_bonds ½(S+S− + S−S+) + Sz Sz on a ring, with `with_hc` false dropping the S−S+ half.
std::vector<OperatorTerm> ring(int L, bool with_hc) {
  std::vector<OperatorTerm> terms;
  for (int b = 0; b < L; ++b) {
    const int c = (b + 1) % L;
    terms.push_back(term(0.5, {{"Sp", b}, {"Sm", c}}));
    if (with_hc) terms.push_back(term(0.5, {{"Sm", b}, {"Sp", c}}));
    terms.push_back(term(1.0, {{"Sz", b}, {"Sz", c}}));
  }
  return terms;
}

std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(GeneratorRules, EveryEntryPointRefusesANonHermitianH) {
  const Hamiltonian H = spins(6, {0.0}, ring(6, false));
  const std::vector<Hamiltonian> none;
  const std::vector<std::complex<double>> psi(H.dimension(), {1.0, 0.0});
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"lanczos", [&] { solvers::lanczos<solvers::policy::OnePass_DKGS, Kokkos::OpenMP>(H, LanczosConfigT<double>{}); }},
      {"davidson_lowest", [&] { fp64::davidson_lowest<Kokkos::OpenMP>(H, 1, 20, 1e-8); }},
      {"ftlm", [&] { fp64::ftlm<Kokkos::OpenMP, solvers::policy::OnePass_full>(H, 1.0, none, 2, 5, 1); }},
      {"time_evolve", [&] { fp64::time_evolve<Kokkos::OpenMP>(H, psi, {0.0}, none, 5); }},
  };
  for (const auto& [role, call] : calls) {
    const std::string message = message_of(call);
    EXPECT_EQ(message.rfind(role + ": H is not Hermitian on its basis", 0), 0u) << message;
    EXPECT_NE(message.find("term 0 (0.5, \"Sp\", 0, \"Sm\", 1) has no Hermitian conjugate"), std::string::npos);
  }
}

TEST(GeneratorRules, CopiesAgreeAndMeasuredOperatorsAreNotAsked) {
  const Hamiltonian H = spins(6, {0.0}, ring(6, true));
  const Hamiltonian copy = H;  // made before the verdict: it is found once for both
  EXPECT_NO_THROW(copy.require_generator("lanczos"));
  EXPECT_NO_THROW(H.require_generator("lanczos"));
  // a non-Hermitian, sector-leaving operator is a fine observable of a Hermitian H
  const std::vector<Hamiltonian> observables = {spins(6, {0.0}, {term(1.0, {{"Sp", 0}}), term(1.0, {{"Sx", 2}})})};
  const auto r = fp64::ftlm<Kokkos::OpenMP, solvers::policy::OnePass_full>(H, 1.0, observables, 2, 5, 1);
  ASSERT_EQ(r.observable_expectations.size(), 1u);
  EXPECT_EQ(r.observable_expectations[0], 0.0);  // no element of Sp_0 + Sx_2 lies inside Sz = 0
}

TEST(GeneratorRules, LeaksThatCancelAcrossTermsAreNotReported) {
  // Sx Sx + Sy Sy: each product changes Sz by ±2 on some words, the sum never
  const Hamiltonian xy = spins(4, {0.0}, {term(1.0, {{"Sx", 0}, {"Sx", 1}}), term(1.0, {{"Sy", 0}, {"Sy", 1}})});
  EXPECT_FALSE(xy.sector_leak());
  // Sx Sx − Sy Sy is the pure ±2 part: refused, naming its first term
  const Hamiltonian pair = spins(4, {0.0}, {term(1.0, {{"Sx", 0}, {"Sx", 1}}), term(-1.0, {{"Sy", 0}, {"Sy", 1}})});
  ASSERT_TRUE(pair.sector_leak());
  EXPECT_EQ(pair.sector_leak()->rfind("term 0 (1, \"Sx\", 0, \"Sx\", 1) changes Sz from 0 to ", 0), 0u);
  // electrons: the spin exchange written as four fermion operators keeps nup and ndn although each
  // factor moves one of them, and the t-J projection is no sector
  Sector s;
  s.nup = {2};
  s.ndn = {1};
  const auto tj = std::make_shared<TJBasis>(4, s);
  std::vector<OperatorTerm> terms;
  for (int a = 0; a < 4; ++a) {
    const int b = (a + 1) % 4;
    terms.push_back(term(-1.0, {{"CUp", b}, {"CdagUp", a}}));
    terms.push_back(term(-1.0, {{"CUp", a}, {"CdagUp", b}}));
    terms.push_back(term(0.5, {{"CUp", b}, {"CdagDn", b}, {"CDn", a}, {"CdagUp", a}}));
    terms.push_back(term(0.5, {{"CUp", a}, {"CdagDn", a}, {"CDn", b}, {"CdagUp", b}}));
  }
  const Hamiltonian tj_H(tj, std::make_shared<TJSite>(), sum_of(terms), Device());
  EXPECT_FALSE(tj_H.sector_leak());
  EXPECT_NO_THROW(tj_H.require_generator("lanczos"));
  terms.push_back(term(0.2, {{"CdagDn", 3}}));
  terms.push_back(term(0.2, {{"CDn", 3}}));
  const Hamiltonian leaking(tj, std::make_shared<TJSite>(), sum_of(terms), Device());
  ASSERT_TRUE(leaking.sector_leak());
  EXPECT_NE(leaking.sector_leak()->find("term 16 (0.2, \"CdagDn\", 3) changes ndn from 1 to 2, which the sector of "
                                        "TJBasis(N=4, nup=[2], ndn=[1]) excludes"),
            std::string::npos)
      << *leaking.sector_leak();
}

TEST(GeneratorRules, AnEmptyBasisIsNeverAskedToCompile) {
  // a spin-S site cannot compile terms; on a basis without states it never has to
  Sector s;
  s.sz = {10.0};
  const Hamiltonian H(std::make_shared<SpinSBasis>(2, 1.0, s), std::make_shared<SpinSSite>(1.0),
                      sum_of({term(1.0, {{"Sp", 0}})}), Device());
  ASSERT_EQ(H.dimension(), 0u);
  EXPECT_NO_THROW(H.require_generator("lanczos"));
  EXPECT_FALSE(H.sector_leak());
}

}  // namespace
}  // namespace vantrel
