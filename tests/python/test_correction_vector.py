"""correction_vector_spectral_* against the dense solution of
((H − E0 − ω)² + η²)x = ηχ and against the continued fraction."""
import contextlib
import warnings

import numpy as np
import pytest

import dynamics_reference as dref
from test_hamiltonian import DTYPE, VARIANTS, hamiltonian_class, opsum, sector

TOL = {"_FP32": 1e-5, "_FP64": 1e-10}     # CG tolerance asked for
CHECK = {"_FP32": 2e-3, "_FP64": 1e-8}    # agreement with the dense answer


def ring_and_chi(vt, tag, suffix):
    H, dense, basis, site = dref.ring(vt, tag, suffix)
    E0, gs = dref.ground_state(dense)
    _, sz_q = dref.operator(vt, tag, suffix, basis, site, dref.sz_q_terms(np.pi))
    return H, dense, E0, sz_q @ gs


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("omega, eta", [(0.5, 0.1), (1.7, 0.05), (3.0, 0.4)])
def test_equals_dense_solution_and_continued_fraction(vt, tag, suffix, omega, eta):
    H, dense, E0, chi = ring_and_chi(vt, tag, suffix)
    solve = getattr(vt, "correction_vector_spectral_" + tag + suffix)
    x, spectral, iterations, converged = solve(H, dref.as_input(chi, suffix), E0, omega, eta, 2000, TOL[suffix])
    assert x.dtype == DTYPE[suffix] and x.shape == (H.dimension(),)
    assert type(spectral) is float and type(iterations) is int and converged is True and 0 < iterations < 2000
    exact = dref.correction_vector(dense, chi, E0, omega, eta)
    assert np.linalg.norm(x - exact) <= CHECK[suffix] * np.linalg.norm(exact)
    # x = −Im[(ω + E0 + iη − H)⁻¹] χ, the anti-Hermitian part of the resolvent
    resolvent = np.linalg.inv((omega + E0 + 1j * eta) * np.eye(len(dense)) - dense)
    assert np.allclose(-(resolvent - resolvent.conj().T) / 2j @ chi, exact)
    lehmann = dref.lehmann_spectrum(dense, chi, omega, E0, eta)[0]
    assert spectral == pytest.approx(lehmann, rel=CHECK[suffix])
    alphas, betas, norm = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, dref.as_input(chi, suffix), 200)
    cf = getattr(vt, "evaluate_spectral_function" + suffix)(alphas, betas, norm, omega, E0, eta)
    assert spectral == pytest.approx(cf, rel=CHECK[suffix])


EPS_SQUARED = {"_FP32": 2.0 ** -46, "_FP64": 2.0 ** -104}  # the breakdown bound on ⟨p|Mp⟩


def ring_and_random_chi(vt, tag, suffix):
    """A χ with weight on most eigenstates, so that conjugate gradients takes many updates."""
    H, dense, E0, _ = ring_and_chi(vt, tag, suffix)
    return H, dense, E0, 0.4 * dref.random_state(len(dense))


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("max_iter", [1, 3, 10])
def test_tol_zero_makes_exactly_max_iter_dense_cg_updates(vt, tag, suffix, max_iter):
    H, dense, E0, chi = ring_and_random_chi(vt, tag, suffix)
    with pytest.warns(RuntimeWarning, match="did not converge"):
        x, spectral, iterations, converged = getattr(vt, "correction_vector_spectral_" + tag + suffix)(
            H, dref.as_input(chi, suffix), E0, 1.2, 0.15, max_iter, 0.0)
    ref_x, updates, _, _ = dref.conjugate_gradients(dense, chi, E0 + 1.2, 0.15, max_iter, 0.0, EPS_SQUARED[suffix])
    assert (iterations, converged) == (updates, False) == (max_iter, False)
    assert np.linalg.norm(x - ref_x) <= CHECK[suffix] * np.linalg.norm(ref_x)
    assert spectral == pytest.approx(np.vdot(chi, ref_x).real / np.pi, rel=CHECK[suffix])


@pytest.mark.parametrize("tag", ["Serial", "CPU"])
@pytest.mark.parametrize("omega, eta, tol", [(0.5, 0.3, 8e-3), (3.0, 0.4, 1e-5), (1.2, 0.15, 5e-8)])
def test_stops_after_the_update_that_meets_tol(vt, tag, omega, eta, tol):
    H, dense, E0, chi = ring_and_random_chi(vt, tag, "_FP64")
    _, updates, converged, residuals = dref.conjugate_gradients(dense, chi, E0 + omega, eta, 500, tol,
                                                                 EPS_SQUARED["_FP64"])
    # the reference's last two residuals lie well apart from tol, so rounding cannot move the stop
    assert converged and updates > 10 and residuals[-1] < tol / 1.2 and residuals[-2] > tol * 1.2
    solve = getattr(vt, "correction_vector_spectral_" + tag + "_FP64")
    assert solve(H, chi, E0, omega, eta, 500, tol)[2:] == (updates, True)
    with pytest.warns(RuntimeWarning, match="did not converge"):
        assert solve(H, chi, E0, omega, eta, updates - 1, tol)[2:] == (updates - 1, False)  # one short: the cap ends it

@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_back_ends_agree_and_only_e0_plus_omega_matters(vt, suffix):
    results = []
    for tag in ("Serial", "CPU"):
        H, dense, E0, chi = ring_and_chi(vt, tag, suffix)
        solve = getattr(vt, "correction_vector_spectral_" + tag + suffix)
        for e, w in ((1.0, 2.0), (2.0, 1.0)):
            results.append(solve(H, dref.as_input(chi, suffix), e + E0, w - 2.0, 0.2, 500, TOL[suffix]))
        with pytest.raises(ValueError, match=f"^correction_vector_spectral_{tag}{suffix}: eta must be zero or positive$"):
            solve(H, dref.as_input(chi, suffix), E0 + 1.0, 0.0, -0.2, 500, TOL[suffix])  # would return −A(ω)
    serial, cpu = results[0], results[2]  # the same call on both back-ends: identical
    assert np.array_equal(serial[0], cpu[0]) and serial[1:] == cpu[1:]
    for x, spectral, iterations, converged in results[1:]:
        assert converged and spectral == pytest.approx(results[0][1], rel=CHECK[suffix])
        assert np.allclose(x, results[0][0], atol=CHECK[suffix] * np.abs(results[0][0]).max())


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_degenerate_inputs_and_errors(vt, tag, suffix):
    H, dense, E0, chi = ring_and_chi(vt, tag, suffix)
    solve = getattr(vt, "correction_vector_spectral_" + tag + suffix)
    chi = dref.as_input(chi, suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    empty = cls(vt.SpinHalfBasis(3, sector(vt, sz=[7.0])), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    with pytest.warns(RuntimeWarning, match="has dimension 0"):
        x, spectral, iterations, converged = solve(empty, chi[:0], E0, 1.0)
    assert (x.shape, x.dtype, spectral, iterations, converged) == ((0,), DTYPE[suffix], 0.0, 0, False)
    for args, expect_converged in (((chi, E0, 1.0, 0.0), True),              # η = 0: exactly zero right-hand side
                                   ((0 * chi, E0, 1.0, 0.1), True),          # χ = 0
                                   ((chi, E0, 1.0, 0.1, 0), False)):         # max_iter = 0: no iteration
        with contextlib.nullcontext() if expect_converged else pytest.warns(RuntimeWarning, match="did not converge"):
            x, spectral, iterations, converged = solve(H, *args)
        assert not x.any() and x.shape == chi.shape and (spectral, iterations, converged) == (0.0, 0, expect_converged)
    with pytest.warns(RuntimeWarning, match="did not converge"):
        x, spectral, iterations, converged = solve(H, chi, E0, 1.0, 0.1, 3, 0.0)  # tol = 0 never converges
    assert (iterations, converged) == (3, False) and spectral != 0.0
    for bad in (chi[1:], np.concatenate([chi, chi[:1]])):
        with pytest.raises(ValueError, match="^op_psi0 vector size does not match Hamiltonian dimension$"):
            solve(H, bad, E0, 1.0)
    with pytest.raises(TypeError):
        solve(H, chi, E0, 1.0, None)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("position, value, message", [
    (0, float("nan"), "E0 is not a number"), (0, -float("inf"), "E0 is infinite"),
    (1, float("nan"), "omega is not a number"), (1, float("inf"), "omega is infinite"),
    (1, -float("inf"), "omega is infinite"), (2, float("inf"), "eta is infinite"),
    (2, float("nan"), "eta is not a number"), (0, 1e39, "E0 is beyond the single-precision range"),
    (2, 1e300, "eta is beyond the single-precision range")])
def test_energies_that_are_not_finite_numbers_are_refused_by_name(vt, suffix, position, value, message):
    # such a number used to end the run at once with A = 0, a finite and meaningless answer
    H = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(4, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                             vt.models.Heisenberg1D(4))
    args = [-2.0, 1.0, 0.1]
    args[position] = value
    chi = np.ones(H.dimension(), DTYPE[suffix])
    solve = getattr(vt, "correction_vector_spectral_CPU" + suffix)
    if "single-precision" in message and suffix == "_FP64":
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # whether 5 iterations converge is not the point
            solve(H, chi, *args, 5)  # a double holds it: no refusal
        return
    with pytest.raises(ValueError, match="^" + message + "$"):
        solve(H, chi, *args)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_one_state_converges_in_one_iteration(vt, suffix):
    H = hamiltonian_class(vt, "Serial", suffix)(vt.SpinHalfBasis(2, sector(vt, sz=[1.0])), vt.SpinHalfSite(),
                                                vt.models.Heisenberg1D(2))  # H = (1/4)
    chi = np.array([0.6 - 0.8j], DTYPE[suffix])
    x, spectral, iterations, converged = getattr(vt, "correction_vector_spectral_Serial" + suffix)(
        H, chi, 0.5, -0.75, 0.3, 500, 1e-6)
    denominator = (0.25 - 0.5 + 0.75) ** 2 + 0.09
    assert (iterations, converged) == (1, True)
    assert x[0] == pytest.approx(0.3 * (0.6 - 0.8j) / denominator, rel=CHECK[suffix])
    assert spectral == pytest.approx(0.3 / (np.pi * denominator), rel=CHECK[suffix])


def test_signature_defaults(vt):
    assert "eta: float = 0.10000000149011612, max_iter: int = 500, tol: float = 9.99999993922529e-09) -> tuple" in \
        vt.correction_vector_spectral_Serial_FP32.__doc__
    assert "eta: float = 0.1, max_iter: int = 500, tol: float = 1e-08) -> tuple" in \
        vt.correction_vector_spectral_CPU_FP64.__doc__


# A right-hand side ‖ηχ‖ below 4ε that is not zero: a small η at a pole makes
# A large, a small χ makes it small but not zero.
SMALL_RHS = {"_FP32": [(1e-6, 0.3), (0.1, 1e-7)], "_FP64": [(1e-15, 0.3), (0.1, 1e-16)]}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_small_right_hand_side_is_solved_not_zeroed(vt, tag, suffix):
    # A diagonal H (Ising couplings): a basis state is an eigenvector with a
    # pole at its diagonal element h, so the system converges at once. The
    # field is a float number, so that single precision's h is H's own: the
    # check takes H in double, and a pole of the float-rounded diagonal would
    # lie ε·|h| off H's, far beyond η = 1e-6.
    cls = hamiltonian_class(vt, tag, suffix)
    H = cls(vt.SpinHalfBasis(4), vt.SpinHalfSite(), opsum(vt, [(1.0, [("Sz", j), ("Sz", j + 1)]) for j in range(3)]
                                                                + [(0.375, [("Sz", 0)])]))
    h = H.diagonal().real
    k = 5
    for eta, size in SMALL_RHS[suffix]:
        chi = np.zeros(H.dimension(), DTYPE[suffix])
        chi[k] = size
        for omega in (0.0, 0.5):  # at the pole and off it
            x, spectral, iterations, converged = getattr(vt, "correction_vector_spectral_" + tag + suffix)(
                H, chi, float(h[k]), omega, eta, 500, TOL[suffix])
            exact = size ** 2 * eta / (np.pi * (omega ** 2 + eta ** 2))
            assert converged and iterations == 1
            assert spectral == pytest.approx(exact, rel=CHECK[suffix])
            assert x[k] == pytest.approx(eta * size / (omega ** 2 + eta ** 2), rel=CHECK[suffix])


def test_small_eta_near_a_pole_is_right_or_honestly_unconverged(vt):
    H, dense, E0, chi = ring_and_chi(vt, "CPU", "_FP32")
    chi = 0.3 * chi / np.linalg.norm(chi)
    energies, vectors = np.linalg.eigh(dense)
    pole = energies[np.argmax(np.abs(vectors.conj().T @ chi))] - E0  # the strongest excitation
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        x, spectral, iterations, converged = vt.correction_vector_spectral_CPU_FP32(
            H, chi.astype(np.complex64), E0, pole, 1e-6, 300, 1e-4)
    exact = np.vdot(chi, dref.correction_vector(dense, chi, E0, pole, 1e-6)).real / np.pi
    assert exact > 1e3
    assert spectral == pytest.approx(exact, rel=1e-2) or not converged
    assert [str(w.message).split(" did not converge")[0] for w in caught] == \
        ([] if converged else ["correction_vector_spectral_CPU_FP32"])


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_a_run_that_stops_unconverged_warns_as_every_solver_does(vt, tag, suffix):
    # the random χ needs far more than 5 updates at η = 0.05 (the dense CG agrees); converged runs stay silent
    H, dense, E0, chi = ring_and_random_chi(vt, tag, suffix)
    solve = getattr(vt, "correction_vector_spectral_" + tag + suffix)
    name = "correction_vector_spectral_" + tag + suffix
    _, _, dense_converged, _ = dref.conjugate_gradients(dense, chi, E0 + 1.2, 0.05, 5, TOL[suffix],
                                                        EPS_SQUARED[suffix])
    assert not dense_converged
    with pytest.warns(RuntimeWarning) as caught:
        _, spectral, iterations, converged = solve(H, dref.as_input(chi, suffix), E0, 1.2, 0.05, 5, TOL[suffix])
    assert (iterations, converged) == (5, False)
    assert [str(w.message) for w in caught] == [
        f"{name} did not converge within 5 steps (tol={TOL[suffix]:.3g}); the returned x and A(omega) are the last "
        "estimate"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _, spectral, iterations, converged = solve(H, dref.as_input(chi, suffix), E0, 1.2, 0.05, 2000, TOL[suffix])
        assert converged
    # an empty space warns that it is empty, not that the solve failed to converge
    empty = hamiltonian_class(vt, tag, suffix)(vt.SpinHalfBasis(3, sector(vt, sz=[7.0])), vt.SpinHalfSite(),
                                               vt.models.Heisenberg1D(3))
    with pytest.warns(RuntimeWarning) as caught:
        solve(empty, dref.as_input(chi, suffix)[:0], E0, 1.0)
    assert [str(w.message).split(": ")[1] for w in caught] == ["H has dimension 0"]


def field_ring_and_chi(vt, tag, suffix, n_sites=10):
    """The Heisenberg ring of n_sites on Sz = 0 in the graded field 0.37·(k + 1)/L·Sz_k, χ = Sz_0|ψ0⟩, and the
    exact eigensystem of the dense matrix."""
    terms = dref.ref.heisenberg_terms(n_sites, 1.0, 1.0, True) + \
        [(0.37 * (k + 1) / n_sites, [("Sz", k)]) for k in range(n_sites)]
    basis = vt.SpinHalfBasis(n_sites, sector(vt, sz=[0.0]))
    words = dref.ref.words_of(basis)
    dense = dref.ref.cached_dense_hamiltonian(terms, dref.ref.spin_half_op, n_sites, words)
    sz0 = dref.ref.cached_dense_hamiltonian([(1.0, [("Sz", 0)])], dref.ref.spin_half_op, n_sites, words)
    energies, vectors = np.linalg.eigh(dense)
    H = hamiltonian_class(vt, tag, suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms))
    return H, energies, vectors, sz0 @ vectors[:, 0]


def spectral_by_eigenstates(energies, vectors, chi, shift, eta):
    """x = Σ_n |n⟩ η⟨n|χ⟩/((E_n − shift)² + η²) and A = Re⟨χ|x⟩/π: no squared matrix, so exact to rounding also
    where η² is far below the spectrum's width squared."""
    weights = vectors.conj().T @ chi
    x = vectors @ (eta * weights / ((energies - shift) ** 2 + eta ** 2))
    return x, np.vdot(chi, x).real / np.pi


# (suffix, η, tol, converged): near the strongest pole at ω = 0.4376 single precision's conjugate gradients meet
# their own residual test at η = 1e-4 with A off by 5e-5; at η = 1e-2 A holds to 1e-6 although the true
# residual ‖ηχ − Mx‖ of the float x (about ε‖M‖‖x‖) is far above tol·‖ηχ‖
HONEST_FLAG = [("_FP32", 1e-4, 1e-5, False), ("_FP32", 1e-4, 1e-3, True), ("_FP32", 1e-2, 1e-5, True),
               ("_FP32", 1e-1, 1e-5, True), ("_FP64", 1e-4, 1e-8, True), ("_FP64", 1e-7, 1e-8, True),
               ("_FP64", 1e-2, 1e-10, True)]


@pytest.mark.parametrize("tag", ["Serial", "CPU"])
@pytest.mark.parametrize("suffix, eta, tol, expect_converged", HONEST_FLAG)
def test_converged_only_when_the_returned_x_meets_tol(vt, tag, suffix, eta, tol, expect_converged):
    H, energies, vectors, chi = field_ring_and_chi(vt, tag, suffix)
    E0, omega = energies[0], 0.4376
    exact_x, exact = spectral_by_eigenstates(energies, vectors, chi, E0 + omega, eta)
    name = "correction_vector_spectral_" + tag + suffix
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        x, spectral, iterations, converged = getattr(vt, name)(H, dref.as_input(chi, suffix), E0, omega, eta, 2000,
                                                               tol)
    messages = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    error = abs(spectral - exact) / exact
    x_error = np.linalg.norm(x - exact_x) / np.linalg.norm(exact_x)
    assert converged is expect_converged
    if converged:
        assert messages == [] and error < tol and x_error < tol
    else:  # the result is off by more than tol, and says so
        assert error > 2 * tol and x_error > 2 * tol
        assert messages == [f"{name} did not converge within {iterations} steps (tol={tol:.3g}); the returned x and "
                            "A(omega) are the last estimate"]


# The conjugate gradients hold seven vectors (χ, b, z, Ap, x, r, p) and claim them before the first iteration; the
# binding's copy of op_psi0 is made (and named when it cannot be) before the claim. Measured in a fresh interpreter
# (memory_peaks.py) on the transverse-field Ising ring of 18 sites: one vector is 4 MiB in FP64, 2 MiB in FP32.
CV_SETUP = """
import numpy as np
H = getattr(vt, "MatrixFreeHamiltonianCPU_{fp}")(vt.SpinHalfBasis(18), vt.SpinHalfSite(),
                                                vt.models.TransverseFieldIsing1D(18, 1.0, 0.5, True))
chi = np.ones(H.dimension(), np.complex64 if "{fp}" == "FP32" else np.complex128)
def call(warm):
    return getattr(vt, "correction_vector_spectral_CPU_{fp}")(H, chi, -5.0, 1.0, 0.1, 1 if warm else 5, 0.0)
"""


@pytest.mark.parametrize("fp", ["FP64", "FP32"])
def test_correction_vector_claims_what_it_holds(fp):
    from memory_peaks import claim_and_peak
    vector = (16 if fp == "FP64" else 8) << 18
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        refusal, claimed, growth = claim_and_peak(CV_SETUP.format(fp=fp), 3 * vector)
    assert refusal is not None and refusal.startswith(f"correction_vector_spectral_CPU_{fp}: not enough memory for "
                                                      "the conjugate gradients"), refusal
    assert claimed == 7 * vector, refusal
    assert abs(claimed + vector - growth) < vector / 4, (claimed / vector, growth / vector)
