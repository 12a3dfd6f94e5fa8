"""ftlm_dynamics_* against the thermal Lehmann sum of dense diagonalisation,
  C(t) = Σ_mn e^{−βE_m} e^{i(E_m − E_n)t} A_mn B_nm / Z."""
import contextlib

import numpy as np
import pytest

import dynamics_reference as dref
from hamiltonian_support import VARIANTS, hamiltonian_class, opsum, sector

TIMES = [0.0, 0.7, -0.7, 2.5, 0.7]
EXACT = {"_FP32": 1e-4, "_FP64": 1e-11}  # rounding where the estimate is exact


def dynamics(vt, tag, suffix, *args, **kwargs):
    return getattr(vt, "ftlm_dynamics_" + tag + suffix)(*args, **kwargs)


def ring_operators(vt, tag, suffix):
    """H, its dense matrix and operators {name: (object, dense)} on the ring's space."""
    H, dense, basis, site = dref.ring(vt, tag, suffix)
    terms = {"Sz(q)": dref.sz_q_terms(np.pi / 2), "Sz(-q)": dref.sz_q_terms(-np.pi / 2),
             "Sz0": [(1.0, [("Sz", 0)])], "S+0 S-3": [(0.5 - 0.25j, [("Sm", 3), ("Sp", 0)])],
             "1": [(4.0, [("Sz", 0), ("Sz", 0)])]}  # 4·Sz² = 1 for spin 1/2, exactly
    return H, dense, {name: dref.operator(vt, tag, suffix, basis, site, t) for name, t in terms.items()}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("pair, beta", [(("Sz(q)", "Sz(-q)"), 0.5), (("Sz0", "S+0 S-3"), 2.0)])
def test_equals_thermal_lehmann_sum_within_error_bars(vt, tag, suffix, pair, beta):
    H, dense, ops = ring_operators(vt, tag, suffix)
    (A, A_dense), (B, B_dense) = ops[pair[0]], ops[pair[1]]
    r = dynamics(vt, tag, suffix, H, beta, A, B, TIMES, n_random=40, n_steps=70, seed=9)
    assert r.beta == beta and len(r.time_grid) == len(r.correlations) == len(r.correlation_errors) == len(TIMES)
    exact = dref.thermal_correlation(dense, A_dense, B_dense, beta, TIMES)
    errors = np.array(r.correlation_errors)
    assert (errors > 0).all() and errors.max() < 0.1 * max(1.0, np.abs(exact).max())
    assert (np.abs(np.array(r.correlations) - exact) <= 4 * errors).all()
    assert r.correlations[4] == r.correlations[1]


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_unit_operators_give_one_and_b_equal_h_the_energy(vt, tag, suffix):
    H, dense, ops = ring_operators(vt, tag, suffix)
    one = ops["1"][0]
    r = dynamics(vt, tag, suffix, H, 1.5, one, one, TIMES, 20, 70, 3)
    assert np.allclose(r.correlations, 1.0, rtol=0, atol=EXACT[suffix])
    assert np.allclose(r.correlation_errors, 0.0, rtol=0, atol=EXACT[suffix])
    # A = 1, B = H: the thermal energy Tr[e^{−βH} H]/Z at every time; from the same
    # sample vectors (seed 42 by default) it is the FTLM internal energy.
    r = dynamics(vt, tag, suffix, H, 1.5, one, H, TIMES, 20, 30)
    ftlm = getattr(vt, "ftlm_" + tag + suffix)(H, 1.5, 20, 30)
    assert np.allclose(r.correlations, ftlm.internal_energy, rtol=0, atol=10 * EXACT[suffix])
    energies = np.linalg.eigvalsh(dense)
    boltzmann = np.exp(-1.5 * (energies - energies[0]))
    energy = (energies * boltzmann).sum() / boltzmann.sum()
    assert abs(r.correlations[0] - energy) <= 4 * r.correlation_errors[0]


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_back_ends_agree_and_one_sample_has_no_error_bar(vt, suffix):
    results = []
    for tag in ("Serial", "CPU"):
        H, dense, ops = ring_operators(vt, tag, suffix)
        results.append(dynamics(vt, tag, suffix, H, 1.0, ops["Sz(q)"][0], ops["Sz(-q)"][0], TIMES, 6, 30, 77))
        single = dynamics(vt, tag, suffix, H, 1.0, H, H, TIMES, 1, 30, 77)  # A and B may be H itself
        assert single.correlation_errors == [0.0] * len(TIMES) and all(c != 0 for c in single.correlations)
    # the same sample vectors and the same arithmetic on both back-ends: identical
    assert results[0].correlations == results[1].correlations
    assert results[0].correlation_errors == results[1].correlation_errors


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_degenerate_inputs(vt, tag, suffix):
    H, dense, ops = ring_operators(vt, tag, suffix)
    A = ops["Sz0"][0]
    cls = hamiltonian_class(vt, tag, suffix)
    empty = cls(vt.SpinHalfBasis(3, sector(vt, sz=[7.0])), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    for args in ((H, 2.0, A, A, TIMES, 0), (H, 2.0, A, A, TIMES, 5, 0), (H, 2.0, A, A, []),
                 (empty, 2.0, empty, empty, TIMES)):
        with pytest.warns(RuntimeWarning, match="has dimension 0") if args[0] is empty else contextlib.nullcontext():
            r = dynamics(vt, tag, suffix, *args)
        assert (r.beta, r.time_grid, r.correlations, r.correlation_errors) == (0.0, [], [], [])
    basis = dref.ring(vt, tag, suffix)[2]
    nothing = cls(basis, vt.SpinHalfSite(), vt.OpSum())  # B = 0 annihilates every thermal vector
    r = dynamics(vt, tag, suffix, H, 2.0, A, nothing, TIMES, 4, 10)
    assert r.correlations == [0j] * len(TIMES) and r.correlation_errors == [0.0] * len(TIMES)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_operator_of_another_dimension_is_refused(vt, tag, suffix):
    H, dense, ops = ring_operators(vt, tag, suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    for basis, size in ((vt.SpinHalfBasis(8), 256), (vt.SpinHalfBasis(8, sector(vt, sz=[1.0])), 56)):
        wrong = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(8, pbc=True))
        for A, B, which in ((wrong, H, "A"), (H, wrong, "B")):
            with pytest.raises(ValueError, match=f"^operator {which} has dimension {size}, but the Hamiltonian has "
                                                 f"dimension 70$"):
                dynamics(vt, tag, suffix, H, 1.0, A, B, TIMES, 2, 5)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_inverse_temperature_that_is_not_a_number_is_refused(vt, tag, suffix):
    H, dense, ops = ring_operators(vt, tag, suffix)
    A = ops["Sz0"][0]
    for args in ((H, np.nan, A, A, TIMES, 2, 5), (H, np.nan, A, A, TIMES, 0)):  # also where nothing is sampled
        with pytest.raises(ValueError, match="^inverse temperature beta is not a number$"):
            dynamics(vt, tag, suffix, *args)


def test_defaults_and_argument_forms(vt):
    doc = vt.ftlm_dynamics_CPU_FP64.__doc__
    assert "time_grid: collections.abc.Sequence[float], n_random: int = 50, n_steps: int = 100, seed: int = 42)" in doc
    H, dense, ops = ring_operators(vt, "CPU", "_FP64")
    A = ops["Sz0"][0]
    assert vt.ftlm_dynamics_CPU_FP64(H, 1.0, A, A, (0.0, 1.0), 3, 10).correlations == \
        vt.ftlm_dynamics_CPU_FP64(H, 1.0, A, A, [0.0, 1.0], 3, 10, 42).correlations
    for seed in (-1, 2 ** 64):
        with pytest.raises(TypeError):
            vt.ftlm_dynamics_CPU_FP64(H, 1.0, A, A, [0.0], 3, 10, seed)
    vt.ftlm_dynamics_CPU_FP64(H, 1.0, A, A, [0.0], 1, 2, 2 ** 64 - 1)
    with pytest.raises(TypeError):
        vt.ftlm_dynamics_Serial_FP64(H, 1.0, A, A, [0.0])


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_one_step_recurrences_rotate_a_single_phase(vt, suffix):
    # n_steps = 1: one Ritz value per recurrence, α_0 = ⟨r|H|r⟩ and α′_0 = ⟨u_0|H|u_0⟩,
    # so C(t) = C(0)·e^{i(α_0 − α′_0)t} for a single sample.
    H, dense, ops = ring_operators(vt, "CPU", suffix)
    r = dynamics(vt, "CPU", suffix, H, 0.7, ops["Sz0"][0], ops["S+0 S-3"][0], [0.0, 1.0, 2.0, -1.0], 1, 1, 5)
    c0, c1, c2, cm = r.correlations
    tol = 100 * EXACT[suffix]
    assert abs(c0) > 1e-3 and abs(abs(c1) - abs(c0)) < tol and abs(abs(c2) - abs(c0)) < tol
    assert abs(c2 / c0 - (c1 / c0) ** 2) < tol and abs(cm / c0 - np.conj(c1 / c0)) < tol
    assert r.correlation_errors == [0.0] * 4


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_tiny_operator_gives_the_scaled_correlation(vt, tag, suffix):
    # ‖Bφ_r‖ far below 4ε: every sample still counts, and C(t) scales with B
    H, dense, ops = ring_operators(vt, tag, suffix)
    A, A_dense = ops["Sz(q)"]
    c = {"_FP32": 2.0 ** -40, "_FP64": 2.0 ** -80}[suffix]
    B, B_dense = dref.operator(vt, tag, suffix, dref.ring(vt, tag, suffix)[2], vt.SpinHalfSite(),
                               [(c * z, f) for z, f in dref.sz_q_terms(-np.pi / 2)])
    r = dynamics(vt, tag, suffix, H, 0.5, A, B, TIMES, n_random=40, n_steps=70, seed=9)
    exact = dref.thermal_correlation(dense, A_dense, B_dense, 0.5, TIMES) / c
    correlations, errors = np.array(r.correlations) / c, np.array(r.correlation_errors) / c
    assert (errors > 0).all() and (np.abs(correlations - exact) <= 4 * errors).all()


# (time, message) refused as β is: NaN and ±∞ have no phase e^{−iEt}; a finite time beyond float is refused in FP32
BAD_TIMES = [(np.nan, "time t is not a number"), (np.inf, "time t is infinite"), (-np.inf, "time t is infinite")]


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_time_that_is_not_a_finite_number_is_refused(vt, tag, suffix):
    H, dense, ops = ring_operators(vt, tag, suffix)
    A = ops["Sz0"][0]
    bad = BAD_TIMES + ([(1e300, "time t is beyond the single-precision range")] if suffix == "_FP32" else [])
    for t, message in bad:
        for args in ((H, 1.0, A, A, [0.5, t], 2, 5), (H, 1.0, A, A, [t], 0)):  # also where nothing is sampled
            with pytest.raises(ValueError, match=f"^{message}$"):
                dynamics(vt, tag, suffix, *args)
