"""Finite-temperature Lanczos thermodynamics against dense diagonalisation.

The estimates are random: with R normalised complex Gaussian vectors a trace
estimate D<r|A|r> of a Hermitian A has variance (D Tr A^2 - (Tr A)^2)/(D + 1).
A ratio estimate <f> = Tr(f rho)/Tr(rho) fluctuates, to first order, like the
trace estimate of A = (f - <f>) rho divided by Z, so each quantity gets its
expected spread from the dense spectrum, not from the code's own error bars.
"""
import math

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import VARIANTS, hamiltonian_class, opsum, sector
from test_solver_feedback import test_ctrl_c_stops_a_running_solve_with_keyboard_interrupt as _stops_on_ctrl_c

L = 5  # D = 32, no symmetry sector
OBSERVABLE = [(1.0, [("Sz", 0), ("Sz", 1)]), (0.5, [("Sx", 2)])]
N_RANDOM, N_STEPS = 40, 40  # n_steps >= D: each sample's quadrature is exact
BETAS = [0.3, 1.0, 3.0]
ROUNDING = {"_FP32": 2e-4, "_FP64": 1e-10}


def chain_terms(L, offset=0.0, seed=5):
    rng = np.random.default_rng(seed)
    terms = []
    for b in range(L - 1):
        J, Jz = rng.uniform(0.5, 1.5, size=2)
        terms += [(0.5 * J, [("Sp", b), ("Sm", b + 1)]), (0.5 * J, [("Sm", b), ("Sp", b + 1)]),
                  (Jz, [("Sz", b), ("Sz", b + 1)])]
    terms += [(0.3 * h, [("Sz", k)]) for k, h in enumerate(rng.uniform(0.5, 1.5, size=L))]
    terms += [(0.4 * h, [("Sx", k)]) for k, h in enumerate(rng.uniform(0.5, 1.5, size=L))]
    if offset:
        terms.append((4.0 * offset, [("Sz", 0), ("Sz", 0)]))  # offset * 1
    return terms


def build(vt, tag, suffix, terms, n_sites=L, basis=None):
    basis = basis or vt.SpinHalfBasis(n_sites, vt.Sector())
    return hamiltonian_class(vt, tag, suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms))


def dense(terms, n_sites=L):
    return ref.dense_hamiltonian(terms, ref.spin_half_op, n_sites, list(range(2 ** n_sites)))


class Exact:
    """Thermal averages of the dense model and the spread of R-sample estimates."""

    def __init__(self, h, o, beta, R):
        E, V = np.linalg.eigh(h)
        D = len(E)
        w = np.exp(-beta * (E - E[0]))
        Z0 = w.sum()
        self.lnZ = math.log(Z0) - beta * E[0]
        self.U = (E * w).sum() / Z0
        var_E = ((E - self.U) ** 2 * w).sum() / Z0
        self.C = beta ** 2 * var_E
        o_eig = V.conj().T @ o @ V
        self.O = np.trace(o_eig @ np.diag(w)).real / Z0

        def spread(A):  # std of the R-sample mean of D<r|A|r>, divided by Z
            tr, tr2 = np.trace(A).real, np.trace(A @ A).real
            return math.sqrt(max(D * tr2 - tr * tr, 0) / (D + 1) / R) / Z0

        self.sigma_lnZ = spread(np.diag(w))  # relative spread of Z
        self.sigma_U = spread(np.diag((E - self.U) * w))
        self.sigma_C = beta ** 2 * spread(np.diag(((E - self.U) ** 2 - var_E) * w))
        half = np.diag(np.sqrt(w))
        self.sigma_O = spread(half @ (o_eig - self.O * np.eye(D)) @ half)


@pytest.fixture(scope="module")
def model():
    terms = chain_terms(L)
    return terms, dense(terms), dense(OBSERVABLE)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_sweep_within_statistical_spread_of_dense_results(vt, model, tag, suffix):
    terms, h, o = model
    H, O = build(vt, tag, suffix, terms), build(vt, tag, suffix, OBSERVABLE)
    res = getattr(vt, "ftlm_sweep_" + tag + suffix)(H, BETAS, [O], N_RANDOM, N_STEPS, 11)
    tol = ROUNDING[suffix]
    for b, beta in enumerate(BETAS):
        ex = Exact(h, o, beta, N_RANDOM)
        assert abs(math.log(res.partition_functions[b]) - ex.lnZ) <= 4 * ex.sigma_lnZ + tol * max(1, abs(ex.lnZ))
        assert abs(res.free_energies[b] + ex.lnZ / beta) <= (4 * ex.sigma_lnZ + tol * abs(ex.lnZ)) / beta
        assert abs(res.internal_energies[b] - ex.U) <= 4 * ex.sigma_U + tol
        assert abs(res.specific_heats[b] - ex.C) <= 4 * ex.sigma_C + tol
        value, error = res.observable_expectations[0][b], res.observable_errors[0][b]
        assert abs(value.real - ex.O) <= 4 * ex.sigma_O + tol and abs(value.imag) <= tol
        # The reported error bar estimates the same spread from the samples.
        assert 0.5 * ex.sigma_O <= error <= 2 * ex.sigma_O
        assert 1 <= res.effective_samples[b] <= N_RANDOM
        assert res.entropies[b] == pytest.approx(beta * (res.internal_energies[b] - res.free_energies[b]), rel=1e-5)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_infinite_temperature_is_exact(vt, model, suffix):
    terms, h, _ = model
    res = getattr(vt, "ftlm_sweep_CPU" + suffix)(build(vt, "CPU", suffix, terms), [0.0, 0.0], n_random=7)
    D = 2 ** L
    tol = ROUNDING[suffix]
    assert res.partition_functions == pytest.approx([D, D], rel=tol)
    assert res.entropies == pytest.approx([math.log(D)] * 2, rel=tol)
    assert res.free_energies == [0.0, 0.0] and res.specific_heats == [0.0, 0.0]


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_closed_forms_of_constant_and_one_state_hamiltonians(vt, tag, suffix):
    tol = ROUNDING[suffix]
    betas = [0.5, 2.0]
    c = -1.25
    const = getattr(vt, "ftlm_sweep_" + tag + suffix)(build(vt, tag, suffix, [(4 * c, [("Sz", 0), ("Sz", 0)])], 3),
                                                      betas, n_random=5, n_steps=10)
    for b, beta in enumerate(betas):
        assert const.partition_functions[b] == pytest.approx(8 * math.exp(-beta * c), rel=tol)
        assert const.internal_energies[b] == pytest.approx(c, rel=tol)
        assert const.free_energies[b] == pytest.approx(c - math.log(8) / beta, rel=tol)
        assert const.specific_heats[b] == pytest.approx(0, abs=tol) and const.entropies[b] == pytest.approx(math.log(8))
    # Sz = 3/2 on three sites: one state, energy = its diagonal element h (the chain without its transverse
    # field, which would leave the sector and be refused as a Hamiltonian there).
    one_terms = [t for t in chain_terms(3) if t[1][0][0] != "Sx"]
    basis = vt.SpinHalfBasis(3, sector(vt, sz=[1.5]))
    H = build(vt, tag, suffix, one_terms, 3, basis)
    h = H.diagonal()[0].real
    one = getattr(vt, "ftlm_sweep_" + tag + suffix)(H, betas, n_random=4)
    for b, beta in enumerate(betas):
        assert one.partition_functions[b] == pytest.approx(math.exp(-beta * h), rel=tol)
        assert one.internal_energies[b] == pytest.approx(h, rel=tol) == one.free_energies[b]
        assert one.specific_heats[b] == pytest.approx(0, abs=tol) and one.entropies[b] == pytest.approx(0, abs=tol)
        assert one.effective_samples[b] == pytest.approx(4)


def test_finite_differences_of_ln_z_give_minus_u(vt, model):
    terms, _, _ = model
    step = 1e-3
    grid = list(np.arange(0.2, 2.0, step))
    res = vt.ftlm_sweep_streamed_CPU_FP64(build(vt, "CPU", "_FP64", terms), grid, n_random=6, n_steps=20)
    lnZ = np.log(res.partition_functions)
    derivative = (lnZ[2:] - lnZ[:-2]) / (2 * step)
    assert np.allclose(-derivative, res.internal_energies[1:-1], atol=1e-5)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_workflows_and_backends_agree(vt, model, suffix):
    terms, _, _ = model
    grid = [1.0, 0.0, 0.5, 0.5, 2.0]
    rel = ROUNDING[suffix]
    results = {}
    for tag in ("Serial", "CPU"):
        H, O = build(vt, tag, suffix, terms), build(vt, tag, suffix, OBSERVABLE)
        args = (H, grid, [O, H], 9, 12, 3)
        f = lambda name: getattr(vt, name + tag + suffix)
        streamed = f("ftlm_sweep_streamed_")(*args)
        assert fields(f("ftlm_sweep_")(*args)) == fields(streamed) == fields(f("ftlm_sweep_streamed_")(*args))
        stored = f("ftlm_evaluate_sweep_")(f("ftlm_sample_")(H, [O, H], 9, 12, 3), grid)
        assert_close(fields(stored), fields(streamed), rel)
        results[tag] = streamed
        # one point of the default sweep is ftlm_
        single = f("ftlm_")(H, 0.7)
        point = f("ftlm_sweep_streamed_")(H, [0.7])
        assert [single.partition_function, single.free_energy, single.internal_energy, single.specific_heat,
                single.entropy, single.effective_samples] == [point.partition_functions[0], point.free_energies[0],
                                                              point.internal_energies[0], point.specific_heats[0],
                                                              point.entropies[0], point.effective_samples[0]]
        assert single.observable_expectations == [] and single.observable_errors == []
    assert_close(fields(results["Serial"]), fields(results["CPU"]), rel)
    r = results["CPU"]
    assert r.beta_grid == grid and r.entropies[0] != r.entropies[1] and r.entropies[2] == r.entropies[3]
    assert r.entropies[1] == pytest.approx(math.log(2 ** L))  # ln D at beta = 0
    # H as an observable reproduces U while the Lanczos vectors stay orthogonal.
    assert [z.real for z in r.observable_expectations[1]] == pytest.approx(r.internal_energies, rel=1e2 * rel)


def fields(r):
    return [r.dimension, r.beta_grid, r.partition_functions, r.free_energies, r.internal_energies, r.specific_heats,
            r.entropies, r.effective_samples, r.observable_expectations, r.observable_errors]


def assert_close(a, b, rel):
    assert a[:2] == b[:2]
    for x, y in zip(a[2:], b[2:]):
        assert np.allclose(np.asarray(x), np.asarray(y), rtol=rel, atol=rel)


def test_single_precision_specific_heat_survives_a_large_offset(vt):
    """C from moments of E - E_min: a constant -200 in H must not cancel it away."""
    terms = chain_terms(L, offset=-200.0)
    grid = [0.5, 1.0, 2.0, 4.0]
    c32 = vt.ftlm_sweep_CPU_FP32(build(vt, "CPU", "_FP32", terms), grid, n_random=10, n_steps=32).specific_heats
    c64 = vt.ftlm_sweep_CPU_FP64(build(vt, "CPU", "_FP64", terms), grid, n_random=10, n_steps=32).specific_heats
    assert np.allclose(c32, c64, rtol=1e-3, atol=1e-4)
    assert min(c64) > 0.01


FUNCTIONS_WITH_OBSERVABLES = ["ftlm_sweep_", "ftlm_sample_", "ftlm_sweep_streamed_"]


@pytest.mark.parametrize("name", FUNCTIONS_WITH_OBSERVABLES)
@pytest.mark.parametrize("n_sites", [L + 1, L - 1])
def test_observable_of_another_dimension_is_refused(vt, model, name, n_sites):
    terms, _, _ = model
    H = build(vt, "CPU", "_FP64", terms)
    wrong = build(vt, "CPU", "_FP64", [(1.0, [("Sz", 0)])], n_sites)
    args = (H, [H, wrong], 3, 5) if name == "ftlm_sample_" else (H, [0.5], [H, wrong], 3, 5)
    message = f"^observable 1 has dimension {2 ** n_sites}, but the Hamiltonian has dimension {2 ** L}$"
    with pytest.raises(ValueError, match=message):
        getattr(vt, name + "CPU_FP64")(*args)


def test_grid_entry_that_is_not_a_number_is_refused(vt, model):
    H = build(vt, "CPU", "_FP64", model[0])
    for call in (lambda: vt.ftlm_sweep_streamed_CPU_FP64(H, [0.5, math.nan]),
                 lambda: vt.ftlm_evaluate_sweep_CPU_FP64(vt.ftlm_sample_CPU_FP64(H, n_random=2), [math.nan]),
                 lambda: vt.ftlm_CPU_FP64(H, math.nan)):
        with pytest.raises(ValueError, match="not a number"):
            call()


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_degenerate_input_gives_empty_records(vt, model, tag, suffix):
    H = build(vt, tag, suffix, model[0])
    f = lambda name: getattr(vt, name + tag + suffix)
    for res in (f("ftlm_sweep_")(H, [1.0], n_random=0), f("ftlm_sweep_streamed_")(H, [1.0], n_steps=0),
                f("ftlm_sweep_")(H, []), f("ftlm_evaluate_sweep_")(f("ftlm_sample_")(H, n_random=-1), [1.0])):
        assert res.dimension == 0 and res.beta_grid == [] and res.partition_functions == []
        assert res.observable_expectations == []
    assert len(f("ftlm_sample_")(H, n_random=0)) == 0 == f("ftlm_sample_")(H, n_steps=0).num_samples
    single = f("ftlm_")(H, 0.25, n_random=0)
    assert (single.dimension, single.beta, single.partition_function, single.entropy) == (2 ** L, 0.25, 0, 0)
    empty = build(vt, tag, suffix, model[0], basis=vt.SpinHalfBasis(L, sector(vt, sz=[9.0])))
    with pytest.warns(RuntimeWarning, match="has dimension 0"):
        single = f("ftlm_")(empty, 2.0)
    assert single.dimension == 0 and single.beta == 2.0


def test_python_arguments_and_records(vt, model):
    H = build(vt, "Serial", "_FP64", model[0])
    samples = vt.ftlm_sample_Serial_FP64(H, (H,), n_random=3, n_steps=6, seed=2 ** 64 - 1)
    assert len(samples) == samples.num_samples == 3
    first = vt.ftlm_evaluate_sweep_CPU_FP64(samples, [1.0, 2.0])
    assert fields(first) == fields(vt.ftlm_evaluate_sweep_Serial_FP64(samples, [1.0, 2.0]))
    assert first.dimension == 2 ** L and len(first.observable_errors) == 1
    defaults = vt.ftlm_sweep_Serial_FP64(H, [1.0])
    assert fields(defaults) == fields(vt.ftlm_sweep_Serial_FP64(H, [1.0], [], 50, 100, 42))
    for bad in (dict(seed=-1), dict(seed=2 ** 64), dict(observables=[H, build(vt, "CPU", "_FP64", model[0])]),
                dict(n_random=2.0)):
        with pytest.raises(TypeError):
            vt.ftlm_sweep_Serial_FP64(H, [1.0], **bad)
    with pytest.raises(TypeError):
        vt.ftlm_Serial_FP64(H, 1.0, seed=1)
    with pytest.raises(TypeError):
        vt.ftlm_evaluate_sweep_Serial_FP64(vt.ftlm_sample_Serial_FP32(build(vt, "Serial", "_FP32", model[0])), [1.0])
    for cls in ("FTLMResult_FP32", "FTLMSweepResult_FP64", "FTLMSamples_FP64"):
        with pytest.raises(TypeError):
            getattr(vt, cls)()
    with pytest.raises(AttributeError):
        samples.num_samples = 4
    first.beta_grid = (0.5,)
    assert first.beta_grid == [0.5] and first.partition_functions != []
    single = vt.ftlm_Serial_FP32(build(vt, "Serial", "_FP32", model[0]), 0.1)
    assert single.beta == pytest.approx(0.1) and single.beta != 0.1  # rounded to single precision


def test_ctrl_c_stops_a_sweep():
    _stops_on_ctrl_c("CPU", "vt.ftlm_sweep_CPU_FP64(H, [1.0], [H], n_random=1000)")
