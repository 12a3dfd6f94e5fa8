"""Where the ground-state Lanczos functions stop, in both precisions, against dense diagonalisation: the energy test
asks no more than the Ritz values' own rounding, so a float run stops as soon as a double one (it used to need two
bitwise-equal float Ritz values: 127 steps where double took 42 on the 16-site ring), and a double run whose energies
are large (a penalty of 1e6) stops instead of running to maxiter with a false "did not converge"."""
import functools
import warnings

import numpy as np
import pytest
from scipy.sparse.linalg import eigsh

import dense_reference as ref
from hamiltonian_support import opsum, sector

FUNCTIONS = ["lanczos_ground_state", "lanczos_two_pass"]


def _silent(call):
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        return call()


def _ring(vt, L, fp, sz=0.0, field=0.0, J=1.0):
    """Heisenberg ring at Sz = sz plus field·ΣSz (exactly field·sz on every state): H, terms, basis, site op, L."""
    terms = ref.heisenberg_terms(L, J, J, True) + [(field, [("Sz", i)]) for i in range(L) if field]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[sz]))
    H = getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.SpinHalfSite(), opsum(vt, terms))
    return H, terms, basis, ref.spin_half_op, L


def _field_ring(vt, L, fp):
    return _ring(vt, L, fp, sz=1.0, field=1e6)


@functools.lru_cache(maxsize=None)
def _lowest_and_largest(model, *args):
    """The lowest and the largest |E| of a model's hand-built sparse matrix (scipy's eigsh), once per model."""
    import _vantrel_cpp as vt
    _, terms, basis, local_op, L = model(vt, *args, "FP64")
    matrix = ref.sparse_hamiltonian(terms, local_op, L, ref.words_of(basis)).real
    lowest = eigsh(matrix, 1, which="SA", tol=1e-14, return_eigenvectors=False)[0]
    return lowest, max(abs(lowest), abs(eigsh(matrix, 1, which="LA", tol=1e-8, return_eigenvectors=False)[0]))


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("L, fp64_steps", [(16, 42), (18, 47)])
def test_float_converges_within_the_steps_double_takes(vt, function, L, fp64_steps):
    maxiter = int(fp64_steps * 1.1) + 1
    exact, _ = _lowest_and_largest(_ring, L)
    H64 = _ring(vt, L, "FP64")[0]
    H32 = _ring(vt, L, "FP32")[0]
    e64, _ = _silent(lambda: getattr(vt, f"{function}_CPU_FP64")(H64, maxiter=fp64_steps + 1))
    e32, psi = _silent(lambda: getattr(vt, f"{function}_CPU_FP32")(H32, maxiter=maxiter))
    assert e64 == pytest.approx(exact, abs=2e-12)
    assert e32 == pytest.approx(exact, abs=1e-9)
    psi = np.asarray(psi, dtype=np.complex128)
    assert np.linalg.norm(H64.apply(psi / np.linalg.norm(psi)) - e32 * psi / np.linalg.norm(psi)) < 1e-4


@pytest.mark.parametrize("function", FUNCTIONS)
def test_double_stops_on_energies_of_a_million(vt, function):
    # 12-site ring at Sz = 1 plus 1e6·ΣSz: every energy is 1e6 + the ring's, whose Ritz values jitter by ε·1e6
    exact, _ = _lowest_and_largest(_field_ring, 12)
    energy, _ = _silent(lambda: getattr(vt, f"{function}_CPU_FP64")(_field_ring(vt, 12, "FP64")[0]))
    assert energy == pytest.approx(exact, abs=1e-9 * abs(exact))


def _hubbard_ring(vt, L, n, U, fp):
    """Hubbard ring at t = 1 with n up and n down electrons: H, terms, basis, site op, L."""
    terms = []
    for i in range(L):
        j = (i + 1) % L
        for create, annihilate in (("CdagUp", "CUp"), ("CdagDn", "CDn")):
            terms += [(-1.0, [(annihilate, j), (create, i)]), (-1.0, [(annihilate, i), (create, j)])]
        terms.append((U, [("Nupdn", i)]))
    basis = vt.HubbardBasis(L, sector(vt, nup=[n], ndn=[n]))
    H = getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.HubbardSite(), opsum(vt, terms))
    return H, terms, basis, ref.hubbard_op, L


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("L, n, U", [(6, 3, 200.0), (6, 3, 1000.0), (8, 4, 16.0)])
def test_float_at_strong_coupling_more_steps_are_never_worse(vt, function, L, n, U):
    # The low band is t²/U wide beside energies of order U: float resolves it only to its rounding of the energies,
    # 8ε·max|E|. Within that, silently, at every maxiter; a warning, where one comes, names a remedy that helps
    # (the FP64 function or Davidson), never maxiter.
    lowest, largest = _lowest_and_largest(_hubbard_ring, L, n, U)
    H = _hubbard_ring(vt, L, n, U, "FP32")[0]
    allowed = 8 * np.finfo(np.float32).eps * largest
    errors = []
    for maxiter in (200, 1000):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", RuntimeWarning)
            energy, _ = getattr(vt, f"{function}_CPU_FP32")(H, maxiter=maxiter)
        error = energy - lowest
        assert error >= -1e-12 * largest
        assert error <= allowed or caught, (maxiter, error, allowed)
        assert all("maxiter" not in str(w.message) and "steps" not in str(w.message) for w in caught)
        errors.append(error)
    assert errors[1] <= max(errors[0], allowed)


def _offset_ring(vt, J, h, fp):
    return _ring(vt, 12, fp, sz=1.0, field=h, J=J)


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("J, h", [(1 / 3, 1e6), (0.1, 3e5)])
def test_float_loses_nothing_to_an_offset_no_move_sees(vt, function, J, h):
    # a field on a fixed-Sz sector adds exactly h to every energy; float used to lose ε·h of it (1.23 of the
    # ring's |E0| = 1.68 at h = 1e6), silently
    exact, _ = _lowest_and_largest(_offset_ring, J, h)
    energy, _ = _silent(lambda: getattr(vt, f"{function}_CPU_FP32")(_offset_ring(vt, J, h, "FP32")[0]))
    assert energy == pytest.approx(exact, abs=1e-5 * J)
