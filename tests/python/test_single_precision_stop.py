"""Where the ground-state Lanczos functions stop, in both precisions, against dense diagonalisation: the energy test
asks no more than the Ritz values' own rounding, so a float run stops as soon as a double one (it used to need two
bitwise-equal float Ritz values: 127 steps where double took 42 on the 16-site ring), and a double run whose energies
are large (a penalty of 1e6) stops instead of running to maxiter with a false "did not converge"."""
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
    """Heisenberg ring of exchange J at Sz = sz plus field·ΣSz (exactly field·sz on every state), and its terms."""
    terms = ref.heisenberg_terms(L, J, J, True) + [(field, [("Sz", i)]) for i in range(L) if field]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[sz]))
    return getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.SpinHalfSite(), opsum(vt, terms)), terms, basis


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("L, fp64_steps", [(16, 42), (18, 47)])
def test_float_converges_within_the_steps_double_takes(vt, function, L, fp64_steps):
    maxiter = int(fp64_steps * 1.1) + 1
    H64, terms, basis = _ring(vt, L, "FP64")
    exact = eigsh(ref.sparse_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis)).real, 1, which="SA",
                  tol=1e-14, return_eigenvectors=False)[0]
    H32, _, _ = _ring(vt, L, "FP32")
    e64, _ = _silent(lambda: getattr(vt, f"{function}_CPU_FP64")(H64, maxiter=fp64_steps + 1))
    e32, psi = _silent(lambda: getattr(vt, f"{function}_CPU_FP32")(H32, maxiter=maxiter))
    assert e64 == pytest.approx(exact, abs=2e-12)
    assert e32 == pytest.approx(exact, abs=1e-9)
    psi = np.asarray(psi, dtype=np.complex128)
    assert np.linalg.norm(H64.apply(psi / np.linalg.norm(psi)) - e32 * psi / np.linalg.norm(psi)) < 1e-4


@pytest.mark.parametrize("function", FUNCTIONS)
def test_double_stops_on_energies_of_a_million(vt, function):
    # 12-site ring at Sz = 1 plus 1e6·ΣSz: every energy is 1e6 + the ring's, whose Ritz values jitter by ε·1e6
    H, terms, basis = _ring(vt, 12, "FP64", sz=1.0, field=1e6)
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(terms, ref.spin_half_op, 12, ref.words_of(basis)))[0]
    energy, _ = _silent(lambda: getattr(vt, f"{function}_CPU_FP64")(H))
    assert energy == pytest.approx(exact, abs=1e-9 * abs(exact))
