"""Every solver function of every Hamiltonian class at its degenerate
arguments: counts 0 and 1 (maxiter, n_steps, n_random, n_iter, n_eig),
n_eig = D and D + 1, an H of dimension 0 and of dimension 1, the zero H, and
counts or tolerances that mean nothing. Each row gives the call, the result
it must return (against the exact answer of the tiny model: a dense matrix
written down by hand, exact thermal sums, expm, a dense solve) and the
warnings the user must see, or the refusal. A count of 0 once crashed the
single-precision Lanczos functions; a row here runs every such call."""
import math
import warnings
from dataclasses import dataclass, field
from typing import Callable

import numpy as np
import pytest
from scipy.linalg import expm

import dense_reference as ref
from hamiltonian_support import DTYPE, VARIANTS, hamiltonian_class, sector

# Agreement with the exact answers, per precision (values of order one).
CLOSE = {"_FP32": 2e-5, "_FP64": 1e-10}
# The tolerance a solver call passes: one each precision reaches.
DAVIDSON_TOL = {"_FP32": 1e-4, "_FP64": 1e-8}
CV_TOL = {"_FP32": 1e-5, "_FP64": 1e-8}
SINGLE_ENERGY = 0.75  # three up spins on the 3-site ring: three bonds of 1/4
BETA = 1.0
TIMES = [0.0, 1.0]
E0, OMEGA, ETA = 0.0, 1.0, 0.1


@dataclass
class Model:
    """H of one class, a normalised random state x of its space and H written out densely."""
    H: object
    x: np.ndarray
    dense: np.ndarray
    suffix: str

    def close(self, got, want):
        return np.allclose(np.asarray(got), np.asarray(want), rtol=CLOSE[self.suffix], atol=CLOSE[self.suffix])


def build(vt, name, tag, suffix):
    cls = hamiltonian_class(vt, tag, suffix)
    if name == "empty":  # no word of 3 spins has Sz = 0
        basis = vt.SpinHalfBasis(3, sector(vt, sz=[0.0]))
        H, dense = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(3, 1.0, 1.0, True)), np.zeros((0, 0))
    elif name == "single":  # all three spins up
        basis = vt.SpinHalfBasis(3, sector(vt, sz=[1.5]))
        H, dense = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(3, 1.0, 1.0, True)), [[SINGLE_ENERGY]]
    elif name == "zero":
        H, dense = cls(vt.SpinHalfBasis(3), vt.SpinHalfSite(), vt.OpSum()), np.zeros((8, 8))
    else:  # "ring": the Heisenberg ring of 4 sites, full space
        basis = vt.SpinHalfBasis(4)
        H = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(4, 1.0, 1.0, True))
        dense = ref.dense_hamiltonian(ref.heisenberg_terms(4, 1.0, 1.0, True), ref.spin_half_op, 4,
                                      ref.words_of(basis))
    D = H.dimension()
    rng = np.random.default_rng(5)
    x = rng.normal(size=D) + 1j * rng.normal(size=D)
    x = (x / np.linalg.norm(x)) if D else x
    return Model(H, x.astype(DTYPE[suffix]), np.asarray(dense, dtype=complex), suffix)


# What the user must see: a result with these warnings, or a refusal.
DIM0 = "{name}: H has dimension 0: SpinHalfBasis(N=3, sz=[0]) holds no states; the results are zeros and empty arrays"


def count(parameter, value):
    return "{name}: " + f"{parameter} = {value} is not positive; the results are zeros and empty arrays"


def not_converged(steps, tol, what):
    return "{name} did not converge within " + f"{steps} steps (tol={tol}); {what} the last estimate"


@dataclass
class Refused:
    message: str
    error: type = ValueError


@dataclass
class Case:
    base: str
    model: str
    call: Callable  # (function getter, Model) → result
    check: Callable = None  # (result, Model) → bool
    warns: list = field(default_factory=list)
    refused: Refused = None
    label: str = ""


def case_id(c):
    return f"{c.base}{c.model}-{c.label}"


# ------------------------------------------------------------------ Lanczos

def lanczos_is(E, norm):
    def check(r, m):
        return type(r[0]) is float and r[1].shape == (m.H.dimension(),) and m.close(r[0], E) and \
            m.close(np.linalg.norm(r[1]), norm)
    return check


def lanczos_ground_state(r, m):
    E = np.linalg.eigvalsh(m.dense)[0]
    psi = r[1].astype(complex)
    return m.close(r[0], E) and m.close(np.linalg.norm(psi), 1) and \
        np.linalg.norm(m.dense @ psi - E * psi) < 30 * math.sqrt(CLOSE[m.suffix])


LANCZOS_CASES = [
    c for base in ("lanczos_ground_state_", "lanczos_two_pass_") for c in [
        Case(base, "empty", lambda f, m, b=base: f(b)(m.H, 0), lanczos_is(0.0, 0.0), [DIM0], label="maxiter0"),
        Case(base, "empty", lambda f, m, b=base: f(b)(m.H, -1), lanczos_is(0.0, 0.0), [DIM0], label="maxiter-1"),
        Case(base, "single", lambda f, m, b=base: f(b)(m.H, 0), lanczos_is(0.0, 0.0),
             [not_converged(0, "1e-12", "the returned ground state is")], label="maxiter0"),
        Case(base, "single", lambda f, m, b=base: f(b)(m.H, 1), lanczos_is(SINGLE_ENERGY, 1.0), label="maxiter1"),
        Case(base, "zero", lambda f, m, b=base: f(b)(m.H, 0), lanczos_is(0.0, 0.0),
             [not_converged(0, "1e-12", "the returned ground state is")], label="maxiter0"),
        Case(base, "zero", lambda f, m, b=base: f(b)(m.H, 1), lanczos_is(0.0, 1.0), label="maxiter1"),
        Case(base, "ring", lambda f, m, b=base: f(b)(m.H, 16), lanczos_ground_state, label="maxiterD"),
        Case(base, "ring", lambda f, m, b=base: f(b)(m.H, -1), refused=Refused("vector::reserve"), label="maxiter-1"),
        Case(base, "ring", lambda f, m, b=base: f(b)(m.H, 200, math.inf), refused=Refused("tol must be finite"),
             label="tol-inf"),
        Case(base, "ring", lambda f, m, b=base: f(b)(m.H, 200, -math.inf), refused=Refused("tol must be finite"),
             label="tol-minus-inf"),
        Case(base, "ring", lambda f, m, b=base: f(b)(m.H, 200, math.nan),
             refused=Refused("tol must be a number, not NaN"), label="tol-nan"),
    ]
]


# ------------------------------------------------------------------ Davidson

def davidson(n_eig, max_subspace=20, tol=None):
    return lambda f, m: f("davidson_lowest_")(m.H, n_eig, max_subspace,
                                             DAVIDSON_TOL[m.suffix] if tol is None else tol)


def davidson_lowest(n):
    """The n lowest levels of the dense matrix, with orthonormal vectors whose residuals lie within tol."""
    def check(r, m):
        levels = np.linalg.eigvalsh(m.dense)[:n] if n else np.zeros(0)
        V = np.array(r.eigenvectors, dtype=complex).reshape(len(r.eigenvectors), m.H.dimension())
        residuals = [np.linalg.norm(m.dense @ v - e * v) for e, v in zip(r.eigenvalues, V)]
        return len(r.eigenvalues) == len(levels) and m.close(r.eigenvalues, levels) and \
            m.close(V.conj() @ V.T, np.eye(len(levels))) and \
            all(res <= 4 * DAVIDSON_TOL[m.suffix] for res in residuals)
    return check


DAVIDSON_CASES = [
    Case("davidson_lowest_", "empty", davidson(1), davidson_lowest(0), [DIM0], label="n_eig1"),
    Case("davidson_lowest_", "empty", davidson(-1), davidson_lowest(0), [DIM0], label="n_eig-1"),
    Case("davidson_lowest_", "single", davidson(1), davidson_lowest(1), label="n_eig1=D"),
    Case("davidson_lowest_", "single", davidson(2), davidson_lowest(1), label="n_eig2=D+1"),
    Case("davidson_lowest_", "zero", davidson(0), davidson_lowest(0), [count("n_eig", 0)], label="n_eig0"),
    Case("davidson_lowest_", "zero", davidson(1), davidson_lowest(1), label="n_eig1"),
    Case("davidson_lowest_", "zero", davidson(8), davidson_lowest(8), label="n_eig=D"),
    Case("davidson_lowest_", "zero", davidson(9), davidson_lowest(8), label="n_eig=D+1"),
    Case("davidson_lowest_", "ring", davidson(16), davidson_lowest(16), label="n_eig=D"),
    Case("davidson_lowest_", "ring", davidson(17), davidson_lowest(16), label="n_eig=D+1"),
    Case("davidson_lowest_", "ring", davidson(1, 0), davidson_lowest(1), label="max_subspace0"),
    Case("davidson_lowest_", "ring", davidson(1, 1), davidson_lowest(1), label="max_subspace1"),
    # a negative n_eig wants nothing, like 0; a max_subspace below 2·n_eig, negative included, acts as 2·n_eig
    Case("davidson_lowest_", "ring", davidson(-1), davidson_lowest(0), [count("n_eig", -1)], label="n_eig-1"),
    Case("davidson_lowest_", "ring", davidson(1, -1), davidson_lowest(1), label="max_subspace-1"),
    Case("davidson_lowest_", "ring", davidson(1, -5), davidson_lowest(1), label="max_subspace-5"),
    Case("davidson_lowest_", "ring", davidson(1, 20, math.inf),
         refused=Refused("davidson_lowest: tol must be finite"), label="tol-inf"),
    Case("davidson_lowest_", "ring", davidson(1, 20, math.nan),
         refused=Refused("davidson_lowest: tol must not be NaN"), label="tol-nan"),
]


# ------------------------------------------------------------------ continued fraction

def fraction(n_iter, scale=2.0):
    return lambda f, m: f("continued_fraction_coeffs_")(m.H, (scale * m.x).astype(m.x.dtype), n_iter)


def fraction_is(alphas, norm):
    def check(r, m):
        return r[1].shape == (max(len(alphas) - 1, 0),) and m.close(r[0], alphas) and m.close(r[2], norm)
    return check


def first_alpha(r, m):  # α_0 = <x|H|x> of the normalised start
    return r[0].shape == (1,) and r[1].shape == (0,) and m.close(r[0][0], np.vdot(m.x, m.dense @ m.x).real) and \
        m.close(r[2], 2.0)


FRACTION_CASES = [
    Case("continued_fraction_coeffs_", "empty", fraction(1), fraction_is([], 0.0), [DIM0], label="n_iter1"),
    Case("continued_fraction_coeffs_", "single", fraction(0), fraction_is([], 2.0), [count("n_iter", 0)],
         label="n_iter0"),
    Case("continued_fraction_coeffs_", "single", fraction(1), fraction_is([SINGLE_ENERGY], 2.0), label="n_iter1"),
    Case("continued_fraction_coeffs_", "single", fraction(2), fraction_is([SINGLE_ENERGY], 2.0), label="n_iter=D+1"),
    Case("continued_fraction_coeffs_", "zero", fraction(8), fraction_is([0.0], 2.0), label="n_iter=D"),
    Case("continued_fraction_coeffs_", "zero", fraction(3, 0.0), fraction_is([], 0.0), label="phi0-zero"),
    Case("continued_fraction_coeffs_", "ring", fraction(1), first_alpha, label="n_iter1"),
    Case("continued_fraction_coeffs_", "ring", fraction(-1), refused=Refused("vector::reserve"), label="n_iter-1"),
]


# ------------------------------------------------------------------ thermodynamics

def exact_thermal(m, beta):
    """Z, U, C, S of the dense H at beta (k_B = 1)."""
    E = np.linalg.eigvalsh(m.dense)
    w = np.exp(-beta * (E - E.min()))
    Z = w.sum() * math.exp(-beta * E.min())
    U = (w * E).sum() / w.sum()
    C = beta ** 2 * ((w * E ** 2).sum() / w.sum() - U ** 2)
    return Z, U, C, beta * U + math.log(Z)


def thermal_at(beta):
    """ftlm_ of a model whose every level the one-step Krylov space holds exactly (one level)."""
    def check(r, m):
        Z, U, C, S = exact_thermal(m, beta)
        return r.dimension == m.H.dimension() and r.beta == beta and \
            m.close([r.partition_function, r.internal_energy, r.specific_heat, r.entropy], [Z, U, C, S])
    return check


def no_samples(r, m):
    """ftlm_'s zero record: the dimension and beta reported, every estimate 0."""
    return r.dimension == m.H.dimension() and r.beta == (BETA if m.H.dimension() else r.beta) and \
        r.partition_function == r.internal_energy == r.specific_heat == r.entropy == r.free_energy == 0.0


def ftlm(n_random, n_steps):
    return lambda f, m: f("ftlm_")(m.H, BETA, n_random, n_steps)


GRID = [1.0, 2.0]


def sweep(base, n_random, n_steps):
    """A sweep with H itself as the observable; ftlm_sample_ is evaluated on the grid."""
    if base == "ftlm_sample_":
        def call(f, m):
            samples = f("ftlm_sample_")(m.H, [m.H], n_random, n_steps)
            return samples, f("ftlm_evaluate_sweep_")(samples, GRID)
        return call
    return lambda f, m: (None, f(base)(m.H, GRID, [m.H], n_random, n_steps))


def sweep_exact(r, m):
    samples, s = r
    exact = [exact_thermal(m, b) for b in GRID]
    return (samples is None or samples.num_samples == 1) and s.dimension == m.H.dimension() and \
        s.beta_grid == GRID and m.close(s.partition_functions, [e[0] for e in exact]) and \
        m.close(s.internal_energies, [e[1] for e in exact]) and m.close(s.entropies, [e[3] for e in exact]) and \
        m.close([o[0] for o in s.observable_expectations], [e[1] for e in exact]) and \
        m.close([o[0] for o in s.observable_errors], [0.0, 0.0])


def sweep_empty(r, m):
    samples, s = r
    return (samples is None or samples.num_samples == 0) and s.dimension == 0 and s.beta_grid == [] and \
        s.partition_functions == s.internal_energies == s.entropies == s.observable_expectations == []


FTLM_CASES = [
    Case("ftlm_", "empty", ftlm(1, 1), no_samples, [DIM0], label="counts1"),
    Case("ftlm_", "single", ftlm(1, 1), thermal_at(BETA), label="counts1"),
    Case("ftlm_", "single", ftlm(1, 2), thermal_at(BETA), label="n_steps=D+1"),
    Case("ftlm_", "zero", ftlm(1, 1), thermal_at(BETA), label="counts1"),
    Case("ftlm_", "zero", ftlm(0, 1), no_samples, [count("n_random", 0)], label="n_random0"),
    Case("ftlm_", "zero", ftlm(1, 0), no_samples, [count("n_steps", 0)], label="n_steps0"),
    Case("ftlm_", "zero", ftlm(0, 0), no_samples, [count("n_random", 0)], label="both0"),
    Case("ftlm_", "ring", ftlm(-1, 1), no_samples, [count("n_random", -1)], label="n_random-1"),
    Case("ftlm_", "ring", ftlm(1, -1), no_samples, [count("n_steps", -1)], label="n_steps-1"),
] + [
    c for base in ("ftlm_sweep_", "ftlm_sweep_streamed_", "ftlm_sample_") for c in [
        Case(base, "empty", sweep(base, 1, 1), sweep_empty, [DIM0], label="counts1"),
        Case(base, "single", sweep(base, 1, 1), sweep_exact, label="counts1"),
        Case(base, "zero", sweep(base, 1, 1), sweep_exact, label="counts1"),
        Case(base, "zero", sweep(base, 0, 1), sweep_empty, [count("n_random", 0)], label="n_random0"),
        Case(base, "zero", sweep(base, 1, 0), sweep_empty, [count("n_steps", 0)], label="n_steps0"),
        Case(base, "ring", sweep(base, -1, 1), sweep_empty, [count("n_random", -1)], label="n_random-1"),
        Case(base, "ring", sweep(base, 1, -1), sweep_empty, [count("n_steps", -1)], label="n_steps-1"),
    ]
]


# ------------------------------------------------------------------ time evolution and dynamics

def evolve(n_steps, start=None):
    return lambda f, m: f("time_evolve_")(m.H, m.x if start is None else start(m), TIMES, [m.H], n_steps)


def evolved_exactly(r, m):
    """S(t) = <x|exp(-iHt)|x> and <H>(t) = <x|H|x> against expm."""
    S = [np.vdot(m.x, expm(-1j * t * m.dense) @ m.x) for t in TIMES]
    energy = np.vdot(m.x, m.dense @ m.x).real
    return r.time_grid == TIMES and m.close(r.survival_probabilities, S) and \
        m.close(r.observable_expectations, [[energy] * len(TIMES)])


def evolved_to_zeros(r, m):
    return r.time_grid == TIMES and r.survival_probabilities == [0j] * len(TIMES) and \
        r.observable_expectations == [[0j] * len(TIMES)]


def evolved_empty(r, m):
    return r.survival_probabilities == [] and r.observable_expectations == []


def dynamics(n_random, n_steps):
    return lambda f, m: f("ftlm_dynamics_")(m.H, BETA, m.H, m.H, TIMES, n_random, n_steps)


def correlation_exact(r, m):
    """C(t) = Tr[exp(-beta H) H(t) H]/Z = <H^2> for a model of one level."""
    Z, U, C, S = exact_thermal(m, BETA)
    return r.beta == BETA and m.close(r.correlations, [U * U] * len(TIMES)) and \
        m.close(r.correlation_errors, [0.0] * len(TIMES))


def correlation_empty(r, m):
    return r.beta == 0.0 and r.correlations == r.correlation_errors == [] and r.time_grid == []


TIME_CASES = [
    Case("time_evolve_", "empty", evolve(1), evolved_empty, [DIM0], label="n_steps1"),
    Case("time_evolve_", "single", evolve(0), evolved_to_zeros, [count("n_steps", 0)], label="n_steps0"),
    Case("time_evolve_", "single", evolve(1), evolved_exactly, label="n_steps1=D"),
    Case("time_evolve_", "single", evolve(2), evolved_exactly, label="n_steps=D+1"),
    Case("time_evolve_", "zero", evolve(1), evolved_exactly, label="n_steps1"),
    Case("time_evolve_", "zero", evolve(0), evolved_to_zeros, [count("n_steps", 0)], label="n_steps0"),
    Case("time_evolve_", "ring", evolve(16), evolved_exactly, label="n_steps=D"),
    Case("time_evolve_", "ring", evolve(17), evolved_exactly, label="n_steps=D+1"),
    Case("time_evolve_", "ring", evolve(-1), refused=Refused("vector::reserve"), label="n_steps-1"),
    Case("ftlm_dynamics_", "empty", dynamics(1, 1), correlation_empty, [DIM0], label="counts1"),
    Case("ftlm_dynamics_", "single", dynamics(1, 1), correlation_exact, label="counts1"),
    Case("ftlm_dynamics_", "zero", dynamics(1, 1), correlation_exact, label="counts1"),
    Case("ftlm_dynamics_", "zero", dynamics(0, 1), correlation_empty, [count("n_random", 0)], label="n_random0"),
    Case("ftlm_dynamics_", "zero", dynamics(1, 0), correlation_empty, [count("n_steps", 0)], label="n_steps0"),
    Case("ftlm_dynamics_", "ring", dynamics(-1, 1), correlation_empty, [count("n_random", -1)], label="n_random-1"),
    Case("ftlm_dynamics_", "ring", dynamics(1, -1), correlation_empty, [count("n_steps", -1)], label="n_steps-1"),
]


# ------------------------------------------------------------------ correction vector

def correction(max_iter, tol=None, start=None):
    return lambda f, m: f("correction_vector_spectral_")(
        m.H, m.x if start is None else start(m), E0, OMEGA, ETA, max_iter, CV_TOL[m.suffix] if tol is None else tol)


def solved_exactly(r, m):
    """x = eta ((H - E0 - omega)^2 + eta^2)^-1 chi, A = Re<chi|x>/pi, by a dense solve."""
    shifted = m.dense - (E0 + OMEGA) * np.eye(len(m.x))
    x = np.linalg.solve(shifted @ shifted + ETA ** 2 * np.eye(len(m.x)), ETA * m.x.astype(complex))
    return m.close(r[0], x) and m.close(r[1], np.vdot(m.x, x).real / math.pi) and r[3] is True


def unsolved(r, m):
    return r[0].shape == (m.H.dimension(),) and not r[0].any() and r[1] == 0.0 and r[2] == 0 and r[3] is False


CV_NOT_CONVERGED = {s: not_converged(0, f"{float(np.dtype(DTYPE[s]).type(CV_TOL[s]).real):.3g}",
                                     "the returned x and A(omega) are") for s in DTYPE}

CV_CASES = [
    Case("correction_vector_spectral_", "empty", correction(1),
         lambda r, m: r[0].shape == (0,) and r[1] == 0.0 and r[2] == 0, [DIM0], label="max_iter1"),
    Case("correction_vector_spectral_", "single", correction(0), unsolved, ["cv"], label="max_iter0"),
    Case("correction_vector_spectral_", "single", correction(1), solved_exactly, label="max_iter1=D"),
    Case("correction_vector_spectral_", "zero", correction(1), solved_exactly, label="max_iter1"),
    Case("correction_vector_spectral_", "zero", correction(1, start=lambda m: 0 * m.x),
         lambda r, m: not r[0].any() and r[1] == 0.0 and r[3] is True, label="op_psi0-zero"),
    Case("correction_vector_spectral_", "ring", correction(40), solved_exactly, label="max_iter-ample"),
    Case("correction_vector_spectral_", "ring", correction(-1), unsolved, ["cv"], label="max_iter-1"),
    Case("correction_vector_spectral_", "ring", correction(10, math.inf),
         refused=Refused("{name}: tol must be finite"), label="tol-inf"),
    Case("correction_vector_spectral_", "ring", correction(10, math.nan),
         refused=Refused("{name}: tol must be a number, not NaN"), label="tol-nan"),
]

CASES = LANCZOS_CASES + DAVIDSON_CASES + FRACTION_CASES + FTLM_CASES + TIME_CASES + CV_CASES


@pytest.mark.parametrize("tag,suffix", VARIANTS)
@pytest.mark.parametrize("case", CASES, ids=[case_id(c) for c in CASES])
def test_degenerate_arguments_give_the_documented_result(vt, case, tag, suffix):
    m = build(vt, case.model, tag, suffix)
    name = case.base + tag + suffix

    def function(base):
        return getattr(vt, base + tag + suffix)

    if case.refused:
        with pytest.raises(case.refused.error) as raised:
            case.call(function, m)
        assert str(raised.value) == case.refused.message.format(name=name)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = case.call(function, m)
    expected = [(CV_NOT_CONVERGED[suffix] if w == "cv" else w).format(name=name) for w in case.warns]
    assert [str(w.message) for w in caught] == expected
    assert all(w.category is RuntimeWarning and w.filename == __file__ for w in caught)  # at the caller's line
    assert case.check(result, m), result


# ------------------------------------------------------------------ the spectral function's numbers

def single_pole(alpha, norm):
    """A(omega) of one level: norm^2/pi * eta/((omega + E0 - alpha)^2 + eta^2)."""
    return norm ** 2 / math.pi * ETA / ((OMEGA + E0 - alpha) ** 2 + ETA ** 2)


NAN = math.nan
# (alphas, betas, norm, omega, E0) → the value, or the refusal's message
SPECTRAL_CASES = [
    ([], [], 1.0, OMEGA, E0, 0.0),
    ([0.3], [], 2.0, OMEGA, E0, single_pole(0.3, 2.0)),
    ([0.3], [NAN], 2.0, OMEGA, E0, single_pole(0.3, 2.0)),  # the last beta of equal lengths is not read
    ([0.3, NAN], [0.5], 1.0, OMEGA, E0, "alphas[1]"),
    ([0.3, 0.1], [NAN], 1.0, OMEGA, E0, "betas[0]"),
    ([0.3], [], NAN, OMEGA, E0, "norm_phi0"),
    ([0.3], [], 1.0, NAN, E0, "omega"),
    ([0.3], [], 1.0, OMEGA, NAN, "E0"),
    ([], [], 1.0, NAN, E0, "omega"),  # refused also where no coefficient is read
]


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("alphas,betas,norm,omega,e0,want", SPECTRAL_CASES)
def test_spectral_function_refuses_a_nan_it_would_return(vt, suffix, alphas, betas, norm, omega, e0, want):
    real = np.float32 if suffix == "_FP32" else np.float64
    f = getattr(vt, "evaluate_spectral_function" + suffix)
    args = (np.array(alphas, real), np.array(betas, real), norm, omega, e0, ETA)
    if isinstance(want, str):
        with pytest.raises(ValueError) as raised:
            f(*args)
        assert str(raised.value) == f"evaluate_spectral_function: {want} must be a number, not NaN"
    else:
        assert f(*args) == pytest.approx(want, rel=CLOSE[suffix], abs=1e-12)
