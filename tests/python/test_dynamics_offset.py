"""Single-precision dynamics of an H whose diagonal carries a large offset: the Heisenberg ring of 10 sites
(J = 1, periodic) on its Sz = 1 sector plus a field h·Σ_i Sz_i, which adds h·Sz = h to every diagonal element
and nothing to what a move does. A float product of H itself rounds by ε·h; the dynamics must not lose that.
References: the dense matrix built by hand (numpy eigh) and the double-precision run."""
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import DTYPE, hamiltonian_class, opsum, sector

L = 10
ETA = 0.05
OMEGAS = np.linspace(2.0, 2.8, 41)  # about the strongest peak of Sz_π|GS⟩, at ω = 2.40
TIMES = [1.25, 2.5, 5.0]            # exact in float: the phase e^{−iE t} of E ≈ 1e5 reads every bit of t

_references = {}


def ring_in_field(vt, h, suffix):
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True) + [(h, [("Sz", j)]) for j in range(L)]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[1.0]))
    return hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms)), terms, basis


def reference(vt, h):
    """Eigenvalues E, eigenvectors V of the dense matrix, E0 and φ0 = Sz_π|GS⟩, Sz_π = Σ_j (−1)^j Sz_j."""
    if h not in _references:
        _, terms, basis = ring_in_field(vt, h, "_FP64")
        words = ref.words_of(basis)
        E, V = np.linalg.eigh(ref.dense_hamiltonian(terms, ref.spin_half_op, L, words))
        sz_pi = ref.dense_hamiltonian([((-1.0) ** j, [("Sz", j)]) for j in range(L)], ref.spin_half_op, L, words)
        _references[h] = E, V, E[0], sz_pi @ V[:, 0]
    return _references[h]


def lehmann(E, V, phi, E0, omegas):
    """A(ω) = Σ_n |⟨n|φ⟩|² (η/π)/((ω + E0 − E_n)² + η²)."""
    weights = np.abs(V.conj().T @ phi) ** 2
    return (weights * ETA / np.pi / ((np.asarray(omegas)[:, None] + E0 - E) ** 2 + ETA ** 2)).sum(axis=1)


def half_ulp(x):
    """The largest rounding of a float near |x|."""
    return float(np.spacing(np.float32(abs(x)))) / 2


@pytest.mark.parametrize("h", [0.0, 1e4, 1e5])
@pytest.mark.parametrize("suffix, tol", [("_FP32", 1e-5), ("_FP64", 1e-8)])
def test_time_evolution_equals_the_exact_evolution(vt, h, suffix, tol):
    # S(t) = Σ_n |⟨n|ψ0⟩|² e^{−iE_n t} and ⟨ψ(t)|Sz_0|ψ(t)⟩ from the dense eigensystem; 60 steps resolve t = 5
    E, V, _, phi = reference(vt, h)
    psi0 = phi / np.linalg.norm(phi)
    H, _, basis = ring_in_field(vt, h, suffix)
    sz0 = hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, [(1.0, [("Sz", 0)])]))
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the space resolves the grid: no warning may blame n_steps
        result = getattr(vt, "time_evolve_CPU" + suffix)(H, psi0.astype(DTYPE[suffix]), TIMES, [sz0], 60)
    dense_sz0 = ref.dense_hamiltonian([(1.0, [("Sz", 0)])], ref.spin_half_op, L, ref.words_of(basis))
    overlaps = V.conj().T @ psi0
    for i, t in enumerate(TIMES):
        psi_t = V @ (np.exp(-1j * E * t) * overlaps)
        assert abs(result.survival_probabilities[i] - np.vdot(psi0, psi_t)) <= tol
        assert abs(result.observable_expectations[0][i] - np.vdot(psi_t, dense_sz0 @ psi_t)) <= tol


@pytest.mark.parametrize("h", [0.0, 1e4, 1e5])
def test_float_coefficients_lose_nothing_but_their_own_rounding(vt, h):
    # From a random start (a Krylov space far from invariant) the first 12 steps of the float recurrence follow
    # the double one: β is the frame's, kept to some ten ε of the frame's scale (moves and diagonal spread, 1.5)
    # per step; α besides carries the rounding of a float near |α|.
    rng = np.random.default_rng(7)
    phi = rng.normal(size=len(reference(vt, h)[0])) + 1j * rng.normal(size=len(reference(vt, h)[0]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the offset's warning has a test of its own
        (a32, b32, n32), (a64, b64, n64) = (getattr(vt, "continued_fraction_coeffs_CPU" + suffix)(
            ring_in_field(vt, h, suffix)[0], phi.astype(DTYPE[suffix]), 12) for suffix in ("_FP32", "_FP64"))
    frame_rounding = 2e-6
    assert np.abs(b32 - b64).max() <= frame_rounding
    assert all(abs(a - b) <= half_ulp(b) + frame_rounding for a, b in zip(a32, a64))
    assert n32 == pytest.approx(n64, rel=1e-6)


@pytest.mark.parametrize("h, rounded", [(0.0, False), (30.0, False), (1e3, True), (1e4, True), (1e5, True)])
def test_continued_fraction_or_the_warning_of_its_rounded_alphas(vt, h, rounded):
    E, V, E0, phi = reference(vt, h)
    exact = lehmann(E, V, phi, E0, OMEGAS)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # double keeps its α's: nothing to warn of at any h
        a64, b64, n64 = vt.continued_fraction_coeffs_CPU_FP64(ring_in_field(vt, h, "_FP64")[0], phi, 200)
    A64 = [vt.evaluate_spectral_function_FP64(a64, b64, n64, w, E0, ETA) for w in OMEGAS]
    assert np.abs(A64 - exact).max() <= 1e-8
    H32 = ring_in_field(vt, h, "_FP32")[0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        a32, b32, n32 = vt.continued_fraction_coeffs_CPU_FP32(H32, phi.astype(np.complex64), 200)
    messages = [str(w.message) for w in caught]
    if rounded:
        assert len(messages) == 1 and issubclass(caught[0].category, RuntimeWarning)
        assert messages[0].startswith("continued_fraction_coeffs_CPU_FP32: H carries an offset of ")
        # the offset h + (the centre of the ring's diagonal range, |·| ≤ 2.5) lies in h's binade
        assert f"rounded by up to {half_ulp(h):.2g}" in messages[0]
        assert messages[0].endswith("continued_fraction_coeffs_CPU_FP64 keeps them to double")
        return
    assert messages == []
    # A(ω) moved by the float rounding of the α's and of ω + E0, each up to half an ulp of |E0|, a few times
    # over the fraction: at most the steepest slope of A times that
    slope = np.abs(np.gradient(exact, OMEGAS)).max()
    A32 = [vt.evaluate_spectral_function_FP32(a32, b32, n32, w, E0, ETA) for w in OMEGAS]
    assert np.abs(A32 - exact).max() <= 1e-5 + slope * 4 * half_ulp(E0)


@pytest.mark.parametrize("h", [0.0, 1e4, 1e5])
@pytest.mark.parametrize("omega", [2.2, 2.4])
def test_correction_vector_equals_the_lehmann_sum(vt, h, omega):
    E, V, E0, phi = reference(vt, h)
    exact = lehmann(E, V, phi, E0, [omega])[0]
    for suffix, tol, check in (("_FP32", 1e-5, 1e-5), ("_FP64", 1e-10, 1e-9)):
        H = ring_in_field(vt, h, suffix)[0]
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # converged: no warning
            _, spectral, _, converged = getattr(vt, "correction_vector_spectral_CPU" + suffix)(
                H, phi.astype(DTYPE[suffix]), E0, omega, ETA, 2000, tol)
        assert converged and spectral == pytest.approx(exact, rel=check)
