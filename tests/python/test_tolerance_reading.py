"""One reading of tol in every unit: tol is relative to H's move scale σ (the larger of its largest off-diagonal
coefficient and the largest change of its diagonal along one move), so the same call gives the same relative accuracy for couplings
J = 1e-6 … 1e6, against dense eigh of the model at J = 1; and Davidson's returned residuals stay within tol·σ."""
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import hamiltonian_class, opsum, sector

L = 12
UNITS = [1e-6, 1e-3, 0.05, 1.0, 20.0, 1e3, 1e6]  # both sides of 1/16 and 16, where the reading used to switch
EPS = {"_FP32": np.finfo(np.float32).eps, "_FP64": np.finfo(np.float64).eps}
DAVIDSON_TOL = {"_FP32": 1e-4, "_FP64": 1e-8}


def ring_terms(J):
    """Ring of L sites with bonds J·(1 + 0.1·sin i) and a non-uniform field 0.37·J·(k + 1)/L on site k."""
    terms = []
    for i in range(L):
        j, bond = (i + 1) % L, J * (1 + 0.1 * np.sin(i))
        terms += [(bond, [("Sz", i), ("Sz", j)]), (bond / 2, [("Sp", i), ("Sm", j)]), (bond / 2, [("Sm", i), ("Sp", j)])]
    return terms + [(0.37 * J * (k + 1) / L, [("Sz", k)]) for k in range(L)]


@pytest.fixture(scope="module")
def tilted_ring():
    """Dense ring at J = 1 on Sz = 0 (924 states), its eigensystem and its move scale σ_m: the larger of the
    largest off-diagonal element and the largest |D_i − D_j| between states a nonzero element joins."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    dense = ref.dense_hamiltonian(ring_terms(1.0), ref.spin_half_op, L, ref.words_of(basis))
    energies, vectors = np.linalg.eigh(dense)
    sigma = ref.move_scale(dense)
    return basis, dense, energies, sigma


def solve_in_unit(vt, basis, suffix, J):
    """Relative errors of one call of each solver at couplings J: Lanczos (both functions, default tol) E0/J and
    Davidson (3 pairs) eigenvalues/J against the J = 1 spectrum, and Davidson's residuals/J."""
    H = hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, ring_terms(J)))
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # every call converges
        one_pass = getattr(vt, "lanczos_ground_state_CPU" + suffix)(H)[0]
        two_pass = getattr(vt, "lanczos_two_pass_CPU" + suffix)(H)[0]
        r = getattr(vt, "davidson_lowest_CPU" + suffix)(H, 3, 20, DAVIDSON_TOL[suffix])
    return one_pass / J, two_pass / J, np.array(r.eigenvalues) / J, [np.array(x, complex) for x in r.eigenvectors]


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_relative_accuracy_is_the_same_in_every_unit(vt, tilted_ring, suffix):
    basis, dense, energies, sigma = tilted_ring
    # the precision's rounding of E0: differences below it are noise, not the reading of tol
    floor = 4 * EPS[suffix] * abs(energies[0])
    table = {}
    for J in UNITS:
        one_pass, two_pass, values, vectors = solve_in_unit(vt, basis, suffix, J)
        residuals = [np.linalg.norm(dense @ x - v * x) / np.linalg.norm(x) for v, x in zip(values, vectors)]
        table[J] = (abs(one_pass - energies[0]), abs(two_pass - energies[0]),
                    np.abs(values - energies[:3]).max(), max(residuals))
        # Davidson's residuals stay within the reading tol·σ (σ/J at J = 1 units)
        assert max(residuals) <= DAVIDSON_TOL[suffix] * sigma, (J, residuals)
    at_one = table[1.0]
    for J, row in table.items():
        for what, error, reference in zip(("one-pass E0", "two-pass E0", "Davidson eigenvalues", "Davidson residual"),
                                          row, at_one):
            assert error <= 2 * reference + floor, (what, J, error, reference)
    # the residuals carry no rounding floor: they are the reading itself, within 2× in every unit
    residuals = [row[3] for row in table.values()]
    assert max(residuals) <= 2 * min(residuals), residuals


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_tol_is_read_relative_to_the_scale_of_h(vt, tilted_ring, suffix):
    # J = 1 and J = 2^-20 (far below where the old reading switched): with tol read relative to σ the run on
    # 2^-20·H is the run on H scaled by a power of two, so it stops at the same relative residual, within tol·σ.
    basis, dense, energies, sigma = tilted_ring
    davidson = getattr(vt, "davidson_lowest_CPU" + suffix)
    ratios = []
    for J in (1.0, 2.0 ** -20):
        H = hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, ring_terms(J)))
        r = davidson(H, 1, 20, DAVIDSON_TOL[suffix])
        x = np.array(r.eigenvectors[0], complex)
        ratios.append(np.linalg.norm(dense @ x - r.eigenvalues[0] / J * x) / np.linalg.norm(x) / sigma)
    assert ratios[0] == pytest.approx(ratios[1], rel=1e-6)
    assert ratios[0] <= DAVIDSON_TOL[suffix]
