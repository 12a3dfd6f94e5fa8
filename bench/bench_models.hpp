// Models shared by the benchmark programs.
#pragma once

#include <memory>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"

namespace vantrel::bench {

// The Heisenberg ring of L sites, J = Jz = 1, periodic, at Sz = 0 (1/2 for odd L), on the OpenMP back-end.
template <class Real>
MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> heisenberg_ring(int L) {
  Sector s;
  s.sz = {L % 2 ? 0.5 : 0.0};
  return MatrixFreeHamiltonianT<Real, Kokkos::OpenMP>(std::make_shared<SpinHalfBasis>(L, s),
                                                      std::make_shared<SpinHalfSite>(),
                                                      models::Heisenberg1D(L, 1.0, 1.0, true), Device());
}

}  // namespace vantrel::bench
