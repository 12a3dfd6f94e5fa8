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
            assert (r.specific_heat, r.entropy) == (0.0, 0.0)
            if suffix == "_FP32":
                continue  # the dynamics' two passes may round the lowest Ritz value apart by an ulp
            one = hamiltonian_class(vt, tag, suffix)(vt.SpinHalfBasis(10, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                                     opsum(vt, [(4.0, [("Sz", 0), ("Sz", 0)])]))  # 1
            d = getattr(vt, "ftlm_dynamics_" + tag + suffix)(H, sign * beta, one, one, [0.0, 1.0], 3, 40)
            assert d.correlations == pytest.approx([1.0, 1.0], abs=tol)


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
    calls = [(lambda: f("ftlm_sample_")(H, [], too_many, 252), samples + ": "),
             (lambda: f("ftlm_sweep_")(H, [1.0], [], too_many, 252), samples + ": "),
             (lambda: f("ftlm_")(H, 1.0, too_many, 252), samples + ": "),
             (lambda: f("ftlm_dynamics_")(H, 1.0, H, H, [0.0] * 10 ** 5, too_many, 100),
              "2147483647 samples of at most 100 Lanczos steps in a space of 252 states at 100000 times: ")]
    for call, purpose in calls:
        start = time.monotonic()
        with pytest.raises(MemoryError) as refused:
            call()
        assert time.monotonic() - start < 1.0
        # the message says what did not fit: the samples, the bytes in all and each table with its counts
        message = str(refused.value)
        assert message.startswith("not enough memory for " + purpose), message
        assert re.search(r": \d+ bytes \([\d.e+]+ GiB\) in all: ", message), message
        assert "sample records (2147483647 × " in message or "sample weights (2147483647 × " in message, message
