"""davidson_lowest_* and DavidsonResult_* against dense diagonalisation."""
import re
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import heisenberg_ring
from test_hamiltonian import VARIANTS, hamiltonian_class, model, opsum

EIG_TOL = {"_FP32": 2e-4, "_FP64": 1e-9}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_lowest_pairs_match_dense_diagonalisation(vt, tag, suffix):
    basis, site, terms, local_op, n_sites = model(vt, "heisenberg-ring-sz0")
    dense = ref.dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis))
    exact = np.linalg.eigvalsh(dense)
    H = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    tol = 1e-8 if suffix == "_FP64" else 1e-4
    result = getattr(vt, "davidson_lowest_" + tag + suffix)(H, n_eig=3, max_subspace=30, tol=tol)
    assert type(result) is getattr(vt, "DavidsonResult" + suffix)
    values, vectors = result.eigenvalues, result.eigenvectors
    assert isinstance(values, list) and len(values) == 3 and len(vectors) == 3
    np.testing.assert_allclose(values, exact[:3], atol=EIG_TOL[suffix] * 10)
    for value, vector in zip(values, vectors):
        v = np.asarray(vector, dtype=np.complex128)
        assert v.shape == (H.dimension(),)
        assert np.linalg.norm(dense @ v - value * v) < 10 * tol


def test_defaults_result_record_and_type_checks(vt):
    s = vt.Sector()
    s.sz = [0.0]
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(8, s), vt.SpinHalfSite(), vt.models.Heisenberg1D(8, pbc=True))
    result = vt.davidson_lowest_CPU_FP64(H)  # n_eig = 1, max_subspace = 20, tol = 1e-8
    assert result.eigenvalues == [pytest.approx(-3.651093408937, abs=1e-9)]
    assert "tol: float = 1e-08" in vt.davidson_lowest_Serial_FP32.__doc__
    for missing in ("iterations", "converged"):
        with pytest.raises(AttributeError):
            getattr(result, missing)
    values = result.eigenvalues
    values.append(1.0)
    assert len(result.eigenvalues) == 1 and result.eigenvalues is not result.eigenvalues
    result.eigenvalues = (0.5, 1)
    assert result.eigenvalues == [0.5, 1.0]
    with pytest.raises(TypeError):
        result.eigenvectors = "abc"
    with pytest.raises(TypeError):
        vt.DavidsonResult_FP64()
    with pytest.raises(TypeError):
        vt.davidson_lowest_Serial_FP64(H)  # a CPU Hamiltonian
    with pytest.raises(TypeError):
        vt.davidson_lowest_CPU_FP32(H)


def test_empty_and_degenerate_inputs(vt):
    empty = vt.Sector()
    empty.sz = [7.0]
    H0 = vt.MatrixFreeHamiltonianSerial_FP32(vt.SpinHalfBasis(3, empty), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    with pytest.warns(RuntimeWarning, match="has dimension 0"):
        result = vt.davidson_lowest_Serial_FP32(H0, n_eig=4)
    assert result.eigenvalues == [] and result.eigenvectors == []
    H = vt.MatrixFreeHamiltonianSerial_FP64(vt.SpinHalfBasis(2), vt.SpinHalfSite(), vt.models.Heisenberg1D(2))
    assert vt.davidson_lowest_Serial_FP64(H, n_eig=0).eigenvalues == []
    assert vt.davidson_lowest_Serial_FP64(H, n_eig=9).eigenvalues == pytest.approx([-0.75, 0.25, 0.25, 0.25])


def _flip(vt):  # S+_0 S-_1 + h.c. on 3 up, 1 down: levels -1, 0, 0, 1, all diagonal entries 0
    s = vt.Sector()
    s.sz = [1.0]
    return vt.SpinHalfBasis(4, s), vt.SpinHalfSite(), [(1.0, [("Sp", 0), ("Sm", 1)]), (1.0, [("Sm", 0), ("Sp", 1)])]


def _hopping(L, ring):
    bonds = [(j, (j + 1) % L) for j in range(L if ring else L - 1)]
    return [(-1.0, [("Cdag", a), ("C", b)]) for a, b in bonds] + [(-1.0, [("Cdag", b), ("C", a)]) for a, b in bonds]


# Lowest levels in sectors that no start unit vector lies in, exact eigenvectors of higher levels among the
# unit vectors, degenerate levels; none of the models has a sector that would separate them.
SYMMETRIC_MODELS = {
    "fermions-open-L6": (lambda vt: (vt.FermionBasis(6, vt.Sector()), vt.FermionSite(), _hopping(6, False)), 1),
    "fermions-ring-L6": (lambda vt: (vt.FermionBasis(6, vt.Sector()), vt.FermionSite(), _hopping(6, True)), 1),
    "heisenberg-ring-L5": (lambda vt: (vt.SpinHalfBasis(5), vt.SpinHalfSite(), ref.heisenberg_terms(5, 1.0, 1.0, True)), 4),
    "heisenberg-ring-L6": (lambda vt: (vt.SpinHalfBasis(6), vt.SpinHalfSite(), ref.heisenberg_terms(6, 1.0, 1.0, True)), 4),
    "flip-one": (_flip, 1),
    "flip-two": (_flip, 2),
    "xxz-ring-L8-field": (lambda vt: (vt.SpinHalfBasis(8), vt.SpinHalfSite(),
                                      ref.heisenberg_terms(8, 1.0, 0.5, True) + [(0.3, [("Sx", 0)])]), 2),
}


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("name", list(SYMMETRIC_MODELS))
def test_lowest_levels_of_every_sector(vt, name, suffix):
    make, k = SYMMETRIC_MODELS[name]
    basis, site, terms = make(vt)
    H = hamiltonian_class(vt, "CPU", suffix)(basis, site, opsum(vt, terms))
    n = H.dimension()
    dense = np.column_stack([H.apply(np.eye(n, dtype=np.complex64 if suffix == "_FP32" else np.complex128)[j])
                             for j in range(n)])
    exact = np.linalg.eigvalsh(dense.astype(np.complex128))[:k]
    tol = 1e-8 if suffix == "_FP64" else 1e-4
    result = getattr(vt, "davidson_lowest_CPU" + suffix)(H, n_eig=k, tol=tol)
    np.testing.assert_allclose(result.eigenvalues, exact, atol=1e-9 if suffix == "_FP64" else 1e-3)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_nan_tolerance_is_refused(vt, tag, suffix):
    H = hamiltonian_class(vt, tag, suffix)(vt.SpinHalfBasis(6), vt.SpinHalfSite(), vt.models.Heisenberg1D(6))
    with pytest.raises(ValueError, match="^davidson_lowest: tol must not be NaN$"):
        getattr(vt, "davidson_lowest_" + tag + suffix)(H, n_eig=2, tol=float("nan"))


@pytest.mark.parametrize("tol", [1e-3, 1e-4])
def test_single_precision_eigenvalue_agrees_with_its_vector(vt, tol):
    # 16-site Heisenberg ring, Sz = 0: the exact ground energy is -7.1422963606 (E0/N = -0.44639352...).
    # The eigenvalue must be the Rayleigh quotient of the returned vector (taken here in double precision)
    # to float32 rounding on the scale of H, and so never below E0 by more than that rounding.
    e0 = -7.1422963606
    H32, H64 = heisenberg_ring(vt, 16, suffix="_FP32"), heisenberg_ring(vt, 16, suffix="_FP64")
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        r = vt.davidson_lowest_CPU_FP32(H32, 1, 20, tol)
    (value,), (vector,) = r.eigenvalues, r.eigenvectors
    v = np.asarray(vector, dtype=np.complex128)
    hv = H64.apply(v)
    rayleigh = np.vdot(v, hv).real / np.vdot(v, v).real
    assert abs(value - rayleigh) < 2e-5
    assert value > e0 - 1e-6
    # converged means the true residual within tol·σ_m, σ_m = 1 the ring's move scale (an exchange changes its two
    # neighbouring bonds by 1/2 each)
    assert np.linalg.norm(hv - rayleigh * v) / np.linalg.norm(v) < tol + 5e-6


@pytest.mark.parametrize("n_eig", [1, 2, 4, 6, 8])
def test_several_states_converge_at_the_subspace_rule(vt, n_eig):
    # max_subspace = max(20, 8·n_eig), the rule the README gives: converged without a warning, the levels those of
    # the dense Sz = 0 block of the 12-site ring (degenerate pairs included), each vector an eigenvector.
    s = vt.Sector()
    s.sz = [0.0]
    basis = vt.SpinHalfBasis(12, s)
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(12, 1.0, 1.0, True), ref.spin_half_op, 12, ref.words_of(basis))
    exact = np.linalg.eigvalsh(dense)
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(12, pbc=True))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        r = vt.davidson_lowest_CPU_FP64(H, n_eig, max(20, 8 * n_eig), 1e-8)
    np.testing.assert_allclose(r.eigenvalues, exact[:n_eig], atol=1e-10)
    for value, vector in zip(r.eigenvalues, r.eigenvectors):
        v = np.asarray(vector)
        # within tol·σ_m, σ_m = 1 the ring's move scale (an exchange changes its two neighbouring bonds by 1/2 each)
        assert np.linalg.norm(dense @ v - value * v) / np.linalg.norm(v) < 1.01e-8


def _four_spin_ring(vt, L, c, suffix):
    # Heisenberg ring, Sz = 0, plus c·Sz_0 Sz_1 Sz_2 Sz_3: for large c the low levels come in pairs split by about
    # J²/c (7e-4 at c = 1e4 on six sites), the pairs 0.16–0.84 apart.
    s = vt.Sector()
    s.sz = [0.0]
    basis = vt.SpinHalfBasis(L, s)
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True) + [(c, [("Sz", 0), ("Sz", 1), ("Sz", 2), ("Sz", 3)])]
    exact = np.linalg.eigvalsh(ref.cached_dense_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis)))
    return hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms)), exact


NEAR_DEGENERATE = (
    [(6, c, "_FP64", tol, 2) for c in (1e4, 65535, 65536) for tol in (1e-3, 1e-4, 1e-8)]
    + [(6, 1e6, "_FP64", tol, 2) for tol in (1e-4, 1e-8)]
    + [(6, c, "_FP32", 1e-4, 2) for c in (1e4, 65535, 65536)]
    + [(10, 1e4, "_FP64", 1e-5, 4), (10, 1e5, "_FP64", 1e-6, 4), (12, 3e4, "_FP64", 1e-5, 4)])


@pytest.mark.parametrize("L, c, suffix, tol, n_eig", NEAR_DEGENERATE)
def test_near_degenerate_partner_is_not_replaced_by_the_next_level(vt, L, c, suffix, tol, n_eig):
    # Each level returned is one of the n_eig lowest of the dense spectrum, the partner of a close pair included:
    # the next level lies 0.16 or more above the last wanted one, far outside these tolerances read on H's
    # scale (tol·σ, σ about c/16 … 3c/16 here: 1e-5 at c = 1e4 reads as 0.02).
    # At c = 65536 single precision cannot resolve the 1.1e-4 split to the tolerance read on H's scale
    # (tol·|E0|/16 ≈ 0.026 against float rounding of a few 1e-4 per product): the run may warn, but
    # whatever it returns must still be the lowest levels.
    may_warn = suffix == "_FP32" and c >= 65536
    H, exact = _four_spin_ring(vt, L, c, suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore" if may_warn else "error", RuntimeWarning)  # reported converged
        r = getattr(vt, "davidson_lowest_CPU" + suffix)(H, n_eig, max(20, 8 * n_eig), tol)
    assert exact[n_eig] - exact[n_eig - 1] > 0.16
    np.testing.assert_allclose(r.eigenvalues, exact[:n_eig], atol=0.05, rtol=0)


@pytest.mark.parametrize("n_eig", [1, 2, 3])
def test_single_precision_says_when_tol_cannot_tell_its_levels_apart(vt, n_eig):
    # c = 1e6 reads tol = 1e-4 as 12.5 (σ_m = 2·c/16, one spin flip across the four-spin term), the level pairs lie
    # 7e-6 and 0.84 apart: a run may stop with the next pair in the place of the partner. Whatever it returns is
    # the lowest levels or comes with a warning naming the next level it saw and a tol that tells them apart; that
    # tol then gives the lowest levels without a word, in single precision or, where that says it does not reach
    # the tol, in double.
    H, exact = _four_spin_ring(vt, 6, 1e6, "_FP32")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = vt.davidson_lowest_CPU_FP32(H, n_eig, 20, 1e-4)
    told = [str(w.message) for w in caught if "cannot tell these levels apart" in str(w.message)]
    if not np.allclose(r.eigenvalues, exact[:n_eig], atol=0.05, rtol=0):
        assert len(told) == 1, [str(w.message) for w in caught]
    if told:
        assert told[0].startswith("davidson_lowest_CPU_FP32: the levels returned may not be the lowest: ")
        tol = 0.9 * float(re.search(r"pass tol below ([0-9.e+-]+) \(their spacing / sigma_m\), to the _FP64 "
                                    r"function where single precision does not reach it$", told[0]).group(1))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = vt.davidson_lowest_CPU_FP32(H, n_eig, 20, tol)
        if caught:
            assert [str(w.message) for w in caught][0].startswith("davidson_lowest_CPU_FP32 did not converge")
            H64, _ = _four_spin_ring(vt, 6, 1e6, "_FP64")
            with warnings.catch_warnings():
                warnings.simplefilter("error", RuntimeWarning)
                r = vt.davidson_lowest_CPU_FP64(H64, n_eig, 20, tol)
        np.testing.assert_allclose(r.eigenvalues, exact[:n_eig], atol=0.05, rtol=0)


@pytest.mark.parametrize("n_eig", [1, 2])
@pytest.mark.parametrize("field", [1e3, -1e3, 1e5])
def test_single_precision_reaches_tol_under_a_uniform_diagonal_offset(vt, field, n_eig):
    # A field h·ΣSz on the Sz = 1 sector of the Heisenberg ring adds h to every diagonal element and changes no
    # move (σ_m = 1), while float products with H round by ε·|h| (6e-5 at h = 1e3): the run takes H − s, s the
    # centre of the diagonal's range, and reaches tol = 1e-4, its eigenvalues within 1e-8 of |E|.
    L = 12
    s = vt.Sector()
    s.sz = [1.0]
    basis = vt.SpinHalfBasis(L, s)
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True) + [(field, [("Sz", j)]) for j in range(L)]
    dense = ref.cached_dense_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis))
    exact = np.linalg.eigvalsh(dense)
    assert ref.move_scale(dense) == pytest.approx(1.0)
    H = vt.MatrixFreeHamiltonianCPU_FP32(basis, vt.SpinHalfSite(), opsum(vt, terms))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        r = vt.davidson_lowest_CPU_FP32(H, n_eig, 20, 1e-4)
    np.testing.assert_allclose(r.eigenvalues, exact[:n_eig], rtol=1e-8)
    for value, vector in zip(r.eigenvalues, r.eigenvectors):
        v = np.asarray(vector, dtype=np.complex128)
        assert value >= exact[0] - 1e-14 * abs(exact[0])
        assert np.linalg.norm(dense @ v - value * v) / np.linalg.norm(v) <= 1e-4 * 1.01


def _zero_hamiltonian(vt, n_sites, sz, suffix):
    s = vt.Sector()
    s.sz = [sz]
    return hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(n_sites, s), vt.SpinHalfSite(), vt.OpSum())


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("n_sites, sz, n_eig", [(1, 0.5, 1), (2, 0.0, 1), (2, 0.0, 2), (3, 0.5, 2), (2, 1.0, 1)])
def test_zero_hamiltonian_gives_zero_levels_and_orthonormal_vectors(vt, suffix, n_sites, sz, n_eig):
    # H = 0 on spaces of 1 to 3 states, the start block filling the whole space: every level is 0 and the vectors
    # are an orthonormal set, with no warning.
    H = _zero_hamiltonian(vt, n_sites, sz, suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        r = getattr(vt, "davidson_lowest_CPU" + suffix)(H, n_eig)
    k = min(n_eig, H.dimension())
    assert r.eigenvalues == [0.0] * k
    X = np.array(r.eigenvectors, dtype=np.complex128).reshape(k, H.dimension())
    assert np.all(np.isfinite(X))
    np.testing.assert_allclose(X.conj() @ X.T, np.eye(k), atol=1e-6)


# A child under a 3 GiB address-space limit, as a user's session with little memory meets it: requests whose
# subspace cannot be held are refused before any work, in well under a second, with what did not fit, and the
# process goes on to solve what fits.
MEMORY_REFUSALS = textwrap.dedent("""
    import resource, time
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    import _vantrel_cpp as vt
    s = vt.Sector(); s.sz = [0.0]
    ring = lambda L, cls: cls(vt.SpinHalfBasis(L, s), vt.SpinHalfSite(), vt.models.Heisenberg1D(L, 1.0, 1.0, True))
    H = ring(24, vt.MatrixFreeHamiltonianCPU_FP64)
    H32 = ring(20, vt.MatrixFreeHamiltonianCPU_FP32)
    for solve, args in [(vt.davidson_lowest_CPU_FP64, (H, 10**6)), (vt.davidson_lowest_CPU_FP64, (H, 8, 200, 0.0)),
                        (vt.davidson_lowest_CPU_FP32, (H32, 4, 5000))]:
        start = time.monotonic()
        try:
            solve(*args)
            print("solved")
        except MemoryError as e:
            print(round(time.monotonic() - start, 3), e)
    print(vt.davidson_lowest_CPU_FP32(ring(12, vt.MatrixFreeHamiltonianCPU_FP32), 1, 20, 1e-4).eigenvalues[0])
""")


def test_subspace_that_cannot_be_held_is_refused_at_once():
    result = subprocess.run([sys.executable, "-c", MEMORY_REFUSALS], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 4, result.stdout
    # L = 24: D = 2704156 states of 16 bytes; n_eig = 10**6 needs a subspace of 2·(10**6 + 1) vectors and V, H·V
    dims = [(2704156, 16), (2704156, 16), (184756, 8)]
    subspace = [2 * (10**6 + 1) + 1, 201, 5001]
    road = ["a smaller n_eig", "a smaller max_subspace", "a smaller max_subspace"]
    calls = ["davidson_lowest_CPU_FP64", "davidson_lowest_CPU_FP64", "davidson_lowest_CPU_FP32"]
    for line, (D, nbytes), M, cheaper, name in zip(lines, dims, subspace, road, calls):
        seconds, message = line.split(" ", 1)
        assert float(seconds) < 1.0, line
        assert message.startswith(name + ": not enough memory: "), line
        total = int(message.split(": ")[2].split(" bytes")[0])
        assert total > 3 << 30 and total >= 2 * M * D * nbytes, line  # at least V and H·V
        assert f"search space V and its image H·V ({2 * M} × {D} × {nbytes} bytes)" in message, line
        assert message.endswith(f"; {cheaper} holds fewer vectors: the subspace holds "
                                f"max(max_subspace, 2·(n_eig + 1)) + 1 = {M} of them"), line
    assert abs(float(lines[3]) - (-5.387390917)) < 1e-4  # 12-site ring, Sz = 0, after the refusals


@pytest.mark.parametrize("h", [1e3, 1e4])
def test_float_warning_names_a_remedy_that_helps_beside_an_unconnected_field(vt, h):
    # A spin in a field h beside a 10-site ring: no move connects its two levels, so the diagonal spreads h/2 about
    # its centre and float rounds the products by about 2^-24·h/2, which no max_subspace removes (at h = 1e3, 20
    # vectors converged where 60 did not). The warning, where one comes, names the FP64 function, which reaches tol.
    from hamiltonian_support import sector
    L = 10
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True) + [(h, [("Sz", L)])]
    basis = vt.SpinHalfBasis(L + 1, sector(vt, sz=[0.5]))
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(terms, ref.spin_half_op, L + 1, ref.words_of(basis)))[0]
    for max_subspace in (20, 60):
        H32 = vt.MatrixFreeHamiltonianCPU_FP32(basis, vt.SpinHalfSite(), opsum(vt, terms))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", RuntimeWarning)
            vt.davidson_lowest_CPU_FP32(H32, 1, max_subspace, 1e-4)
        for w in caught:
            assert "max_subspace above" not in str(w.message) and "raise max_subspace" not in str(w.message)
            assert "davidson_lowest_CPU_FP64 reaches tol" in str(w.message)
    H64 = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), opsum(vt, terms))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        result = vt.davidson_lowest_CPU_FP64(H64, 1, 20, 1e-4)
    assert result.eigenvalues[0] == pytest.approx(exact, abs=1e-9 * abs(exact))


@pytest.mark.parametrize("suffix, tol", [("_FP64", 1e-8), ("_FP32", 1e-4)])
@pytest.mark.parametrize("n_eig", [1, 2, 3])
def test_max_subspace_below_the_restart_block_acts_as_twice_the_carried_pairs(vt, suffix, tol, n_eig):
    # A max_subspace below 2·(n_eig + 1), zero and negative included, acts as 2·(n_eig + 1) itself: the same bits.
    H = heisenberg_ring(vt, 10, suffix=suffix)
    def bits(max_subspace):
        result = getattr(vt, "davidson_lowest_CPU" + suffix)(H, n_eig, max_subspace, tol)
        return result.eigenvalues, [np.asarray(v).tobytes() for v in result.eigenvectors]
    reference = bits(2 * (n_eig + 1))
    for max_subspace in (-3, 0, 2 * n_eig, 2 * n_eig + 1):
        assert bits(max_subspace) == reference, max_subspace


@pytest.mark.parametrize("n_eig, tol", [(1, 1e-8), (1, 1e-10), (2, 1e-8)])
def test_an_exactly_degenerate_ground_level_is_no_skipped_level(vt, n_eig, tol):
    # Spinless fermions on a 12-site ring at half filling, t = 1e-6, V = 1: two charge-density-wave states, split
    # only by rounding, then the next level near +1. The guard finds the partner: nothing was skipped, no warning.
    from hamiltonian_support import sector
    L, t, V = 12, 1e-6, 1.0
    terms = []
    for i in range(L):
        j = (i + 1) % L
        terms += [(-t, [("C", j), ("Cdag", i)]), (-t, [("C", i), ("Cdag", j)]), (V, [("N", i), ("N", j)])]
    basis = vt.FermionBasis(L, sector(vt, n=[L // 2]))
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(terms, ref.fermion_op, L, ref.words_of(basis)))
    assert exact[1] - exact[0] < 1e-13 and exact[2] - exact[1] > 0.5
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.FermionSite(), opsum(vt, terms))
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        result = vt.davidson_lowest_CPU_FP64(H, n_eig, 20, tol)
    assert np.abs(np.array(result.eigenvalues) - exact[:n_eig]).max() < 1e-13
