// Small spin-1/2 models for the finite-temperature tests: an irregular chain
// (random couplings and fields, so its spectrum has no degeneracies), the
// constant operator c·1 = 4c·Sz_0·Sz_0 and Hamiltonians built from them.
#pragma once

#include <memory>
#include <random>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "spin_reference.hpp"

namespace vantrel::test {

inline OpSum irregular_spin_chain(int L, unsigned seed = 11) {
  OpSum ops;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  for (int b = 0; b + 1 < L; ++b) {
    const double J = u(rng), Jz = u(rng);
    ops.add_term({0.5 * J, {{"Sp", b}, {"Sm", b + 1}}});
    ops.add_term({0.5 * J, {{"Sm", b}, {"Sp", b + 1}}});
    ops.add_term({Jz, {{"Sz", b}, {"Sz", b + 1}}});
  }
  for (int k = 0; k < L; ++k) ops.add_term({0.3 * u(rng), {{"Sz", k}}});
  for (int k = 0; k < L; ++k) ops.add_term({0.2 * u(rng), {{"Sx", k}}});
  return ops;
}

// c·1, since (2 Sz)² = 1 on every spin-1/2 state.
inline OpSum constant_operator(double c) {
  OpSum ops;
  ops.add_term({4.0 * c, {{"Sz", 0}, {"Sz", 0}}});
  return ops;
}

template <class Real, class Exec = Kokkos::OpenMP>
MatrixFreeHamiltonianT<Real, Exec> spin_hamiltonian(int L, const OpSum& ops, const Sector& sector = Sector()) {
  return MatrixFreeHamiltonianT<Real, Exec>(std::make_shared<SpinHalfBasis>(L, sector),
                                            std::make_shared<SpinHalfSite>(), ops, Device());
}

}  // namespace vantrel::test
