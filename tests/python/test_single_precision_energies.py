"""The energies the single-precision solvers return against dense diagonalisation: Rayleigh quotients of their
vectors taken with H in double arithmetic, its diagonal summed in double too, so never below the exact ground state
by more than double rounding, also when the couplings are not float numbers (the float-rounded diagonal of
J = 1e-3, 0.1 or 1/3 made them lie 5e-9 to 1.3e-8 of |E0| below it)."""
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import opsum, sector

DOUBLE_ROUNDING = 1e-14  # relative to |E0|


def _ring(vt, L, terms, sz=0.0):
    """The FP32 Hamiltonian of `terms` on L spins at Sz = sz, and the dense spectrum."""
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[sz]))
    exact = np.linalg.eigvalsh(ref.cached_dense_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis)))
    return vt.MatrixFreeHamiltonianCPU_FP32(basis, vt.SpinHalfSite(), opsum(vt, terms)), exact


def _majumdar_ghosh(L):
    """J1 = 1, J2 = 1/2 ring: a doubly degenerate ground level at exactly -3L/8."""
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True)
    for b in range(L):
        c = (b + 2) % L
        terms += [(0.25, [("Sp", b), ("Sm", c)]), (0.25, [("Sm", b), ("Sp", c)]), (0.5, [("Sz", b), ("Sz", c)])]
    return terms


SOLVERS = {
    "lanczos_ground_state": lambda vt, H: [vt.lanczos_ground_state_CPU_FP32(H)[0]],
    "lanczos_two_pass": lambda vt, H: [vt.lanczos_two_pass_CPU_FP32(H)[0]],
    "davidson, 3 levels": lambda vt, H: vt.davidson_lowest_CPU_FP32(H, 3, 20, 1e-4).eigenvalues,
}


@pytest.mark.parametrize("solver", SOLVERS)
@pytest.mark.parametrize("J", [1e-3, 0.1, 1 / 3])
@pytest.mark.parametrize("L", [8, 12])
def test_energies_never_below_the_exact_ground_state(vt, L, J, solver):
    H, exact = _ring(vt, L, ref.heisenberg_terms(L, J, J, True))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        energies = SOLVERS[solver](vt, H)
    assert all(type(e) is float for e in energies)
    assert min(energies) >= exact[0] - DOUBLE_ROUNDING * abs(exact[0])
    assert abs(energies[0] - exact[0]) < 1e-6 * abs(exact[0])


@pytest.mark.parametrize("n_eig", [1, 2, 6])
def test_davidson_stays_above_the_majumdar_ghosh_ground_pair(vt, n_eig):
    # The exact -4.5 is a float number; a float Rayleigh quotient came back one float step below it (-4.5000004768).
    H, exact = _ring(vt, 12, _majumdar_ghosh(12))
    assert exact[0] == pytest.approx(-4.5, abs=1e-12) and exact[1] == pytest.approx(-4.5, abs=1e-12)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        values = vt.davidson_lowest_CPU_FP32(H, n_eig, max(20, 8 * n_eig), 1e-4).eigenvalues
    assert min(values) >= -4.5 - DOUBLE_ROUNDING * 4.5
    np.testing.assert_allclose(values, exact[:n_eig], atol=1e-6)
