"""Single-precision FTLM on a Hamiltonian with a diagonal offset its moves do not see: the Heisenberg ring of 10
spins on the Sz = 1 sector plus a field h·ΣSz, which adds exactly h to every diagonal element. C and S do not depend
on an energy offset, and U, F move by exactly h·Sz = h.

A float product H·v rounds by ε·‖H v‖, so a recurrence on H itself loses ε·h of the ring's accuracy: at h = 1e5 it
once gave C(β = 10) = 0.596 for the exact 0.279 and U(β = 100) 0.13 below E0, at h = 1e4 C(β = 100) = 0.313 for 0,
all without a warning. Each case is checked three ways: against the exact thermal sums of a dense spectrum built by
hand (to within what sampling costs FP64 at h = 0 with the same seed and arguments), against that FP64 run itself
(the same random vectors, so only the float rounding of the ring's own scale is left), and without a
RuntimeWarning."""
import functools
import math
import warnings

import numpy as np
import pytest

import dense_reference as ref
from dynamics_reference import thermal_correlation
from hamiltonian_support import hamiltonian_class, opsum, sector

L, SZ = 10, 1.0
FIELDS = [0.0, 1e4, 1e5]
BETAS = [3.0, 10.0, 100.0]
R, STEPS, SEED = 30, 100, 3
RING_ROUNDING = 1e-4  # FP32 against FP64 with the same vectors: float rounding of the ring's own scale (J = 1)
EPS32 = float(np.finfo(np.float32).eps)


def ring_terms(h):
    return ref.heisenberg_terms(L, 1.0, 1.0, True) + ([(h, [("Sz", k)]) for k in range(L)] if h else [])


def hamiltonian(vt, h, suffix, terms=None):
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[SZ]))
    return hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms or ring_terms(h)))


@functools.lru_cache(maxsize=None)
def dense_ring(h):
    """The dense H of the sector at field h, built from the terms by Kronecker products, and its spectrum."""
    words = [w for w in range(2 ** L) if bin(w).count("1") == L // 2 + int(SZ)]
    dense = ref.dense_hamiltonian(ring_terms(h), ref.spin_half_op, L, words)
    return dense, np.linalg.eigvalsh(dense)


def exact_thermo(h, beta):
    """U, C, S, F of the dense spectrum at β > 0, the weights relative to its lowest level."""
    E = dense_ring(h)[1]
    w = np.exp(-beta * (E - E[0]))
    Z0 = w.sum()
    U = (E * w).sum() / Z0
    C = beta ** 2 * (((E - U) ** 2) * w).sum() / Z0
    lnZ = math.log(Z0) - beta * E[0]
    return {"U": U, "C": C, "S": lnZ + beta * U, "F": -lnZ / beta}


def quiet(call):
    """The call's result; a RuntimeWarning fails the test."""
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        return call()


def sweep_of(vt, kind, H, suffix):
    """(U, C, S, F) lists on BETAS of one way to reach a sweep."""
    if kind == "sweep":
        r = getattr(vt, "ftlm_sweep_CPU" + suffix)(H, BETAS, [], R, STEPS, SEED)
    elif kind == "streamed":
        r = getattr(vt, "ftlm_sweep_streamed_CPU" + suffix)(H, BETAS, [], R, STEPS, SEED)
    elif kind == "stored samples":
        samples = getattr(vt, "ftlm_sample_CPU" + suffix)(H, [], R, STEPS, SEED)
        r = getattr(vt, "ftlm_evaluate_sweep_CPU" + suffix)(samples, BETAS)
    else:  # one β per call, seed 42
        points = [getattr(vt, "ftlm_CPU" + suffix)(H, beta, R, STEPS) for beta in BETAS]
        return {"U": [p.internal_energy for p in points], "C": [p.specific_heat for p in points],
                "S": [p.entropy for p in points], "F": [p.free_energy for p in points]}
    return {"U": list(r.internal_energies), "C": list(r.specific_heats), "S": list(r.entropies),
            "F": list(r.free_energies)}


@functools.lru_cache(maxsize=None)
def fp64_at_zero_field(vt, kind):
    return sweep_of(vt, kind, hamiltonian(vt, 0.0, "_FP64"), "_FP64")


@pytest.mark.parametrize("kind", ["sweep", "streamed", "stored samples", "single beta"])
@pytest.mark.parametrize("h", FIELDS)
def test_fp32_thermodynamics_do_not_see_the_offset(vt, kind, h):
    got = quiet(lambda: sweep_of(vt, kind, hamiltonian(vt, h, "_FP32"), "_FP32"))
    same_vectors = fp64_at_zero_field(vt, kind)
    for b, beta in enumerate(BETAS):
        exact, exact_zero = exact_thermo(h, beta), exact_thermo(0.0, beta)
        for q in ("C", "S"):  # offset-free: the exact values at h are those at 0
            assert exact[q] == pytest.approx(exact_zero[q], rel=1e-6, abs=1e-9), (q, beta)
            near = RING_ROUNDING * max(1.0, abs(same_vectors[q][b]))
            sampling = abs(same_vectors[q][b] - exact[q])  # what the random vectors cost FP64 at h = 0
            assert abs(got[q][b] - same_vectors[q][b]) <= near, (q, beta, got[q][b], same_vectors[q][b])
            assert abs(got[q][b] - exact[q]) <= sampling + near, (q, beta, got[q][b], exact[q])
        for q in ("U", "F"):  # moved by exactly h·Sz, right to the float rounding of their own size
            moved = same_vectors[q][b] + h * SZ
            own = 4 * EPS32 * abs(moved) + RING_ROUNDING * max(1.0, abs(same_vectors[q][b]))
            assert abs(got[q][b] - moved) <= own, (q, beta, got[q][b] - h * SZ, same_vectors[q][b])
            assert abs(exact[q] - exact_zero[q] - h * SZ) <= 1e-9 * max(1.0, h)


def test_the_ground_limit_is_the_lowest_level_with_the_offset(vt):
    """At β = 100 only the unique ground level of the dense spectrum is left: U = F = E0 (h included), C = 0."""
    h = 1e5
    E0 = dense_ring(h)[1][0]
    r = quiet(lambda: vt.ftlm_sweep_CPU_FP32(hamiltonian(vt, h, "_FP32"), [100.0], [], R, STEPS, SEED))
    assert abs(r.internal_energies[0] - E0) <= 4 * EPS32 * abs(E0) + 1e-4
    assert abs(r.free_energies[0] - E0) <= 4 * EPS32 * abs(E0) + 1e-4
    assert abs(r.specific_heats[0]) <= 1e-4


@pytest.mark.parametrize("h", FIELDS)
def test_fp32_dynamics_do_not_see_the_offset(vt, h):
    """C(t) = Tr[e^{−βH} A(t) B]/Z with A = B = Sz_0: A(t) is the same for H and H − h·Sz."""
    beta, times, terms = 2.0, [0.0, 0.5, 2.0, 5.0], [(1.0, [("Sz", 0)])]
    words = [w for w in range(2 ** L) if bin(w).count("1") == L // 2 + int(SZ)]
    A_dense = ref.dense_hamiltonian(terms, ref.spin_half_op, L, words)
    exact = thermal_correlation(dense_ring(h)[0], A_dense, A_dense, beta, times)
    assert np.allclose(exact, thermal_correlation(dense_ring(0.0)[0], A_dense, A_dense, beta, times), atol=1e-9)

    def run(h, suffix):
        H, A = hamiltonian(vt, h, suffix), hamiltonian(vt, 0.0, suffix, terms)
        return np.array(getattr(vt, "ftlm_dynamics_CPU" + suffix)(H, beta, A, A, times, 20, 60, SEED).correlations)

    got, same_vectors = quiet(lambda: run(h, "_FP32")), run(0.0, "_FP64")
    assert np.abs(got - same_vectors).max() <= RING_ROUNDING, (got, same_vectors)
    assert np.abs(got - exact).max() <= np.abs(same_vectors - exact).max() + RING_ROUNDING, (got, exact)
