"""Terms that add nothing on the basis change no result: H's diagonal is summed in double and rounded once,
off-diagonal records of one pattern are merged with their coefficients summed in double, and H's scale (its unit
and the reading of tol) is taken from what H holds. References: dense eigh of the model without those terms."""
import warnings
from fractions import Fraction

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import hamiltonian_class, opsum, sector

L = 12
FIELDS = [0.0, 1e2, 1e4, 1e6]


def bond_terms(L, scale=1.0):
    """Heisenberg ring with bonds scale·(1 + 0.1·sin i)."""
    terms = []
    for i in range(L):
        j, bond = (i + 1) % L, scale * (1 + 0.1 * np.sin(i))
        terms += [(bond, [("Sz", i), ("Sz", j)]), (bond / 2, [("Sp", i), ("Sm", j)]), (bond / 2, [("Sm", i), ("Sp", j)])]
    return terms


@pytest.fixture(scope="module")
def bond_ring():
    """Sz = 0 sector of the ring (924 states), the dense matrix without a field and its ground energy."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    dense = ref.dense_hamiltonian(bond_terms(L), ref.spin_half_op, L, ref.words_of(basis))
    return basis, dense, np.linalg.eigvalsh(dense)[0]


@pytest.mark.parametrize("tag", ["Serial", "CPU"])
def test_a_uniform_field_on_a_fixed_sz_sector_changes_nothing_in_single_precision(vt, bond_ring, tag):
    # h·ΣSz is exactly 0 on Sz = 0: FP32 used to round the bonds against partial sums of size h and to take
    # H's scale from h (E0 − exact: 2e-8, 8e-7, 1.5e-5, −4.5e-4 below the ground state for h = 0 … 1e6).
    basis, dense, exact = bond_ring
    cls = hamiltonian_class(vt, tag, "_FP32")
    without = cls(basis, vt.SpinHalfSite(), opsum(vt, bond_terms(L)))
    x = np.random.default_rng(7).standard_normal((2, len(dense))).T @ np.array([1, 1j])
    x = x.astype(np.complex64)
    energies = []
    for h in FIELDS:
        H = cls(basis, vt.SpinHalfSite(), opsum(vt, bond_terms(L) + [(h, [("Sz", k)]) for k in range(L)]))
        # what H holds is that of the ring alone, to the bit
        assert np.array_equal(H.diagonal(), without.diagonal()), h
        assert np.array_equal(H.apply(x), without.apply(x)), h
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for solver in ("lanczos_ground_state_", "lanczos_two_pass_"):
                E0, psi = getattr(vt, solver + tag + "_FP32")(H)
                # the energy of the returned vector (in double): never below the ground state beyond rounding
                assert E0 >= exact - 1e-12, (h, solver, E0 - exact)
                energies.append(E0)
            r = getattr(vt, "davidson_lowest_" + tag + "_FP32")(H, 1, 20, 1e-4)
        assert r.eigenvalues[0] == pytest.approx(exact, abs=4 * np.finfo(np.float32).eps * abs(exact)), h
    # float precision of the h = 0 energy, at every h
    assert max(energies) - min(energies) <= 4 * np.finfo(np.float32).eps * abs(exact), energies
    assert max(energies) - exact <= 1e-6


def dyadic_ring(scale):
    """Ring with bonds scale·(1 + (i mod 4)/8): every coefficient exact, and so are their sums and differences."""
    terms = []
    for i in range(L):
        j, bond = (i + 1) % L, scale * (1 + (i % 4) / 8)
        terms += [(bond, [("Sz", i), ("Sz", j)]), (bond / 2, [("Sp", i), ("Sm", j)]), (bond / 2, [("Sm", i), ("Sp", j)])]
    return terms


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_equal_products_are_summed_before_rounding(vt, bond_ring, suffix):
    # 2^100·X − (2^100 − 2^60)·X is 2^60·X: summed term by term in the kernel it lost 40 bits (FP64 E0 below the
    # ground state by 5.5e-5 of the bandwidth); merged, it is 2^60·X to the bit.
    basis, _, _ = bond_ring
    words = ref.words_of(basis)
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(dyadic_ring(1.0), ref.spin_half_op, L, words))[0]
    cls = hamiltonian_class(vt, "CPU", suffix)
    big, small = 2.0 ** 100, 2.0 ** 60
    difference = cls(basis, vt.SpinHalfSite(), opsum(vt, dyadic_ring(big) + dyadic_ring(-(big - small))))
    direct = cls(basis, vt.SpinHalfSite(), opsum(vt, dyadic_ring(small)))
    x = (np.random.default_rng(8).standard_normal((2, len(words))).T @ np.array([1, 1j])).astype(
        np.complex64 if suffix == "_FP32" else np.complex128)
    assert np.array_equal(difference.diagonal(), direct.diagonal())
    assert np.array_equal(difference.apply(x), direct.apply(x))
    for H in (difference, direct):
        E0, _ = getattr(vt, "lanczos_ground_state_CPU" + suffix)(H)
        assert E0 / small == pytest.approx(exact, abs=1e-12 if suffix == "_FP64" else 1e-6)
        assert E0 / small >= exact - 1e-12


# Ten coefficients whose exact sum is −2^100, while a compensated running sum of them, 2^100 first, is left
# with a residue of −2^−80 (its error term rounds 1 + 2^−80 to 1).
BIG = 2.0 ** 100
CANCELLING = (1.0, -BIG, 2.0 ** 40, 2.0 ** -80, -(2.0 ** 40), BIG, -1.0, -BIG, -(2.0 ** -80))


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_records_and_diagonal_elements_that_sum_to_zero_are_exactly_zero(vt, suffix):
    # 2^101·S+_0·Sz_1 and S+_0 projected on site 1 up with the coefficients above: on site 1 up they add to
    # exactly 0; likewise 2^101·Sz_0·Sz_1 and Sz_0 with those coefficients on the diagonal. The exact matrix
    # is that of the two large terms alone with the exact sum of the others, −2^100, term by term.
    assert sum(Fraction(c) for c in CANCELLING) == -BIG
    up = [("Sm", 1), ("Sp", 1)]  # Sp_1·Sm_1: the projector on site 1 up
    moves = [(2 * BIG, [("Sp", 0), ("Sz", 1)])] + [(c, [("Sp", 0)] + up) for c in CANCELLING]
    diagonal = [(2 * BIG, [("Sz", 0), ("Sz", 1)])] + [(c, [("Sz", 0)]) for c in CANCELLING]
    exact = ref.dense_hamiltonian([(2 * BIG, [("Sp", 0), ("Sz", 1)]), (-BIG, [("Sp", 0)] + up),
                                   (2 * BIG, [("Sz", 0), ("Sz", 1)]), (-BIG, [("Sz", 0)])],
                                  ref.spin_half_op, 2, list(range(4)))
    H = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(2), vt.SpinHalfSite(), opsum(vt, moves + diagonal))
    dtype = np.complex64 if suffix == "_FP32" else np.complex128
    matrix = np.array([H.apply(np.eye(4, dtype=dtype)[k]) for k in range(4)]).T
    assert exact[3, 2] == 0 and exact[1, 0] == -BIG and exact[3, 3] == 0
    assert np.array_equal(matrix, exact.astype(dtype))
    assert np.array_equal(H.diagonal(), np.diag(exact).astype(dtype))


def float32_of(x):
    """The float32 nearest the rational x, ties to even: rounded once, from x itself."""
    near = np.float32(float(x))  # within one float step of x
    steps = [np.nextafter(near, np.float32(-np.inf)), near, np.nextafter(near, np.float32(np.inf))]
    return min(steps, key=lambda f: (abs(Fraction(float(f)) - x), int(np.array(f).view(np.int32)) & 1))


# Coefficients whose exact sum c lies just beyond a half-way point between two floats, a point that the sum's
# double lands on: c = 1 + 2^−24 + 2^−80 (float 1 + 2^−23; its double 1 + 2^−24 is the tie, which goes to 1).
# Sz_0 with them gives the diagonal ±c/2 (float ±0.50000006, not ±0.5), S+_0·S−_1 and its h.c. the move c.
SPLIT = (1.0, 2.0 ** -24, 2.0 ** -80)


@pytest.mark.parametrize("sites,factors,row,column,unit", [
    # states as bits, site 0 the lowest (1: site 0 up); `unit` the element of the term with coefficient 1
    (1, [("Sz", 0)], 0, 0, Fraction(-1, 2)), (1, [("Sz", 0)], 1, 1, Fraction(1, 2)),
    (2, [("Sz", 0)], 2, 2, Fraction(-1, 2)), (2, [("Sz", 0)], 3, 3, Fraction(1, 2)),
    (2, [("Sp", 0), ("Sm", 1)], 1, 2, 1), (2, [("Sm", 0), ("Sp", 1)], 2, 1, 1),
])
def test_single_precision_rounds_the_exact_sum_of_the_terms_once(vt, sites, factors, row, column, unit):
    basis = vt.SpinHalfBasis(sites)
    exact = sum(Fraction(c) for c in SPLIT) * unit  # the element, exactly
    want = float32_of(exact)
    assert abs(want) in (np.float32(0.5 + 2.0 ** -24), np.float32(1 + 2.0 ** -23))  # rounded up
    assert want != np.float32(float(exact))  # …where rounding its double gives the even neighbour
    H = vt.MatrixFreeHamiltonianCPU_FP32(basis, vt.SpinHalfSite(), opsum(vt, [(c, factors) for c in SPLIT]))
    element = H.apply(np.eye(2 ** sites, dtype=np.complex64)[column])[row]
    assert element == want
    if row == column:
        assert H.diagonal()[row] == want
