"""Results that must not depend on the unit of energy or on the norm of a start
vector: the Heisenberg ring with J in joules (1 meV = 1.602e-22 J), start
vectors far below 4ε, against dense references (eigvalsh, eigh, expm)."""
import warnings

import numpy as np
import pytest
from scipy.linalg import expm

import dense_reference as ref
import dynamics_reference as dref
from hamiltonian_support import DTYPE, VARIANTS, hamiltonian_class, heisenberg_ring, opsum, sector

L = 8
# an energy unit far below 4ε in each precision; in single precision one whose squares stay normal
J_SMALL = {"_FP32": 1.602e-12, "_FP64": 1.602e-22}
TOL = {"_FP32": 2e-4, "_FP64": 1e-9}


@pytest.fixture(scope="module")
def unit_ring():
    """Dense Heisenberg ring (J = Jz = 1, periodic, Sz = 0: 70 states) and its spectrum."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(L, 1.0, 1.0, True), ref.spin_half_op, L, ref.words_of(basis))
    return dense, np.linalg.eigvalsh(dense)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("solver", ["lanczos_ground_state_", "lanczos_two_pass_"])
def test_ground_state_in_any_unit(vt, unit_ring, tag, suffix, solver):
    dense, energies = unit_ring
    # the default tol is read relative to H's scale, the same call in every unit
    for J, args in ((1.0, ()), (J_SMALL[suffix], ()), (J_SMALL[suffix], (200, 1e-12 * J_SMALL[suffix]))):
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # converges: no warning
            E0, psi = getattr(vt, solver + tag + suffix)(heisenberg_ring(vt, L, J, tag, suffix), *args)
        assert E0 / J == pytest.approx(energies[0], abs=TOL[suffix] * 10)  # −3.6511, not the first α
        residual = dense @ psi.astype(complex) - (E0 / J) * psi
        assert np.linalg.norm(residual) < (3e-3 if suffix == "_FP32" else 1e-6)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_ftlm_energy_in_any_unit(vt, unit_ring, suffix):
    _, energies = unit_ring
    weights = np.exp(-(energies - energies[0]))  # βJ = 1
    exact_u = (energies * weights).sum() / weights.sum()
    results = []
    for J in (1.0, J_SMALL[suffix]):
        r = getattr(vt, "ftlm_CPU" + suffix)(heisenberg_ring(vt, L, J, "CPU", suffix), 1.0 / J)
        results.append(r.internal_energy / J)
        assert results[-1] == pytest.approx(exact_u, abs=0.1)  # −1.976 up to sampling, not −0.29
    assert results[1] == pytest.approx(results[0], rel=TOL[suffix])


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_time_evolution_and_continued_fraction_in_any_unit(vt, unit_ring, tag, suffix):
    dense, energies = unit_ring
    psi0 = dref.random_state(len(dense), seed=4)
    unit = psi0 / np.linalg.norm(psi0)
    times = [0.0, 0.7, -1.5, 3.0]
    E0, eta = energies[0], 0.3
    omegas = np.array([0.5, 1.0, 2.5, 4.0])
    exact_a = dref.lehmann_spectrum(dense, psi0, omegas, E0, eta)
    for J in (1.0, J_SMALL[suffix]):
        H = heisenberg_ring(vt, L, J, tag, suffix)
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # 70 steps span the sector: no warning
            r = getattr(vt, "time_evolve_" + tag + suffix)(H, dref.as_input(psi0, suffix), [t / J for t in times],
                                                            [], 70)
        for t, S in zip(times, r.survival_probabilities):
            assert abs(S - np.vdot(unit, expm(-1j * t * dense) @ unit)) <= TOL[suffix]
        alphas, betas, norm = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, dref.as_input(psi0, suffix),
                                                                                        50)
        assert len(alphas) == 50 and len(betas) == 49  # not one coefficient
        assert alphas[0] / J == pytest.approx(np.vdot(unit, dense @ unit).real, abs=TOL[suffix])
        spectral = getattr(vt, "evaluate_spectral_function" + suffix)
        for omega, exact in zip(omegas, exact_a):
            # A is a density in 1/energy: A_J(ωJ) = A_1(ω)/J
            assert J * spectral(alphas, betas, norm, omega * J, E0 * J, eta * J) == \
                pytest.approx(exact, rel=5 * TOL[suffix], abs=TOL[suffix])


# ‖start‖ far below 4ε (2^-21 in single, 2^-50 in double precision), down to subnormal components
TINY = {"_FP32": [1e-9, 1e-30, 1e-40], "_FP64": [1e-20, 1e-200, 1e-310]}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_tiny_start_vectors_give_the_results_of_their_direction(vt, unit_ring, tag, suffix):
    dense, _ = unit_ring
    H = heisenberg_ring(vt, L, 1.0, tag, suffix)
    psi0 = dref.random_state(len(dense), seed=6)
    psi0 /= np.abs(np.concatenate([psi0.real, psi0.imag])).max()  # largest part 1, so scale·psi0 stays exact
    unit = psi0 / np.linalg.norm(psi0)
    times = [0.0, 0.4, 1.3]
    sz0, _ = dref.operator(vt, tag, suffix, H_basis(vt), vt.SpinHalfSite(), [(1.0, [("Sz", 0)])])
    sz0_dense = np.diag([0.5 if w & 1 else -0.5 for w in ref.words_of(H_basis(vt))])
    evolve = getattr(vt, "time_evolve_" + tag + suffix)
    coeffs = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)
    alpha0 = np.vdot(unit, dense @ unit).real
    beta0 = np.linalg.norm(dense @ unit - alpha0 * unit)
    for scale in TINY[suffix]:
        start = dref.as_input(psi0 * scale, suffix)
        assert np.count_nonzero(start) > 0
        r = evolve(H, start, times, [sz0], 70)
        assert r.time_grid == pytest.approx(times)
        for i, t in enumerate(times):
            psi_t = expm(-1j * t * dense) @ unit
            assert abs(r.survival_probabilities[i] - np.vdot(unit, psi_t)) <= TOL[suffix]
            assert abs(r.observable_expectations[0][i] - np.vdot(psi_t, sz0_dense @ psi_t)) <= TOL[suffix]
        alphas, betas, norm = coeffs(H, start, 10)
        assert len(alphas) == 10 and norm == pytest.approx(np.linalg.norm(start.astype(complex)), rel=TOL[suffix])
        assert alphas[0] == pytest.approx(alpha0, abs=TOL[suffix]) and betas[0] == pytest.approx(beta0, rel=TOL[suffix])
    # only the zero vector has no direction: the specified empty results
    zero = np.zeros(len(dense), DTYPE[suffix])
    r = evolve(H, zero, times, [sz0], 70)
    assert r.time_grid == [] and r.survival_probabilities == [] and r.observable_expectations == []
    alphas, betas, norm = coeffs(H, zero, 10)
    assert alphas.shape == betas.shape == (0,) and norm == 0.0


def H_basis(vt):
    return vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_davidson_in_any_unit(vt, unit_ring, tag, suffix):
    # tol and the preconditioner's floor are read relative to H's scale
    _, energies = unit_ring
    J_LARGE = {"_FP32": 1e12, "_FP64": 1e20}[suffix]
    for J in (1.0, J_SMALL[suffix], J_LARGE):
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # converges: no warning
            r = getattr(vt, "davidson_lowest_" + tag + suffix)(heisenberg_ring(vt, L, J, tag, suffix), 2,
                                                               tol=1e-4 if suffix == "_FP32" else 1e-8)
        assert np.array(r.eigenvalues) / J == pytest.approx(energies[:2], abs=TOL[suffix] * 10)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_correction_vector_in_any_unit(vt, unit_ring, suffix):
    # the conjugate-gradient breakdown floor follows the scale of E0, ω and η
    dense, energies = unit_ring
    psi0 = dref.random_state(len(dense), seed=5)
    omega, eta = 1.0, 0.3
    exact = dref.lehmann_spectrum(dense, psi0, np.array([omega]), energies[0], eta)[0]
    for J in (1.0, J_SMALL[suffix]):
        x, A, iterations, converged = getattr(vt, "correction_vector_spectral_CPU" + suffix)(
            heisenberg_ring(vt, L, J, "CPU", suffix), dref.as_input(psi0, suffix), energies[0] * J, omega * J, eta * J,
            500, 1e-5 if suffix == "_FP32" else 1e-10)
        assert converged
        assert A * J == pytest.approx(exact, rel=TOL[suffix] * 10)  # A(ω) has units of 1/energy


# Ring of 10 sites (Sz = 0) plus 0.37·Sz_0, all couplings times s, on both sides of each end of the band
# 2^-16 … 2^16 of H's scale σ within which H is solved in its own unit: the readings of tol must be continuous
# there. σ = s·σ_1 (σ_1 the largest |element| at s = 1), so the edges lie at s = 2^±16/σ_1.
BAND_EDGES = [-16, 16]


def edge_exponents(dense, edge):
    """log2 s just below and just above σ = 2^edge."""
    at = edge - np.log2(np.abs(dense).max())
    return at - 0.1, at + 0.1


@pytest.fixture(scope="module")
def tilted_ring():
    """Dense ring of 10 sites with 0.37·Sz_0 (Sz = 0: 252 states), its eigensystem and χ = Sz_0|ψ0⟩."""
    import _vantrel_cpp as vt
    basis = vt.SpinHalfBasis(10, sector(vt, sz=[0.0]))
    terms = ref.heisenberg_terms(10, 1.0, 1.0, True) + [(0.37, [("Sz", 0)])]
    dense = ref.dense_hamiltonian(terms, ref.spin_half_op, 10, ref.words_of(basis))
    energies, vectors = np.linalg.eigh(dense)
    chi = ref.dense_hamiltonian([(1.0, [("Sz", 0)])], ref.spin_half_op, 10, ref.words_of(basis)) @ vectors[:, 0]
    return basis, dense, energies, vectors, chi


def tilted_ring_hamiltonian(vt, basis, s, suffix):
    ops = vt.models.Heisenberg1D(10, s, s, True)
    ops += (0.37 * s, "Sz", 0)
    return hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), ops)


@pytest.mark.parametrize("suffix, tol", [("_FP32", 1e-4), ("_FP64", 1e-8)])
@pytest.mark.parametrize("edge", BAND_EDGES)
def test_davidson_and_lanczos_read_tol_alike_across_the_rescaling_edge(vt, tilted_ring, suffix, tol, edge):
    basis, dense, energies, _, _ = tilted_ring
    davidson, lanczos = [], []
    for exponent in edge_exponents(dense, edge):
        s = 2.0 ** exponent
        H = tilted_ring_hamiltonian(vt, basis, s, suffix)
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # converged, no warning
            r = getattr(vt, "davidson_lowest_CPU" + suffix)(H, 3, 20, tol)
            E0, psi = getattr(vt, "lanczos_ground_state_CPU" + suffix)(H)
        assert np.array(r.eigenvalues) / s == pytest.approx(energies[:3], abs=TOL[suffix])
        davidson.append(max(np.linalg.norm(dense @ x - value / s * x) / np.linalg.norm(x)
                            for value, x in ((v, np.array(x, complex)) for v, x in zip(r.eigenvalues, r.eigenvectors))))
        psi = psi.astype(complex) / np.linalg.norm(psi)
        assert E0 / s == pytest.approx(energies[0], abs=TOL[suffix])
        lanczos.append(np.linalg.norm(dense @ psi - energies[0] * psi))
    # the relative residuals of the two sides agree in order (a jump of the reading gave 100 to 200 times)
    assert max(davidson) < 10 * min(davidson), davidson
    if suffix == "_FP64":  # single precision's Lanczos stops where its Ritz value stops changing, not at tol
        assert max(lanczos) < 3 * min(lanczos), lanczos


@pytest.mark.parametrize("edge", BAND_EDGES)
def test_correction_vector_converges_on_both_sides_of_the_rescaling_edge(vt, tilted_ring, edge):
    basis, dense, energies, _, chi = tilted_ring
    shifted = dense - (energies[0] + 0.3) * np.eye(len(dense))
    exact = np.vdot(chi, np.linalg.solve(shifted @ shifted + 0.15 ** 2 * np.eye(len(dense)), 0.15 * chi)).real / np.pi
    for exponent in edge_exponents(dense, edge):
        s = 2.0 ** exponent
        _, A, _, converged = vt.correction_vector_spectral_CPU_FP64(tilted_ring_hamiltonian(vt, basis, s, "_FP64"),
                                                                    chi.astype(complex), energies[0] * s, 0.3 * s,
                                                                    0.15 * s, 500, 1e-10)
        assert converged
        assert A * s == pytest.approx(exact, rel=1e-8)
