"""Levels the Ritz values resolve stay apart in the Boltzmann weights, copies of one level (ghosts and the
samples' rounding) still count as one, and a merge that only some samples contradict is reported, against exact
thermal sums of dense diagonalisation. The band that makes huge β smooth was 4·m·ε·max|E| wide, 1e-4 at m = 100
in single precision: two doublets 1e-4 apart gave S = ln 4 instead of ln 2, a multiplet split by 1e-5 C = 0."""
import functools
import math
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import hamiltonian_class, opsum
from test_ftlm_limits import Thermal

ROUNDING = {"_FP32": 2e-4, "_FP64": 1e-10}
R = 50

# name: (sites, J, field h·ΣSz, β, n_steps list)
LEVEL_CASES = {
    "AF ring L=11, two doublets 1e-4 apart, beta*h = 100": (11, 1.0, 1e-4, 1e6, [100, 400]),
    "FM ring L=6, multiplet split by 1e-5, beta*delta = 1": (6, -1.0, 1e-5, 1e5, [100]),
    "FM ring L=6, one multiplet of 7 (copies only), beta = 1e6": (6, -1.0, 0.0, 1e6, [100]),
}


def ring_terms(L, J, field):
    return ref.heisenberg_terms(L, J, J, True) + ([(field, [("Sz", k)]) for k in range(L)] if field else [])


@functools.lru_cache(maxsize=None)
def ring_spectrum(L, J, field):
    return np.linalg.eigvalsh(ref.dense_hamiltonian(ring_terms(L, J, field), ref.spin_half_op, L,
                                                    list(range(2 ** L))))


def ring(vt, suffix, L, J, field):
    return hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(L), vt.SpinHalfSite(), opsum(vt, ring_terms(L, J, field)))


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("name", LEVEL_CASES)
def test_resolved_levels_stay_apart_and_copies_merge(vt, name, suffix):
    L, J, field, beta, steps = LEVEL_CASES[name]
    E = ring_spectrum(L, J, field)
    exact = Thermal(E, beta, R)
    H = ring(vt, suffix, L, J, field)
    for n in steps:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", RuntimeWarning)
            r = getattr(vt, "ftlm_sweep_CPU" + suffix)(H, [beta], [], R, n, 42)
        # double precision merges nothing it could tell apart; single precision may say that values it merged
        # could be distinct levels (it cannot tell a split finer than its copies' scatter from one level)
        if suffix == "_FP64":
            assert not caught, [str(w.message) for w in caught]
        for w in caught:
            assert "level merges Ritz values" in str(w.message)
        S, U, C = r.entropies[0], r.internal_energies[0], r.specific_heats[0]
        assert abs(S - exact.S) <= 4 * (exact.sigma_lnZ + beta * exact.sigma_U) + ROUNDING[suffix], (n, S, exact.S)
        assert abs(U - exact.U) <= 4 * exact.sigma_U + 1e-6 * abs(exact.U), (n, U, exact.U)
        assert abs(C - exact.C) <= 4 * exact.sigma_C + ROUNDING[suffix] * max(1, exact.C), (n, C, exact.C)
        if field == 0.0:  # the limit of one level: its 7 states, C = 0
            assert exact.S == pytest.approx(math.log(7)) and 0.0 <= C <= 1e-9
        one = getattr(vt, "ftlm_CPU" + suffix)(H, beta, R, n)  # ftlm_ draws with seed 42 too
        assert (one.entropy, one.internal_energy) == (S, U)


@pytest.mark.parametrize("name", ["ftlm_sweep_", "ftlm_", "ftlm_evaluate_sweep_", "ftlm_dynamics_"])
def test_a_merge_some_samples_contradict_is_reported_where_it_matters(vt, name):
    # FM ring L=6 split by 4e-6: a few samples resolve it in single precision, most do not, so the level is
    # taken as one: S = ln 7 at beta = 1e7 where exactly it is 0 (beta*delta = 40)
    H = ring(vt, "_FP32", 6, -1.0, 4e-6)
    f = getattr(vt, name + "CPU_FP32")
    calls = {"ftlm_sweep_": lambda beta: f(H, [1.0, beta], [], 30, 100, 42),
             "ftlm_": lambda beta: f(H, beta, 30, 100),
             "ftlm_evaluate_sweep_": lambda beta: f(vt.ftlm_sample_CPU_FP32(H, [], 30, 100, 42), [1.0, beta]),
             "ftlm_dynamics_": lambda beta: f(H, beta, H, H, [0.0], 30, 100, 42)}
    with pytest.warns(RuntimeWarning, match=r"_CPU_FP32: at beta=1e\+07 the lowest level merges Ritz values "
                                            r"[0-9.e+-]+ apart that may be distinct levels"):
        calls[name](1e7)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)  # at beta*delta = 4e-6 the merge changes nothing
        calls[name](1.0)


@pytest.mark.parametrize("seed", [42, 7])
def test_one_sample_is_evidence_enough_to_report_a_merge(vt, seed):
    # One sample, the FM ring L=6 split by 4e-6 at beta = 1e7: exactly S = 0 (one state left); a sample that merges
    # the multiplet gives ln 2 or more. Either the entropy is right or the call says it merged.
    H = ring(vt, "_FP32", 6, -1.0, 4e-6)
    samples = vt.ftlm_sample_CPU_FP32(H, [], 1, 100, seed)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        S = vt.ftlm_evaluate_sweep_CPU_FP32(samples, [1e7]).entropies[0]
    merged = [w for w in caught if "the lowest level merges Ritz values" in str(w.message)]
    assert abs(S) < 1e-3 or merged, S
