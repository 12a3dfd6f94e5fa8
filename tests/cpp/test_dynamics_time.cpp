// Time evolution and finite-temperature dynamics: the C++-side failures that
// Python does not reach (its wrapper checks psi0 first) and the operator
// dimension checks, which come before any work, even for input that would
// otherwise give the empty result.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/time_evolution.hpp"
#include "error_message.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"

namespace vantrel {
namespace {

using Ham = fp64::MatrixFreeHamiltonian<Kokkos::Serial>;

Ham chain(int L, std::vector<double> sz = {}) {
  Sector s;
  s.sz = std::move(sz);
  return Ham(std::make_shared<SpinHalfBasis>(L, s), std::make_shared<SpinHalfSite>(),
             models::Heisenberg1D(L, 1.0, 1.0, false), Device());
}

TEST(TimeEvolve, StartVectorOfAnotherLengthFailsInTheCopy) {
  const Ham H = chain(4, {0.0});  // 6 states
  EXPECT_THROW(fp64::time_evolve(H, std::vector<std::complex<double>>(5, 1.0), {0.5}, {}, 4), std::runtime_error);
}

TEST(TimeEvolve, ObservableOfAnotherDimensionIsRefusedFirst) {
  const Ham H = chain(4, {0.0}), larger = chain(4), smaller = chain(4, {1.0});
  const std::vector<std::complex<double>> psi(6, 1.0);
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] { fp64::time_evolve(H, psi, {}, {H, larger}, 4); }),
            "observable 1 has dimension 16, but the Hamiltonian has dimension 6");
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] { fp64::time_evolve(H, psi, {0.1}, {smaller}, -1); }),
            "observable 0 has dimension 4, but the Hamiltonian has dimension 6");
}

TEST(FTLMDynamics, OperatorOfAnotherDimensionIsRefusedFirst) {
  const Ham H = chain(4, {0.0}), larger = chain(4), smaller = chain(4, {1.0});
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] { fp64::ftlm_dynamics(H, 1.0, larger, H, {}, 0, 0, 1); }),
            "operator A has dimension 16, but the Hamiltonian has dimension 6");
  EXPECT_EQ(test::message_of<std::invalid_argument>([&] { fp64::ftlm_dynamics(H, 1.0, H, smaller, {0.0}, 3, 3, 1); }),
            "operator B has dimension 4, but the Hamiltonian has dimension 6");
}

}  // namespace
}  // namespace vantrel
