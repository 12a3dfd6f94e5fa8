"""lanczos_ground_state_* and lanczos_two_pass_* against dense diagonalisation."""
import functools
import math
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import DTYPE, VARIANTS, hamiltonian_class, heisenberg_ring, model, opsum, sector

FUNCTIONS = ["lanczos_ground_state_", "lanczos_two_pass_"]
ENERGY_TOL = {"_FP32": 2e-4, "_FP64": 1e-9}


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("name", ["heisenberg-ring-sz0", "fermion-chain-n3", "hubbard-2up-1dn"])
def test_ground_energy_and_vector(vt, name, tag, suffix, function):
    basis, site, terms, local_op, n_sites = model(vt, name)
    terms = [(c.real, f) for c, f in terms if np.imag(c) == 0]  # keep the Hermitian part
    dense = ref.cached_dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis))
    exact = np.linalg.eigvalsh(dense)[0]
    H = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    energy, psi = getattr(vt, function + tag + suffix)(H)
    assert type(energy) is float and psi.dtype == DTYPE[suffix] and psi.shape == (H.dimension(),)
    assert abs(energy - exact) <= ENERGY_TOL[suffix] * max(1.0, abs(exact))
    psi = psi.astype(np.complex128)
    assert abs(np.linalg.norm(psi) - 1) < 10 * ENERGY_TOL[suffix]
    assert np.linalg.norm(dense @ psi - exact * psi) < 100 * np.sqrt(ENERGY_TOL[suffix])


def test_heisenberg_ring_of_twelve(vt):
    s = vt.Sector()
    s.sz = [0.0]
    ring = vt.models.Heisenberg1D(12, pbc=True)
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(12, s), vt.SpinHalfSite(), ring)
    for function in (vt.lanczos_ground_state_CPU_FP64, vt.lanczos_two_pass_CPU_FP64):
        energy, psi = function(H, maxiter=300, tol=1e-13)
        assert energy == pytest.approx(-5.387390917445, abs=1e-10)


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_backends_agree_and_runs_repeat(vt, function, suffix):
    basis, site, terms, _, _ = model(vt, "heisenberg-ring-sz0")
    ops = opsum(vt, terms)
    results = [getattr(vt, function + tag + suffix)(hamiltonian_class(vt, tag, suffix)(basis, site, ops))
               for tag in ("Serial", "CPU", "Serial")]
    assert results[0][0] == results[2][0] and np.array_equal(results[0][1], results[2][1])
    assert results[0][0] == pytest.approx(results[1][0], rel=ENERGY_TOL[suffix])


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_arguments_and_edge_cases(vt, function, tag, suffix):
    solve = getattr(vt, function + tag + suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    empty = vt.Sector()
    empty.sz = [7.0]
    H0 = cls(vt.SpinHalfBasis(3, empty), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    for maxiter in (200, -1):
        with pytest.warns(RuntimeWarning, match="has dimension 0"):
            energy, psi = solve(H0, maxiter)
        assert energy == 0.0 and psi.shape == (0,) and psi.dtype == DTYPE[suffix]
    H = cls(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    with pytest.raises(ValueError, match="^vector::reserve$"):
        solve(H, maxiter=-1)
    other_tag = "CPU" if tag == "Serial" else "Serial"
    other_suffix = "_FP64" if suffix == "_FP32" else "_FP32"
    for bad_args in [(H, 2**31), (H, 10.0), (H, None), (None,), (H, 10, "x"),
                     (hamiltonian_class(vt, other_tag, suffix)(vt.SpinHalfBasis(2), vt.SpinHalfSite(), vt.OpSum()),),
                     (hamiltonian_class(vt, tag, other_suffix)(vt.SpinHalfBasis(2), vt.SpinHalfSite(), vt.OpSum()),)]:
        with pytest.raises(TypeError):
            solve(*bad_args)
    energy, _ = solve(H=H, maxiter=50, tol=1e-50)  # 1e-50 rounds to 0 in single precision: runs to the cap
    assert energy == pytest.approx(np.linalg.eigvalsh(
        ref.dense_hamiltonian(ref.heisenberg_terms(4), ref.spin_half_op, 4, range(16)))[0], abs=1e-4)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_nan_tolerance_is_refused(vt, tag, suffix):
    H = hamiltonian_class(vt, tag, suffix)(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    for function in FUNCTIONS:
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # refused before any run, not warned about after one
            with pytest.raises(ValueError, match="^tol must be a number, not NaN$"):
                getattr(vt, function + tag + suffix)(H, 50, math.nan)
    solve = getattr(vt, "correction_vector_spectral_" + tag + suffix)
    chi = np.ones(H.dimension(), DTYPE[suffix])
    with pytest.raises(ValueError, match=f"^correction_vector_spectral_{tag}{suffix}: tol must be a number, not NaN$"):
        solve(H, chi, -1.0, 0.5, 0.1, 100, math.nan)


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("tag", ["Serial", "CPU"])
@pytest.mark.parametrize("L", [14, 16])
def test_single_precision_reports_the_energy_of_its_vector(vt, function, tag, L):
    # The float recurrence's Ritz value can lie 1e-5 below the ground state (and 7e-7 off at L = 14), while the
    # returned vector is good to 1e-10: the energy reported is that vector's, ⟨ψ|H|ψ⟩/⟨ψ|ψ⟩, so never below E0.
    from scipy.sparse.linalg import eigsh
    sz0 = vt.Sector()
    sz0.sz = [0.0]
    basis = vt.SpinHalfBasis(L, sz0)
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True)
    matrix = ref.sparse_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis)).real
    exact = eigsh(matrix, 1, which="SA", tol=1e-12)[0][0]
    H = hamiltonian_class(vt, tag, "_FP32")(basis, vt.SpinHalfSite(), opsum(vt, terms))
    energy, psi = getattr(vt, function + tag + "_FP32")(H)
    psi = psi.astype(np.complex128)
    quotient = np.vdot(psi, matrix @ psi).real / np.vdot(psi, psi).real
    # the quotient is taken with H applied in double: only double rounding separates it from the reference
    assert abs(energy - quotient) < 1e-12
    assert energy > exact - 1e-12
    assert energy - exact < 1e-6


def _electron_ring_terms(L, U=None, J=None):
    """Hubbard (on-site U) or t-J (exchange J) ring at t = 1, as (coefficient, factors) with the first factor
    acting first, for the dense reference over the basis words."""
    terms = []
    for i in range(L):
        j = (i + 1) % L
        for create, annihilate in (("CdagUp", "CUp"), ("CdagDn", "CDn")):
            terms += [(-1.0, [(annihilate, j), (create, i)]), (-1.0, [(annihilate, i), (create, j)])]
        if U is not None:
            terms.append((U, [("Nupdn", i)]))
        if J is not None:
            terms += [(J / 2, [("CUp", j), ("CdagDn", j), ("CDn", i), ("CdagUp", i)]),
                      (J / 2, [("CUp", i), ("CdagDn", i), ("CDn", j), ("CdagUp", j)]),
                      (-J / 2, [("Nup", i), ("Ndn", j)]), (-J / 2, [("Ndn", i), ("Nup", j)])]
    return terms


@functools.lru_cache(maxsize=None)
def _lowest_and_scale(name, words, terms_repr, L):
    """E0 and the move scale σ of the dense matrix, once per model."""
    dense = ref.dense_hamiltonian(eval(terms_repr), ref.hubbard_op, L, list(words))
    return np.linalg.eigvalsh(dense)[0], ref.move_scale(dense)


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("tol", [1e-3, 1e-5, 1e-6, 1e-12])
@pytest.mark.parametrize("name", ["Hubbard L=8, U=4, half filling", "t-J L=10, J=0.5, 4 up + 4 down"])
def test_single_precision_vector_is_right_or_the_call_says_so(vt, function, tol, name):
    # A float recurrence can stop with its vector behind its Ritz value. The energy returned is then within what
    # the run allows of the exact ground state (float rounding, or tol read on H's move scale: σ from the dense
    # matrix), or a RuntimeWarning gives the vector's energy and the run's Ritz value; never below the ground state.
    L, kind, sites, sector_fields, extra = {
        "Hubbard L=8, U=4, half filling": (8, "Hubbard", vt.HubbardSite, dict(nup=[4], ndn=[4]), dict(U=4.0)),
        "t-J L=10, J=0.5, 4 up + 4 down": (10, "TJ", vt.TJSite, dict(nup=[4], ndn=[4]), dict(J=0.5)),
    }[name]
    sector = vt.Sector()
    for field, values in sector_fields.items():
        setattr(sector, field, values)
    basis = getattr(vt, kind + "Basis")(L, sector)
    terms = _electron_ring_terms(L, **extra)
    exact, sigma = _lowest_and_scale(name, tuple(ref.words_of(basis)), repr(terms), L)
    H = hamiltonian_class(vt, "CPU", "_FP32")(basis, sites(), opsum(vt, terms))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        energy, _ = getattr(vt, function + "CPU_FP32")(H, 200, tol)
    assert energy > exact - 1e-9
    allowed = max(8 * np.finfo(np.float32).eps * abs(exact), 2 * tol * sigma)
    if energy - exact > allowed:
        messages = [str(w.message) for w in caught]
        assert any("did not settle in single precision" in m and "Ritz value" in m for m in messages), messages
    if tol == 1e-12:  # the default reaches float rounding without a word
        assert not caught and energy - exact < 1e-6


def _strong_coupling_model(vt, name):
    """(basis, site, terms, local operator, sites) of models whose scales lie far apart: the low-energy band of a
    strongly coupled Hubbard ring is t²/U wide on a move scale U; a penalty or a four-spin term of 1e5–1e6 beside
    J = 1; a large Ising anisotropy with a field."""
    spin_ring = lambda L, sz, extra, Jz=1.0: (vt.SpinHalfBasis(L, sector(vt, sz=[sz])), vt.SpinHalfSite(),
                                             ref.heisenberg_terms(L, 1.0, Jz, True) + extra, ref.spin_half_op, L)
    if name.startswith("Hubbard"):
        U = float(name.split("U=")[1])
        return (vt.HubbardBasis(6, sector(vt, nup=[3], ndn=[3])), vt.HubbardSite(), _electron_ring_terms(6, U=U),
                ref.hubbard_op, 6)
    return {
        "XXZ Jz=20, field 0.3": lambda: spin_ring(10, 1.0, [(0.3, [("Sz", i)]) for i in range(10)], Jz=20.0),
        "ring + 1e6 Sz0Sz1Sz2Sz3": lambda: spin_ring(10, 0.0, [(1e6, [("Sz", 0), ("Sz", 1), ("Sz", 2), ("Sz", 3)])]),
        "ring + penalty 1e5 Sz0Sz1": lambda: spin_ring(10, 0.0, [(1e5, [("Sz", 0), ("Sz", 1)])]),
    }[name]()


STRONG_COUPLING = ["Hubbard L=6, U=64", "Hubbard L=6, U=1000", "Hubbard L=6, U=10000", "XXZ Jz=20, field 0.3",
                   "ring + 1e6 Sz0Sz1Sz2Sz3", "ring + penalty 1e5 Sz0Sz1"]


@functools.lru_cache(maxsize=None)
def _hubbard_ring_parts():
    """The dense hopping and double-occupancy parts of the Hubbard ring L = 6 at half filling, built once."""
    import _vantrel_cpp as vt
    words = ref.words_of(vt.HubbardBasis(6, sector(vt, nup=[3], ndn=[3])))
    hopping = ref.dense_hamiltonian(_electron_ring_terms(6), ref.hubbard_op, 6, words)
    doubles = ref.dense_hamiltonian([(1.0, [("Nupdn", j)]) for j in range(6)], ref.hubbard_op, 6, words)
    return hopping, doubles


@functools.lru_cache(maxsize=None)
def _strong_coupling_reference(name):
    """E0, max|E| and the move scale σ_m of the dense matrix."""
    import _vantrel_cpp as vt
    if name.startswith("Hubbard"):
        hopping, doubles = _hubbard_ring_parts()
        dense = hopping + float(name.split("U=")[1]) * doubles
    else:
        basis, _, terms, local_op, L = _strong_coupling_model(vt, name)
        dense = ref.dense_hamiltonian(terms, local_op, L, ref.words_of(basis))
    spectrum = np.linalg.eigvalsh(dense)
    return spectrum[0], np.abs(spectrum).max(), ref.move_scale(dense)


@pytest.mark.parametrize("suffix", ["_FP64", "_FP32"])
@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("name", STRONG_COUPLING)
def test_strong_coupling_ground_state_is_right_or_warned(vt, name, function, suffix):
    # The energy crawls down in steps on the low-energy scale, far below the move scale σ_m: a run that stops when
    # the energy rests for a step reports a plateau (52 % off at U/t = 1e4). Double precision must reach the
    # dense ground state to 1e-9·|E0| + 1e-13·σ_m without a word; single precision must be within its rounding of
    # the energies (8ε·max|E|) or say that it is not, and never lie below the ground state.
    exact, largest, sigma_m = _strong_coupling_reference(name)
    basis, site, terms, _, _ = _strong_coupling_model(vt, name)
    H = hamiltonian_class(vt, "CPU", suffix)(basis, site, opsum(vt, terms))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        energy, psi = getattr(vt, function + "CPU" + suffix)(H)
    messages = [str(w.message) for w in caught]
    if suffix == "_FP64":
        assert abs(energy - exact) <= 1e-9 * abs(exact) + 1e-13 * sigma_m, (energy - exact, messages)
        assert not messages
        return
    assert energy >= exact - 1e-12 * largest
    if energy - exact > 8 * np.finfo(np.float32).eps * largest:
        assert any("Ritz value" in m for m in messages), (energy - exact, messages)


VECTOR_CHECK_CHILD = """
import warnings
import _vantrel_cpp as vt
s = vt.Sector(); s.sz = [0.0]
H = vt.MatrixFreeHamiltonianCPU_FP32(vt.SpinHalfBasis(20, s), vt.SpinHalfSite(),
                                     vt.models.Heisenberg1D(20, 1.0, 1.0, True))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always", RuntimeWarning)
    energy, psi = vt.{function}CPU_FP32(H)
print(repr(energy), len(caught))
"""


@functools.lru_cache(maxsize=None)
def _ring_20_ground_energy():
    import _vantrel_cpp as vt
    return vt.lanczos_ground_state_CPU_FP64(heisenberg_ring(vt, 20), 300, 1e-14)[0]


@pytest.mark.parametrize("threads", [1, 2, 4, 8])
@pytest.mark.parametrize("function", FUNCTIONS)
def test_single_precision_vector_check_is_right_both_ways(function, threads):
    # Heisenberg ring L = 20 (D = 184,756): the check of the returned vector warns exactly when its energy is off by
    # more than float's rounding of the energies, 8ε·|E0|, at every thread count (a float recurrence makes copies of
    # its converged level, split by its rounding, which are no next level; the threads' partial sums decide the
    # rounding).
    import os, subprocess, sys
    exact = _ring_20_ground_energy()
    child = subprocess.run([sys.executable, "-c", VECTOR_CHECK_CHILD.replace("{function}", function)],
                           capture_output=True, text=True, timeout=300,
                           env={**os.environ, "KOKKOS_NUM_THREADS": str(threads)})
    assert child.returncode == 0, child.stderr
    energy, warned = (float(x) for x in child.stdout.split())
    error = energy - exact
    assert error > -1e-12 * abs(exact)
    assert (error > 8 * np.finfo(np.float32).eps * abs(exact)) == bool(warned), (error, warned)
