"""Both precisions of the finite-temperature functions against exact thermal sums of dense diagonalisation, and
the level-merge warning both ways: it comes where the result is wrong and stays away where it is right.

Single precision once reported Z = +inf at beta = 19 on the Heisenberg ring of 10 spins (exact Z = 1.8e37, below
float's 3.4e38): ln Z was cut at 85. And it warned at every beta >= 2e3 on rings of 10-14 spins with a unique
ground level (gap 0.36), "merges Ritz values 2.38e-05 apart", where U, C and S were exact: it compared one level's
Ritz values across samples, whose scatter is rounding, not evidence of a second level."""
import functools
import math
import warnings

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import hamiltonian_class, opsum, sector

R = 50
ROUNDING = {"_FP32": 2e-4, "_FP64": 1e-10}
LARGEST = {"_FP32": 3.4028234663852886e38, "_FP64": 1.7976931348623157e308}


def ring_terms(L, J, field=0.0):
    return ref.heisenberg_terms(L, J, J, True) + ([(field, [("Sz", k)]) for k in range(L)] if field else [])


def ising_terms(L, h):  # 4 Sz Sz + 2h Sx = σzσz + h σx, paramagnetic for h > 1: unique ground level, gap 1.0
    return [(4.0, [("Sz", k), ("Sz", (k + 1) % L)]) for k in range(L)] + [(2.0 * h, [("Sx", k)]) for k in range(L)]


# name: (sites, terms, Sz = 0 sector only, n_steps, betas; FP32 results wrong there: exactly where it must warn)
CASES = {
    "AF ring L=10, every Sz, beta=19: Z = 1.8e37": (10, ring_terms(10, 1.0), False, 100, [19.0], []),
    "AF ring L=10, Sz=0": (10, ring_terms(10, 1.0), True, 100, [2e3, 1e4, 1e7], []),
    "AF ring L=10, Sz=0, 400 steps": (10, ring_terms(10, 1.0), True, 400, [2e3, 1e7], []),
    "AF ring L=12, Sz=0": (12, ring_terms(12, 1.0), True, 100, [2e3, 1e7], []),
    "Ising ring L=10, h=1.5, 400 steps": (10, ising_terms(10, 1.5), False, 400, [2e3, 1e7], []),
    "FM ring L=6, one multiplet of 7": (6, ring_terms(6, -1.0), False, 100, [2e3, 1e7], []),
    "FM ring L=6, multiplet split by 4e-6": (6, ring_terms(6, -1.0, 4e-6), False, 100, [2e3, 1e7], [1e7]),
}


@functools.lru_cache(maxsize=None)
def spectrum(name):
    L, terms, sz0 = CASES[name][:3]
    words = [w for w in range(2 ** L) if not sz0 or bin(w).count("1") == L // 2]
    return np.linalg.eigvalsh(ref.dense_hamiltonian(terms, ref.spin_half_op, L, words))


class Exact:
    """ln Z, U, C, S of the spectrum E at beta > 0 and the spread of an R-sample estimate: a trace estimate
    D<r|diag(a)|r> has variance (D Σa² − (Σa)²)/(D + 1), divided by Z for a ratio."""

    def __init__(self, E, beta):
        w = np.exp(-beta * (E - E.min()))
        Z0, D = w.sum(), len(E)
        self.lnZ = math.log(Z0) - beta * E.min()
        self.U = (E * w).sum() / Z0
        var = ((E - self.U) ** 2 * w).sum() / Z0
        self.C = beta ** 2 * var
        self.S = math.log(Z0) + beta * (self.U - E.min())

        def spread(a):
            return math.sqrt(max(D * (a * a).sum() - a.sum() ** 2, 0) / (D + 1) / R) / Z0

        self.sigma_lnZ, self.sigma_U = spread(w), spread((E - self.U) * w)
        self.sigma_C = beta ** 2 * spread(((E - self.U) ** 2 - var) * w)


def misses(r, exact, beta, suffix):
    """What of Z, U, C, S misses the exact value by more than 4 spreads and the rounding."""
    tol, Z, wrong = ROUNDING[suffix], r.partition_functions[0], []
    largest = math.log(LARGEST[suffix])
    if exact.lnZ < largest - 1:  # Z fits in the precision: finite and right
        if not (0 < Z < math.inf) or abs(math.log(Z) - exact.lnZ) > 4 * exact.sigma_lnZ + tol * abs(exact.lnZ):
            wrong.append(f"Z {Z:.4g}, exact e^{exact.lnZ:.2f}")
    elif exact.lnZ > largest + 1 and Z != math.inf:
        wrong.append(f"Z {Z:.4g} beyond the precision")
    for what, got, want, spread, scale in (
            ("U", r.internal_energies[0], exact.U, 4 * exact.sigma_U, max(1, abs(exact.U))),
            ("C", r.specific_heats[0], exact.C, 4 * exact.sigma_C, max(1, exact.C)),
            ("S", r.entropies[0], exact.S, 4 * (exact.sigma_lnZ + beta * exact.sigma_U), 1 + abs(exact.S))):
        if abs(got - want) > spread + tol * scale:
            wrong.append(f"{what} {got:.6g}, exact {want:.6g}")
    return wrong


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("name", CASES)
def test_thermal_sums_and_the_level_warning_both_ways(vt, name, suffix):
    L, terms, sz0, steps, betas, wrong_in_fp32 = CASES[name]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0])) if sz0 else vt.SpinHalfBasis(L)
    H = hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms))
    samples = getattr(vt, "ftlm_sample_CPU" + suffix)(H, [], R, steps, 42)  # the vectors ftlm_sweep_ draws
    E = spectrum(name)
    for beta in betas:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", RuntimeWarning)
            r = getattr(vt, "ftlm_evaluate_sweep_CPU" + suffix)(samples, [beta])
        wrong = misses(r, Exact(E, beta), beta, suffix)
        said = [str(w.message) for w in caught]
        assert bool(wrong) == (suffix == "_FP32" and beta in wrong_in_fp32), (beta, wrong)
        assert bool(said) == bool(wrong), (beta, wrong, said)
        for message in said:
            assert "the lowest level merges Ritz values" in message, message
