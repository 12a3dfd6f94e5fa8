// An operator handed to a routine together with H acts on the vectors of H's
// space, so it must be built on the same states: the same dimension (another
// one would read and write past the ends of those vectors) and a basis of the
// same kind holding the same states in the same order (another one, even of
// equal dimension, would give each amplitude another meaning). Equal bases
// built separately are the same space: the states are compared, not pointers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/basis.hpp"

namespace vantrel {

// Same basis class, site count, digit width and state list.
bool same_basis_states(const Basis& a, const Basis& b);

// Throws std::invalid_argument naming `which` when op_dim ≠ h_dim:
//   "<which> has dimension <op_dim>, but the Hamiltonian has dimension <h_dim>".
void require_same_dimension(const std::string& which, std::size_t op_dim, std::size_t h_dim);

// The dimension test, then the basis test: std::invalid_argument
//   "<which> is built on a <kind>, but the Hamiltonian on a <kind>"  or
//   "<which> is built on a <kind> with other states than the Hamiltonian's (both of dimension <D>)".
void require_same_basis(const std::string& which, const Basis& op_basis, const Basis& h_basis);

template <class Real, class ExecSpace>
void require_same_space(const std::string& which, const MatrixFreeHamiltonianT<Real, ExecSpace>& op,
                        const MatrixFreeHamiltonianT<Real, ExecSpace>& H) {
  require_same_dimension(which, op.dimension(), H.dimension());
  if (op.basis() != H.basis()) require_same_basis(which, *op.basis(), *H.basis());
}

// Every observable o of the list on H's space ("observable <o>" in the messages).
template <class Real, class ExecSpace>
void require_observables_on_space(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                  const std::vector<MatrixFreeHamiltonianT<Real, ExecSpace>>& observables) {
  for (std::size_t o = 0; o < observables.size(); ++o)
    require_same_space("observable " + std::to_string(o), observables[o], H);
}

}  // namespace vantrel
