"""The finite-temperature functions at the edges of their arguments, against
exact thermal sums of dense diagonalisation: negative β, the entropy of a grid
that crosses β = 0 and its independence of the other grid points and limits, β that is infinite, huge or beyond single precision,
operators built on another basis, how soon Ctrl-C stops the long phases, and
requests too large to hold."""
import functools
import math
import re
import signal
import time

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import VARIANTS, hamiltonian_class, heisenberg_ring, opsum, sector

SUFFIXES = ["_FP32", "_FP64"]
ROUNDING = {"_FP32": 2e-4, "_FP64": 1e-10}


@functools.lru_cache(maxsize=None)
def ring_energies(L):
    words = [w for w in range(2 ** L) if bin(w).count("1") == L // 2]
    return np.linalg.eigvalsh(ref.dense_hamiltonian(ref.heisenberg_terms(L, 1.0, 1.0, True), ref.spin_half_op, L,
                                                    words))


class Thermal:
    """Exact thermal values of the spectrum E at β (any sign) and the spread of an
    R-sample estimate: a trace estimate D<r|diag(a)|r> has variance
    (D Σa² − (Σa)²)/(D + 1), divided by Z for a ratio."""

    def __init__(self, E, beta, R):
        shift = E.max() if beta < 0 else E.min()
        w = np.exp(-beta * (E - shift))
        Z0, D = w.sum(), len(E)
        self.lnZ = math.log(Z0) - beta * shift
        self.U = (E * w).sum() / Z0
        var = ((E - self.U) ** 2 * w).sum() / Z0
        self.C = beta ** 2 * var
        self.F = -self.lnZ / beta
        self.S = self.lnZ + beta * self.U

        def spread(a):
            return math.sqrt(max(D * (a * a).sum() - a.sum() ** 2, 0) / (D + 1) / R) / Z0

        self.sigma_lnZ = spread(w)
        self.sigma_U = spread((E - self.U) * w)
        self.sigma_C = beta ** 2 * spread(((E - self.U) ** 2 - var) * w)


def assert_thermal(res, b, exact, beta, tol):
    if math.isinf(res.partition_functions[b]):  # e^{ln Z} beyond the precision: reported as +inf
        assert exact.lnZ > (85 if tol > 1e-6 else 700) - 1
    else:
        assert abs(math.log(res.partition_functions[b]) - exact.lnZ) <= 4 * exact.sigma_lnZ + tol * abs(exact.lnZ)
    if beta > 0:
        assert abs(res.free_energies[b] - exact.F) <= (4 * exact.sigma_lnZ + tol * abs(exact.lnZ)) / abs(beta)
    else:
        assert res.free_energies[b] == 0.0  # the free energy is reported for β > 0 only
    assert abs(res.internal_energies[b] - exact.U) <= 4 * exact.sigma_U + tol * max(1, abs(exact.U))
    assert abs(res.specific_heats[b] - exact.C) <= 4 * exact.sigma_C + tol * max(1, exact.C)
    assert abs(res.entropies[b] - exact.S) <= 4 * (exact.sigma_lnZ + abs(beta) * exact.sigma_U) + \
        tol * (abs(exact.lnZ) + abs(beta * exact.U))


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_negative_beta_matches_exact_thermal_sums(vt, suffix):
    # weights relative to the lowest Ritz value overflowed for β < 0 (NaN energies)
    grid, R = [-2.0, -12.0, -20.0, -120.0, 1.0], 8
    res = getattr(vt, "ftlm_sweep_CPU" + suffix)(heisenberg_ring(vt, 10, suffix=suffix), grid, n_random=R, n_steps=100)
    E = ring_energies(10)
    for b, beta in enumerate(grid):
        assert all(math.isfinite(v[b]) for v in (res.free_energies, res.internal_energies, res.specific_heats,
                                                 res.entropies))
        assert_thermal(res, b, Thermal(E, beta, R), beta, ROUNDING[suffix])
    assert res.internal_energies[3] == pytest.approx(E.max(), abs=1e-5)  # the top state: 2.5


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_a_negative_point_leaves_the_entropies_of_the_others(vt, suffix):
    H = heisenberg_ring(vt, 8, suffix=suffix)
    f = getattr(vt, "ftlm_sweep_CPU" + suffix)
    alone = f(H, [1e-5, 0.5, 1.0])
    crossed = f(H, [-0.5, 1e-5, 0.5, 1.0])
    assert crossed.entropies[1:] == alone.entropies and crossed.specific_heats[1:] == alone.specific_heats
    assert alone.entropies[0] == pytest.approx(math.log(70), rel=ROUNDING[suffix])
    exact = Thermal(ring_energies(8), -0.5, 50)
    assert abs(crossed.entropies[0] - exact.S) <= 4 * (exact.sigma_lnZ + 0.5 * exact.sigma_U) + 1e-4


def all_sz_ring(vt, suffix, L, J):
    """Heisenberg ring of L sites, J = Jz, every Sz sector."""
    return hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(L), vt.SpinHalfSite(),
                                                vt.models.Heisenberg1D(L, J, J, True))


@functools.lru_cache(maxsize=None)
def all_sz_ring_energies(L, J):
    return np.linalg.eigvalsh(ref.dense_hamiltonian(ref.heisenberg_terms(L, J, J, True), ref.spin_half_op, L,
                                                    list(range(2 ** L))))


def assert_entropy(S, exact, beta, tol):
    assert abs(S - exact.S) <= 4 * (exact.sigma_lnZ + abs(beta) * exact.sigma_U) + \
        tol * (abs(exact.lnZ) + abs(beta * exact.U))


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_the_entropy_at_a_point_does_not_depend_on_the_other_grid_points(vt, suffix):
    # A grid reaching β = 0 once integrated C/β over the user's own coarse
    # grid: S(3) was 2.32 with the point 0 and 1.94 without it (exact 1.959).
    H, R = all_sz_ring(vt, suffix, 8, 1.0), 100
    f = getattr(vt, "ftlm_sweep_CPU" + suffix)
    with_zero = f(H, [0.0, 0.3, 1.0, 3.0], n_random=R, n_steps=80)
    without = f(H, [0.3, 1.0, 3.0], n_random=R, n_steps=80)
    alone = f(H, [3.0], n_random=R, n_steps=80)
    assert with_zero.entropies[1:] == without.entropies and alone.entropies == without.entropies[2:]
    stored = getattr(vt, "ftlm_sample_CPU" + suffix)(H, n_random=R, n_steps=80)
    evaluate = getattr(vt, "ftlm_evaluate_sweep_CPU" + suffix)
    assert evaluate(stored, [3.0, 0.0]).entropies[0] == evaluate(stored, [3.0]).entropies[0]
    E = all_sz_ring_energies(8, 1.0)
    assert with_zero.entropies[0] == pytest.approx(math.log(256), rel=ROUNDING[suffix])
    for b, beta in enumerate(without.beta_grid):
        assert_entropy(without.entropies[b], Thermal(E, beta, R), beta, ROUNDING[suffix])
    assert abs(without.entropies[2] - 1.959) < 0.1


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_the_entropy_tends_to_ln_d_when_hot_and_to_ln_of_the_ground_degeneracy_when_cold(vt, suffix):
    # ferromagnetic ring of 8 sites: the ground multiplet S = 4 holds 9 of the 256 states
    H, R = all_sz_ring(vt, suffix, 8, -1.0), 100
    E = all_sz_ring_energies(8, -1.0)
    assert np.sum(E < E.min() + 1e-9) == 9
    grid = [1e-7, 200.0, 1000.0]
    r = getattr(vt, "ftlm_sweep_CPU" + suffix)(H, grid, n_random=R, n_steps=80)
    assert r.entropies[0] == pytest.approx(math.log(256), abs=1e-5)
    for b, beta in enumerate(grid):
        exact = Thermal(E, beta, R)
        assert_entropy(r.entropies[b], exact, beta, ROUNDING[suffix])
        if beta > 100:
            assert exact.S == pytest.approx(math.log(9))
            assert abs(r.entropies[b] - math.log(9)) <= 4 * exact.sigma_lnZ + 1e-4


BETA_CALLS = {
    "ftlm_": lambda vt, f, H, beta: f(H, beta),
    "ftlm_sweep_": lambda vt, f, H, beta: f(H, [0.5, beta]),
    "ftlm_sweep_streamed_": lambda vt, f, H, beta: f(H, [beta]),
    "ftlm_evaluate_sweep_": lambda vt, f, H, beta: f(getattr(vt, f.__name__.replace("evaluate_sweep", "sample"))(
        H, n_random=2, n_steps=5), [beta]),
    "ftlm_dynamics_": lambda vt, f, H, beta: f(H, beta, H, H, [0.0], 2, 5),
}


@pytest.mark.parametrize("suffix", SUFFIXES)
@pytest.mark.parametrize("name", BETA_CALLS)
def test_beta_that_is_not_finite_in_the_precision_is_refused(vt, suffix, name):
    H = heisenberg_ring(vt, 6, suffix=suffix)
    f = getattr(vt, name + "CPU" + suffix)
    cases = [(math.inf, "^inverse temperature beta is infinite$"), (-math.inf, "^inverse temperature beta is infinite$")]
    if suffix == "_FP32":  # finite, but rounding to float would make it infinite
        cases += [(sign * 1e39, "^inverse temperature beta is beyond the single-precision range$") for sign in (1, -1)]
    for beta, message in cases:
        with pytest.raises(ValueError, match=message):
            BETA_CALLS[name](vt, f, H, beta)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_huge_beta_gives_the_ground_state_limit(vt, tag, suffix):
    huge = {"_FP32": [1e30, 3e38], "_FP64": [1e200, 1e300]}[suffix]
    E = ring_energies(10)
    H = heisenberg_ring(vt, 10, tag=tag, suffix=suffix)
    tol = ROUNDING[suffix] * 10
    for beta in huge:
        for sign, level in ((1, E.min()), (-1, E.max())):  # both ends are single states
            r = getattr(vt, "ftlm_" + tag + suffix)(H, sign * beta)
            assert r.partition_function == math.inf  # e^{−βE} beyond the precision
            assert r.internal_energy == pytest.approx(level, abs=tol)
            assert r.free_energy == (pytest.approx(level, abs=tol) if sign > 0 else 0.0)
            assert r.specific_heat == 0.0
            # ln(D·overlap) with the end state, as the same samples (seed 42) give it where it alone counts
            # (the gaps are 0.42 at the bottom and 0.19 at the top)
            assert r.entropy == pytest.approx(getattr(vt, "ftlm_" + tag + suffix)(H, sign * 200.0).entropy, abs=tol)
            one = hamiltonian_class(vt, tag, suffix)(vt.SpinHalfBasis(10, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                                     opsum(vt, [(4.0, [("Sz", 0), ("Sz", 0)])]))  # 1
            d = getattr(vt, "ftlm_dynamics_" + tag + suffix)(H, sign * beta, one, one, [0.0, 1.0], 3, 40)
            assert d.correlations == pytest.approx([1.0, 1.0], abs=tol)


def field_ring_terms(L, field):
    """The antiferromagnetic ring with the staggered-free field Σ_k field·k·Sz_k."""
    return ref.heisenberg_terms(L, 1.0, 1.0, True) + [(field * k, [("Sz", k)]) for k in range(L)]


# name: (sites, terms, Sz = 0 sector only)
END_LEVEL_MODELS = {
    "AF ring L=10, Sz=0, field 0.1·k": (10, field_ring_terms(10, 0.1), True),  # unique ground state, gap 0.48
    "FM ring L=6, every Sz": (6, ref.heisenberg_terms(6, -1.0, -1.0, True), False),  # ground multiplet of 7
}
END_OBSERVABLE = [(1.0, [("Sz", 0), ("Sz", 1)]), (0.3, [("Sz", 2)])]  # not constant on the FM multiplet
HUGE_BETAS = [1e4, 1e6, 1e10, 1e15, 1e30]


@functools.lru_cache(maxsize=None)
def end_level_reference(name):
    """Dense spectrum E, vectors V and observable O of the model, and per end of the spectrum (+1 the lowest
    level, −1 the highest): its energy, degeneracy, the projected average Tr(P O)/g and a β past which the
    level alone counts, also in the half weights e^{−β·gap/2} of the observables (|β|·gap ≥ 60)."""
    L, terms, sz0 = END_LEVEL_MODELS[name]
    words = [w for w in range(2 ** L) if not sz0 or bin(w).count("1") == L // 2]
    E, V = np.linalg.eigh(ref.dense_hamiltonian(terms, ref.spin_half_op, L, words))
    O = ref.dense_hamiltonian(END_OBSERVABLE, ref.spin_half_op, L, words)
    ends = {}
    for sign, level in ((1, E.min()), (-1, E.max())):
        members = np.abs(E - level) < 1e-9
        gap = np.abs(E[~members] - level).min()
        P = V[:, members]
        ends[sign] = (level, members.sum(), np.trace(P.conj().T @ O @ P).real / members.sum(),
                      sign * 60.0 / gap)
    return E, V, O, ends


def end_level_hamiltonians(vt, name, suffix):
    L, terms, sz0 = END_LEVEL_MODELS[name]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0])) if sz0 else vt.SpinHalfBasis(L)
    make = hamiltonian_class(vt, "CPU", suffix)
    return make(basis, vt.SpinHalfSite(), opsum(vt, terms)), make(basis, vt.SpinHalfSite(), opsum(vt, END_OBSERVABLE))


END_R, END_STEPS, END_SEED = 200, 80, 5


def sweep_values(r):
    return [dict(Z=r.partition_functions[b], F=r.free_energies[b], U=r.internal_energies[b],
                 C=r.specific_heats[b], S=r.entropies[b], O=r.observable_expectations[0][b].real,
                 dO=r.observable_errors[0][b]) for b in range(len(r.beta_grid))]


def single_values(vt, suffix, H, O, grid):  # ftlm_ takes no observables and draws with seed 42
    f = getattr(vt, "ftlm_CPU" + suffix)
    return [dict(Z=r.partition_function, F=r.free_energy, U=r.internal_energy, C=r.specific_heat, S=r.entropy)
            for r in (f(H, beta, END_R, END_STEPS) for beta in grid)]


END_ROADS = {
    "ftlm_": single_values,
    "ftlm_sweep_": lambda vt, suffix, H, O, grid: sweep_values(getattr(vt, "ftlm_sweep_CPU" + suffix)(
        H, grid, [O], END_R, END_STEPS, END_SEED)),
    "ftlm_sweep_streamed_": lambda vt, suffix, H, O, grid: sweep_values(getattr(vt, "ftlm_sweep_streamed_CPU" + suffix)(
        H, grid, [O], END_R, END_STEPS, END_SEED)),
    "ftlm_evaluate_sweep_": lambda vt, suffix, H, O, grid: sweep_values(getattr(vt, "ftlm_evaluate_sweep_CPU" + suffix)(
        getattr(vt, "ftlm_sample_CPU" + suffix)(H, [O], END_R, END_STEPS, END_SEED), grid)),
}
LEVEL_ROUNDING = {"_FP32": 1e-6, "_FP64": 1e-12}  # of an energy, relative to max(1, |E|)
# Ritz values a little off the level (ghosts still converging, 1e-11 away with weights s_k² of 1e-11 in FP64)
# count at β_ref and drop out at the huge β: S moves by their weight, ⟨O⟩ by their amplitude s_k (within its
# error bar)
GHOST_SPREAD = {"_FP32": 1e-5, "_FP64": 1e-7}


@pytest.mark.parametrize("suffix", SUFFIXES)
@pytest.mark.parametrize("road", END_ROADS)
@pytest.mark.parametrize("name", END_LEVEL_MODELS)
def test_every_huge_beta_gives_the_end_level_limit(vt, name, road, suffix):
    # The samples' lowest Ritz values differ by rounding and β multiplied that spread: the weights picked one
    # sample's rounding, C grew as β² (1.8 in FP32 at β = 1e6) and S fell to 0 for the FM ring's 7-fold level.
    E, V, O_dense, ends = end_level_reference(name)
    H, O = end_level_hamiltonians(vt, name, suffix)
    for sign in (1, -1):
        level, g, O_level, beta_ref = ends[sign]
        grid = [beta_ref] + [sign * b for b in HUGE_BETAS]
        ref_point, *points = END_ROADS[road](vt, suffix, H, O, grid)
        at_ref = Thermal(E, beta_ref, END_R)
        assert at_ref.S == pytest.approx(math.log(g), abs=1e-8)  # the level alone counts at β_ref
        assert_entropy(ref_point["S"], at_ref, beta_ref, ROUNDING[suffix])
        tol = LEVEL_ROUNDING[suffix] * max(1.0, abs(level))
        for beta, p in zip(grid[1:], points):
            assert p["Z"] == math.inf, beta  # e^{−βE} beyond the precision
            assert abs(p["U"] - level) <= tol, beta
            if sign > 0:  # F = E₀ − ln g/β, ln Z estimated with the samples' spread
                assert abs(p["F"] - (level - math.log(g) / beta)) <= tol + 4 * at_ref.sigma_lnZ / beta, beta
            else:
                assert p["F"] == 0.0
            assert 0.0 <= p["C"] <= 1e-9, beta  # exactly β²·gap²·e^{−β·gap} ≈ 0
            assert p["S"] == pytest.approx(ref_point["S"], abs=GHOST_SPREAD[suffix]), beta
            if "O" in p:  # the level's average Tr(P O)/g, estimated as at β_ref
                assert abs(p["O"] - ref_point["O"]) <= 4 * p["dO"] + GHOST_SPREAD[suffix], beta
                assert abs(p["O"] - O_level) <= 4 * p["dO"] + 10 * LEVEL_ROUNDING[suffix], beta


@pytest.mark.parametrize("suffix", SUFFIXES)
@pytest.mark.parametrize("name", END_LEVEL_MODELS)
def test_dynamics_at_huge_beta_is_the_ground_level_correlation(vt, name, suffix):
    # The same Boltzmann weights: past the rounding they kept one sample, a single random vector of the FM
    # multiplet instead of the average over all samples.
    E, V, O_dense, ends = end_level_reference(name)
    H, O = end_level_hamiltonians(vt, name, suffix)
    level, g, _, beta_ref = ends[1]
    times = [0.0, 0.7]
    P = V[:, np.abs(E - level) < 1e-9]  # C(t) = Tr[P O e^{iE₀t} e^{−iHt} O]/g
    evolved = V @ np.diag(np.exp(-1j * np.outer(times, E - level))[1]) @ V.conj().T
    exact = [np.trace(P.conj().T @ O_dense @ O_dense @ P).real / g,
             np.trace(P.conj().T @ O_dense @ evolved @ O_dense @ P) / g]
    f = getattr(vt, "ftlm_dynamics_CPU" + suffix)
    at_ref = f(H, beta_ref, O, O, times, 50, 60, 3)
    for beta in HUGE_BETAS:
        r = f(H, beta, O, O, times, 50, 60, 3)
        for p in range(len(times)):
            assert r.correlations[p] == pytest.approx(at_ref.correlations[p], abs=GHOST_SPREAD[suffix])
            assert abs(r.correlations[p] - exact[p]) <= 4 * r.correlation_errors[p] + 1e-4, (beta, p)


def fermion_observable(vt, suffix, tag="CPU"):
    """N_0 on 8 spinless fermions with n = 4: 70 states, the count of the Sz = 0 ring of 8."""
    basis = vt.FermionBasis(8, sector(vt, n=[4]))
    return hamiltonian_class(vt, tag, suffix)(basis, vt.FermionSite(),
                                              opsum(vt, [(1.0, [("N", 0)])]))


def spin_observable(vt, suffix, sz, tag="CPU"):
    basis = vt.SpinHalfBasis(8, sector(vt, sz=[sz]))
    return hamiltonian_class(vt, tag, suffix)(basis, vt.SpinHalfSite(),
                                              opsum(vt, [(1.0, [("Sz", 0)])]))


def operator_calls(vt, suffix, H, O):
    f = lambda name: getattr(vt, name + "CPU" + suffix)
    psi = np.ones(H.dimension(), dtype=np.complex64 if suffix == "_FP32" else np.complex128)
    return {"observable 1": [lambda: f("ftlm_sweep_")(H, [0.5], [H, O], 2, 5),
                             lambda: f("ftlm_sweep_streamed_")(H, [0.5], [H, O], 2, 5),
                             lambda: f("ftlm_sample_")(H, [H, O], 2, 5)],
            "observable 0": [lambda: f("time_evolve_")(H, psi, [0.5], [O], 5)],
            "operator A": [lambda: f("ftlm_dynamics_")(H, 1.0, O, H, [0.0], 2, 5)],
            "operator B": [lambda: f("ftlm_dynamics_")(H, 1.0, H, O, [0.0], 2, 5)]}


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_operator_on_another_basis_of_the_same_dimension_is_refused(vt, suffix):
    H = heisenberg_ring(vt, 8, suffix=suffix)
    for which, calls in operator_calls(vt, suffix, H, fermion_observable(vt, suffix)).items():
        for call in calls:
            with pytest.raises(ValueError, match=f"^{which} is built on a FermionBasis, but the Hamiltonian on a "
                                                 f"SpinHalfBasis$"):
                call()
    up = spin_observable(vt, suffix, 1.0)
    H_down = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(8, sector(vt, sz=[-1.0])), vt.SpinHalfSite(),
                                                  vt.models.Heisenberg1D(8, 1.0, 1.0, True))
    for which, calls in operator_calls(vt, suffix, H_down, up).items():
        for call in calls:
            with pytest.raises(ValueError, match=fr"^{which} is built on a SpinHalfBasis with other states than the "
                                                 fr"Hamiltonian's \(both of dimension 56\)$"):
                call()


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_equal_bases_built_separately_are_the_same_space(vt, suffix):
    H = heisenberg_ring(vt, 8, suffix=suffix)  # Sz = 0, a basis of its own
    O_other = spin_observable(vt, suffix, 0.0)  # the same states in another basis object
    for calls in operator_calls(vt, suffix, H, O_other).values():
        for call in calls:
            call()
    same = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(8), vt.SpinHalfSite(), vt.models.Heisenberg1D(8))
    listed = hamiltonian_class(vt, "CPU", suffix)(  # every Sz: the listed form of the complete basis
        vt.SpinHalfBasis(8, sector(vt, sz=[s / 2 for s in range(-8, 9, 2)])), vt.SpinHalfSite(),
        opsum(vt, [(1.0, [("Sz", 0)])]))
    getattr(vt, "ftlm_sweep_CPU" + suffix)(same, [0.5], [listed], 2, 5)


def seconds_past_alarm(call, after=0.5):
    """Runs call with SIGALRM raising KeyboardInterrupt `after` seconds in; the
    time from the alarm to the interrupt reaching Python."""
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    start = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, after)
    try:
        call()
    except KeyboardInterrupt:
        return time.monotonic() - start - after
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    pytest.fail("the call ended before the alarm")


def test_ctrl_c_stops_each_long_phase_within_a_second(vt):
    H = heisenberg_ring(vt, 10, suffix="_FP64")
    samples = vt.ftlm_sample_CPU_FP64(H, [H], n_random=20, n_steps=100)
    big = heisenberg_ring(vt, 16, suffix="_FP64")
    phases = {
        "evaluation of a long grid": lambda: vt.ftlm_evaluate_sweep_CPU_FP64(samples, np.linspace(0, 5, 10 ** 6)),
        "long time grid of ftlm_dynamics_": lambda: vt.ftlm_dynamics_CPU_FP64(H, 1.0, H, H,
                                                                               np.linspace(0, 5, 2 * 10 ** 6), 1, 100),
        "sampling with projections": lambda: vt.ftlm_sample_CPU_FP64(big, [big], n_random=1000, n_steps=60),
    }
    for phase, call in phases.items():
        assert seconds_past_alarm(call) < 1.0, phase
    assert vt.ftlm_CPU_FP64(heisenberg_ring(vt, 4, suffix="_FP64"), 1.0, 3, 4).dimension == 6  # still usable


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_request_that_cannot_be_held_fails_at_once(vt, suffix):
    H = heisenberg_ring(vt, 10, suffix=suffix)
    f = lambda name: getattr(vt, name + "CPU" + suffix)
    too_many = 2 ** 31 - 1  # samples of 252 steps: 252² Ritz-vector entries each, beyond the address space
    samples = "2147483647 samples of at most 252 Lanczos steps in a space of 252 states"
    calls = [(lambda: f("ftlm_sample_")(H, [], too_many, 252), "ftlm_sample", samples + ": "),
             (lambda: f("ftlm_sweep_")(H, [1.0], [], too_many, 252), "ftlm_sweep", samples + ": "),
             (lambda: f("ftlm_")(H, 1.0, too_many, 252), "ftlm", samples + ": "),
             (lambda: f("ftlm_dynamics_")(H, 1.0, H, H, [0.0] * 10 ** 5, too_many, 100), "ftlm_dynamics",
              "2147483647 samples of at most 100 Lanczos steps in a space of 252 states at 100000 times: ")]
    for call, name, purpose in calls:
        start = time.monotonic()
        with pytest.raises(MemoryError) as refused:
            call()
        assert time.monotonic() - start < 1.0
        # the message says what did not fit: the call, the samples, the bytes in all and each table with its counts
        message = str(refused.value)
        assert message.startswith(name + "_CPU" + suffix + ": not enough memory for " + purpose), message
        assert re.search(r": \d+ bytes \([\d.e+]+ GiB\) in all: ", message), message
        assert "sample records (2147483647 × " in message or "sample weights (2147483647 × " in message, message
