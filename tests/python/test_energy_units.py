"""Every solver at couplings across the whole range each precision accepts,
against dense references built at J = 1 (eigvalsh, eigh, expm, a dense solve),
and the couplings it refuses."""
import warnings

import numpy as np
import pytest
from scipy.linalg import expm

import dense_reference as ref
from hamiltonian_support import hamiltonian_class, heisenberg_ring, opsum, sector

L = 8
# couplings at both ends of each precision's range and between
UNITS = {"_FP32": [1e-30, 1.602e-22, 1e-19, 1e20, 1e30], "_FP64": [1e-290, 1e-200, 1.602e-22, 1e154, 1e290]}
# agreement with the J = 1 references: the precision's rounding on a 70-state ring
TOL = {"_FP32": 2e-4, "_FP64": 1e-8}
CASES = [(suffix, J) for suffix, units in UNITS.items() for J in units]


@pytest.fixture(scope="module")
def unit_ring():
    """Dense Heisenberg ring at J = Jz = 1 (periodic, Sz = 0: 70 states), its eigensystem and the Néel state."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    words = list(ref.words_of(basis))
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(L, 1.0, 1.0, True), ref.spin_half_op, L, words)
    neel = np.zeros(len(words), complex)
    neel[words.index(int("01" * (L // 2), 2))] = 1
    E, V = np.linalg.eigh(dense)
    return dense, E, V, neel


def scale_of(dense):
    """H's move scale σ of the README's tolerance rule."""
    return ref.move_scale(dense)


def solver(vt, name, suffix, tag="CPU"):
    return getattr(vt, name + "_" + tag + suffix)


@pytest.mark.parametrize("suffix, J", CASES)
def test_eigenpairs_in_any_unit(vt, unit_ring, suffix, J):
    dense, E, _, _ = unit_ring
    H = heisenberg_ring(vt, L, J, suffix=suffix)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # converged, no warning
        for name in ("lanczos_ground_state", "lanczos_two_pass"):
            E0, psi = solver(vt, name, suffix)(H)
            assert E0 / J == pytest.approx(E[0], abs=10 * TOL[suffix])
            psi = psi.astype(complex) / np.linalg.norm(psi)
            assert np.linalg.norm(dense @ psi - E[0] * psi) < (3e-3 if suffix == "_FP32" else 1e-6)
        tol = 1e-4 if suffix == "_FP32" else 1e-8
        r = solver(vt, "davidson_lowest", suffix)(H, 3, 20, tol)
    assert np.allclose(np.array(r.eigenvalues) / J, E[:3], atol=10 * TOL[suffix])
    # the README's bound tol·σ, in units of J the same in every unit, or the precision's floor
    bound = max(3e-3 if suffix == "_FP32" else 1e-6, tol * scale_of(dense))
    for value, vector in zip(r.eigenvalues, r.eigenvectors):
        x = np.array(vector, complex)
        assert np.linalg.norm(dense @ x - (value / J) * x) < bound * np.linalg.norm(x)


@pytest.mark.parametrize("suffix, J", CASES)
def test_thermodynamics_in_any_unit(vt, unit_ring, suffix, J):
    _, E, _, _ = unit_ring
    w = np.exp(-(E - E[0]))  # βJ = 1
    exact_u = (E * w).sum() / w.sum()
    r = solver(vt, "ftlm", suffix)(heisenberg_ring(vt, L, J, suffix=suffix), 1.0 / J, 20, 60)
    at_one = solver(vt, "ftlm", suffix)(heisenberg_ring(vt, L, 1.0, suffix=suffix), 1.0, 20, 60)
    assert r.internal_energy / J == pytest.approx(exact_u, abs=0.2)  # sampling error of 20 vectors
    for field in ("internal_energy", "free_energy"):  # the same samples in another unit
        assert getattr(r, field) / J == pytest.approx(getattr(at_one, field), rel=TOL[suffix], abs=TOL[suffix])
    for field in ("partition_function", "specific_heat", "entropy"):
        assert getattr(r, field) == pytest.approx(getattr(at_one, field), rel=10 * TOL[suffix])


@pytest.mark.parametrize("suffix, J", CASES)
def test_dynamics_in_any_unit(vt, unit_ring, suffix, J):
    dense, E, V, neel = unit_ring
    H = heisenberg_ring(vt, L, J, suffix=suffix)
    phi = neel.astype(np.complex64 if suffix == "_FP32" else complex)
    tol = TOL[suffix]
    # continued fraction over the whole space: the Lehmann sum at ω = J, η = 0.1 J
    weights = np.abs(V.conj().T @ neel) ** 2
    omega, eta = 1.0, 0.1
    exact_A = (weights * (eta / np.pi) / ((omega + E[0] - E) ** 2 + eta ** 2)).sum()
    a, b, n = solver(vt, "continued_fraction_coeffs", suffix)(H, phi, 70)
    A = getattr(vt, "evaluate_spectral_function" + suffix)(a, b, n, omega * J, E[0] * J, eta * J)
    assert A * J == pytest.approx(exact_A, rel=50 * tol)
    if J >= 1e20:  # a ‖φ0‖ whose square is not a finite number of the precision, A(ω) ∝ ‖φ0‖²/J still is
        big = 1e20 if suffix == "_FP32" else 1e160
        A_big = getattr(vt, "evaluate_spectral_function" + suffix)(a, b, big, omega * J, E[0] * J, eta * J)
        assert (A_big / big) * J / big == pytest.approx(exact_A, rel=50 * tol)
    # survival amplitude at t = 2/J against expm
    t = 2.0
    exact_S = neel.conj() @ expm(-1j * t * dense) @ neel
    r = solver(vt, "time_evolve", suffix)(H, phi, [t / J], [], 70)
    assert abs(r.survival_probabilities[0] - exact_S) < 50 * tol
    # ⟨Sz0(0) Sz0⟩ = 1/4 in every state
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    Sz0 = hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, [(1.0, [("Sz", 0)])]))
    c = solver(vt, "ftlm_dynamics", suffix)(H, 1.0 / J, Sz0, Sz0, [0.0], 5, 30, 42)
    assert c.correlations[0] == pytest.approx(0.25, abs=20 * tol)
    # correction vector: ((H − E0 − ω)² + η²)x = ηχ, A = Re⟨χ|x⟩/π
    M = (dense - (E[0] + omega) * np.eye(len(E))) @ (dense - (E[0] + omega) * np.eye(len(E))) + eta ** 2 * np.eye(len(E))
    x = np.linalg.solve(M, eta * neel)
    cv = solver(vt, "correction_vector_spectral", suffix)(H, phi, E[0] * J, omega * J, eta * J, 500, 10 * tol)
    assert cv[3]
    assert cv[1] * J == pytest.approx((neel.conj() @ x).real / np.pi, rel=50 * tol)
    assert np.allclose(np.asarray(cv[0]) * J, x, atol=100 * tol * np.abs(x).max())


@pytest.mark.parametrize("suffix, J", [("_FP32", 1.0), ("_FP32", 1e20), ("_FP64", 1.0), ("_FP64", 1e-200)])
def test_times_that_are_not_numbers_are_refused_in_any_unit(vt, unit_ring, suffix, J):
    # an infinite or NaN time is refused whatever the unit (the rescaling of t must not make it finite first)
    _, _, _, neel = unit_ring
    phi = neel.astype(np.complex64 if suffix == "_FP32" else complex)
    H = heisenberg_ring(vt, L, J, suffix=suffix)
    for t, message in ((np.inf, "time t is infinite"), (np.nan, "time t is not a number")):
        with pytest.raises(ValueError, match=f"^{message}$"):
            solver(vt, "time_evolve", suffix)(H, phi, [t, 1.0 / J], [], 20)
    assert np.isfinite(solver(vt, "time_evolve", suffix)(H, phi, [1.0 / J], [], 20).survival_probabilities[0])


@pytest.mark.parametrize("tag", ["Serial", "CPU"])
def test_apply_in_any_unit(vt, unit_ring, tag):
    dense, _, _, neel = unit_ring
    x = np.random.default_rng(5).standard_normal(len(neel)) + 1j * np.random.default_rng(6).standard_normal(len(neel))
    for suffix, units in UNITS.items():
        dtype = np.complex64 if suffix == "_FP32" else complex
        for J in units:
            H = heisenberg_ring(vt, L, J, tag, suffix)
            assert np.allclose(H.apply(x.astype(dtype)) / J, dense @ x.astype(dtype), rtol=10 * TOL[suffix], atol=10 * TOL[suffix])
            assert np.allclose(H.diagonal() / J, np.diag(dense), rtol=TOL[suffix], atol=TOL[suffix])


@pytest.mark.parametrize("suffix, coeff, fits", [
    ("_FP32", 2.0 ** -110, True), ("_FP32", 2.0 ** 110, True), ("_FP32", 1e-34, False), ("_FP32", 1e34, False),
    ("_FP32", 1e300, False), ("_FP32", complex(1.0, 1e-40), True), ("_FP32", 0.0, True),
    # the larger of |Re| and |Im| meets the limits; the smaller part may lie below them
    ("_FP32", complex(2.0 ** -111, 1.0), True), ("_FP32", complex(2.0 ** -111, 2.0 ** -111), False),
    ("_FP64", complex(1.0, 2.0 ** -1040), True), ("_FP64", complex(2.0 ** -1001, -(2.0 ** -1001)), False),
    ("_FP64", 2.0 ** -1000, True), ("_FP64", 2.0 ** 1000, True), ("_FP64", 1e-305, False), ("_FP64", 1e305, False),
    ("_FP32", float("nan"), False), ("_FP64", float("inf"), False), ("_FP64", complex(1.0, float("-inf")), False),
])
def test_couplings_outside_the_range_are_refused(vt, suffix, coeff, fits):
    basis = vt.SpinHalfBasis(4, vt.Sector())
    terms = [(1.0, [("Sz", 0), ("Sz", 1)]), (coeff, [("Sp", 2), ("Sm", 3)]), (np.conj(coeff), [("Sm", 2), ("Sp", 3)])]
    build = lambda: hamiltonian_class(vt, "Serial", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms))
    if fits:
        build()
        return
    with pytest.raises(ValueError, match=r'coefficient of term 1 \(.*"Sp", 2, "Sm", 3\)'):
        build()


@pytest.fixture(scope="module")
def ring_of_ten():
    """The Sz = 0 basis of 10 spins, the dense Heisenberg ring at J = 1 on it and its lowest eigenvalue."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(10, sector(vt, sz=[0.0]))
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(10, 1.0, 1.0, True), ref.spin_half_op, 10, ref.words_of(basis))
    return basis, dense, np.linalg.eigvalsh(dense)[0]


# terms that act on no basis state: S+S+ on one spin-1/2 site is zero; a pair of equal terms of opposite sign
DEAD_TERMS = {"S+S+ on one site": lambda c: [(c, [("Sp", 0), ("Sp", 0)])],
              "a pair that cancels": lambda c: [(c, [("Sz", 3), ("Sz", 4)]), (-c, [("Sz", 3), ("Sz", 4)])]}


@pytest.mark.parametrize("dead", sorted(DEAD_TERMS))
@pytest.mark.parametrize("tag", ["Serial", "CPU"])
@pytest.mark.parametrize("suffix, J, c", [("_FP32", 1e-20, 2.0 ** 100), ("_FP32", 2.0 ** -40, 2.0 ** 100),
                                          ("_FP64", 1e-200, 2.0 ** 900), ("_FP32", 1.0, 1e300),
                                          ("_FP64", 1.0, 1e305)])
def test_a_term_that_acts_on_no_state_sets_no_unit_and_meets_no_limit(vt, ring_of_ten, tag, suffix, J, c, dead):
    basis, dense, E0_exact = ring_of_ten
    ring = ref.heisenberg_terms(10, J, J, True)
    cls = hamiltonian_class(vt, tag, suffix)
    H = cls(basis, vt.SpinHalfSite(), opsum(vt, ring + DEAD_TERMS[dead](c)))
    E0, _ = solver(vt, "lanczos_ground_state", suffix, tag)(H)
    assert E0 / J == pytest.approx(E0_exact, abs=10 * TOL[suffix])
    dtype = np.complex64 if suffix == "_FP32" else complex
    x = (np.random.default_rng(7).standard_normal(len(dense)) + 1j).astype(dtype)
    assert np.allclose(H.apply(x) / J, dense @ x, rtol=10 * TOL[suffix], atol=10 * TOL[suffix])
    assert np.allclose(H.diagonal() / J, np.diag(dense), rtol=TOL[suffix], atol=TOL[suffix])
    # such a term leaves nothing behind: H is the ring's to the bit
    assert np.array_equal(H.apply(x), cls(basis, vt.SpinHalfSite(), opsum(vt, ring)).apply(x))


def test_a_term_that_acts_on_no_state_still_needs_a_finite_coefficient(vt):
    basis = vt.SpinHalfBasis(4, sector(vt, sz=[0.0]))
    for suffix in ("_FP32", "_FP64"):
        with pytest.raises(ValueError, match=r'coefficient of term 1 \(nan, "Sp", 0, "Sp", 0\) is not a finite'):
            hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(
                vt, [(1.0, [("Sz", 0), ("Sz", 1)]), (float("nan"), [("Sp", 0), ("Sp", 0)])]))


# Bases without states: no term acts on one, so no coefficient meets a limit.
EMPTY_BASES = {
    "spin 1/2": (lambda vt: (vt.SpinHalfBasis(4, sector(vt, sz=[10.0])), vt.SpinHalfSite()), [("Sz", 0)]),
    "fermions": (lambda vt: (vt.FermionBasis(2, sector(vt, n=[5])), vt.FermionSite()), [("C", 0), ("Cdag", 1)]),
    "Hubbard": (lambda vt: (vt.HubbardBasis(2, sector(vt, nup=[3])), vt.HubbardSite()), [("Nupdn", 0)]),
    "t-J": (lambda vt: (vt.TJBasis(2, sector(vt, nup=[2], ndn=[1])), vt.TJSite()), [("Nup", 1)]),
    "spin S": (lambda vt: (vt.SpinSBasis(3, 0.5, sector(vt, sz=[0.0])), vt.SpinSSite(0.5)), [("Sp", 0)]),
}


@pytest.mark.parametrize("name", sorted(EMPTY_BASES))
@pytest.mark.parametrize("tag", ["Serial", "CPU"])
@pytest.mark.parametrize("suffix, c", [("_FP32", 2.0 ** 200), ("_FP32", 2.0 ** -200), ("_FP64", 1e305),
                                       ("_FP64", complex(0, 1e-305))])
def test_on_an_empty_basis_no_term_meets_a_limit(vt, name, tag, suffix, c):
    make, factors = EMPTY_BASES[name]
    basis, site = make(vt)
    assert basis.size() == 0
    cls = hamiltonian_class(vt, tag, suffix)
    H = cls(basis, site, opsum(vt, [(1.0, factors), (c, factors)]))
    assert H.dimension() == 0 and H.diagonal().size == 0
    assert H.apply(np.zeros(0, np.complex64 if suffix == "_FP32" else complex)).size == 0
    with pytest.warns(RuntimeWarning, match="H has dimension 0"):
        E0, x = solver(vt, "lanczos_ground_state", suffix, tag)(H)
    assert E0 == 0.0 and x.size == 0
    # only a coefficient that is not a number is refused there too
    with pytest.raises(ValueError, match=r"coefficient of term 1 .* is not a finite number"):
        cls(basis, site, opsum(vt, [(1.0, factors), (float("nan"), factors)]))


@pytest.mark.parametrize("suffix, c", [("_FP32", 2.0 ** 200), ("_FP64", 1e305)])
def test_on_one_state_only_the_terms_that_act_meet_the_limits(vt, suffix, c):
    basis = vt.SpinHalfBasis(4, sector(vt, sz=[2.0]))  # only 1111: Sp annihilates it, Sz does not
    cls = hamiltonian_class(vt, "CPU", suffix)
    H = cls(basis, vt.SpinHalfSite(), opsum(vt, [(c, [("Sp", 0)]), (1.0, [("Sz", 1)])]))
    assert H.dimension() == 1 and H.diagonal()[0] == 0.5
    with pytest.raises(ValueError, match=r'coefficient of term 0 \(.*"Sz", 0\) is outside the couplings'):
        cls(basis, vt.SpinHalfSite(), opsum(vt, [(c, [("Sz", 0)]), (1.0, [("Sz", 1)])]))
