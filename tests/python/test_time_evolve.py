"""time_evolve_* against scipy.linalg.expm of the dense Hamiltonian."""
import contextlib
import os
import re
import signal
import subprocess
import sys
import time
import warnings

import numpy as np

import pytest
from scipy.linalg import expm

import dense_reference as ref
import dynamics_reference as dref
from test_hamiltonian import DTYPE, VARIANTS, hamiltonian_class, opsum, sector

TOL = {"_FP32": 2e-4, "_FP64": 1e-9}
TIMES = [0.0, 0.3, -0.3, 1.7, -2.0, 0.3]
REAL = {"_FP32": np.float32, "_FP64": np.float64}


def grid_as_stored(times, suffix):
    return [float(REAL[suffix](t)) for t in times]


def ring_with_observables(vt, tag, suffix):
    """H, its dense matrix and observables {name: (object, dense)}, H itself among them."""
    H, dense, basis, site = dref.ring(vt, tag, suffix)
    observables = {"H": (H, dense)}
    for name, terms in {"Sz0": [(1.0, [("Sz", 0)])],
                        "Sz(q)": dref.sz_q_terms(np.pi / 4),
                        "S+0 S-3": [(0.5 - 0.25j, [("Sm", 3), ("Sp", 0)])]}.items():
        observables[name] = dref.operator(vt, tag, suffix, basis, site, terms)
    return H, dense, observables


_propagators = {}


def propagator(dense, t):
    """e^{−iHt} by scipy.linalg.expm, once per time (the ring is the same in every test)."""
    if t not in _propagators:
        _propagators[t] = expm(-1j * t * dense)
    return _propagators[t]


def evolve(vt, tag, suffix, *args, **kwargs):
    return getattr(vt, "time_evolve_" + tag + suffix)(*args, **kwargs)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_equals_expm_for_times_of_both_signs(vt, tag, suffix):
    H, dense, observables = ring_with_observables(vt, tag, suffix)
    psi0 = dref.random_state(H.dimension(), seed=11)
    result = evolve(vt, tag, suffix, H, dref.as_input(psi0, suffix), TIMES, [o for o, _ in observables.values()], 40)
    assert result.time_grid == grid_as_stored(TIMES, suffix)
    assert len(result.observable_expectations) == len(observables)
    unit = psi0 / np.linalg.norm(psi0)
    for i, t in enumerate(TIMES):
        psi_t = propagator(dense, t) @ unit
        assert abs(result.survival_probabilities[i] - np.vdot(unit, psi_t)) <= TOL[suffix]
        for o, (_, matrix) in enumerate(observables.values()):
            assert abs(result.observable_expectations[o][i] - np.vdot(psi_t, matrix @ psi_t)) <= \
                TOL[suffix] * max(1.0, np.abs(matrix).max())
    # S(−t) = conj S(t); ⟨H⟩ is conserved; repeated times repeat
    S = result.survival_probabilities
    assert abs(S[2] - np.conj(S[1])) <= TOL[suffix] and S[5] == S[1]
    energy = np.vdot(unit, dense @ unit).real
    assert np.allclose(result.observable_expectations[0], energy, atol=TOL[suffix] * 10)



@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("n_steps", [2, 6])
def test_short_krylov_space_equals_its_dense_projection(vt, tag, suffix, n_steps):
    # n_steps below the dimension: every value comes from the n_steps-dimensional Krylov space,
    # c(t) = e^{−iTt} e_0 with T = Vᴴ H V, S(t) = c_0(t), ⟨O⟩(t) = c(t)ᴴ (Vᴴ O V) c(t)
    H, dense, observables = ring_with_observables(vt, tag, suffix)
    psi0 = dref.random_state(H.dimension(), seed=11)
    with pytest.warns(RuntimeWarning, match=f"{n_steps} Krylov steps do not resolve times up to"):
        result = evolve(vt, tag, suffix, H, dref.as_input(psi0, suffix), TIMES,
                        [o for o, _ in observables.values()], n_steps)
    V, T = dref.krylov_space(dense, psi0, n_steps)
    for i, t in enumerate(TIMES):
        c = expm(-1j * t * T)[:, 0]
        assert abs(result.survival_probabilities[i] - c[0]) <= TOL[suffix]
        for o, (_, matrix) in enumerate(observables.values()):
            assert abs(result.observable_expectations[o][i] - np.vdot(c, V.conj().T @ matrix @ V @ c)) <= \
                TOL[suffix] * max(1.0, np.abs(matrix).max())

@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_scaling_psi0_changes_nothing_and_back_ends_agree(vt, suffix):
    results = []
    for tag in ("Serial", "CPU"):
        H, dense, observables = ring_with_observables(vt, tag, suffix)
        psi0 = dref.random_state(H.dimension(), seed=5)
        for scale in (1.0, 3.0, dref.HUGE_SCALE[suffix]):
            results.append(evolve(vt, tag, suffix, H, dref.as_input(scale * psi0, suffix), TIMES,
                                  [observables["Sz(q)"][0]], 25))
    serial, cpu = results[0], results[3]  # the same call on both back-ends: identical
    assert serial.survival_probabilities == cpu.survival_probabilities
    assert serial.observable_expectations == cpu.observable_expectations
    for r in results[1:]:
        assert np.allclose(r.survival_probabilities, results[0].survival_probabilities, atol=TOL[suffix])
        assert np.allclose(r.observable_expectations, results[0].observable_expectations, atol=TOL[suffix])


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_one_step_and_time_zero(vt, tag, suffix):
    H, dense, observables = ring_with_observables(vt, tag, suffix)
    psi0 = dref.random_state(H.dimension(), seed=2)
    unit = psi0 / np.linalg.norm(psi0)
    alpha0 = np.vdot(unit, dense @ unit).real
    sz_q, sz_q_dense = observables["Sz(q)"]
    expected = np.vdot(unit, sz_q_dense @ unit)
    with pytest.warns(RuntimeWarning, match="1 Krylov steps do not resolve times up to"):
        one = evolve(vt, tag, suffix, H, dref.as_input(psi0, suffix), [0.0, 1.5, -4.0], [sz_q], n_steps=1)
    assert np.allclose(one.survival_probabilities, np.exp(-1j * alpha0 * np.array([0.0, 1.5, -4.0])), atol=TOL[suffix])
    assert np.allclose(one.observable_expectations[0], expected, atol=TOL[suffix])
    full = evolve(vt, tag, suffix, H, dref.as_input(psi0, suffix), [0.0], [sz_q])
    assert abs(full.survival_probabilities[0] - 1) <= TOL[suffix]
    assert abs(full.observable_expectations[0][0] - expected) <= TOL[suffix]



@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_eigenvector_start_stops_at_the_breakdown(vt, tag, suffix):
    # all spins up on the 4-site ring: H ψ0 = ψ0 exactly, so the first residual vanishes and the
    # Krylov space stays one-dimensional however large n_steps is
    cls = hamiltonian_class(vt, tag, suffix)
    H = cls(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4, pbc=True))
    sz0 = cls(vt.SpinHalfBasis(4), vt.SpinHalfSite(), opsum(vt, [(1.0, [("Sz", 0)])]))
    psi0 = np.zeros(16, DTYPE[suffix])
    psi0[15] = 0.5j
    r = evolve(vt, tag, suffix, H, psi0, TIMES, [H, sz0], 10)
    assert np.allclose(r.survival_probabilities, np.exp(-1j * np.array(TIMES)), rtol=0, atol=TOL[suffix])
    assert np.allclose(r.observable_expectations, [[1.0] * 6, [0.5] * 6], rtol=0, atol=TOL[suffix])

@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_degenerate_inputs_and_errors(vt, tag, suffix):
    H, dense, observables = ring_with_observables(vt, tag, suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    psi0 = dref.as_input(dref.random_state(H.dimension()), suffix)
    empty = cls(vt.SpinHalfBasis(3, sector(vt, sz=[7.0])), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    for args in ((empty, psi0[:0], TIMES, [empty]), (H, psi0, [], [H]), (H, 0 * psi0, TIMES, [H])):
        with pytest.warns(RuntimeWarning, match="has dimension 0") if args[0] is empty else contextlib.nullcontext():
            r = evolve(vt, tag, suffix, *args)
        assert (r.time_grid, r.survival_probabilities, r.observable_expectations) == ([], [], [])
    r = evolve(vt, tag, suffix, H, psi0, TIMES, (H, H), 0)  # no step: the grid, and zeros
    assert r.time_grid == grid_as_stored(TIMES, suffix) and r.survival_probabilities == [0j] * 6 and r.observable_expectations == [[0j] * 6] * 2
    r = evolve(vt, tag, suffix, H, psi0, TIMES)  # the default list is empty, and stays so
    assert r.observable_expectations == [] and len(r.survival_probabilities) == 6
    assert "observables: collections.abc.Sequence[_vantrel_cpp.MatrixFreeHamiltonian" + tag + suffix + "] = []" in \
        getattr(vt, "time_evolve_" + tag + suffix).__doc__
    with pytest.raises(ValueError, match="^vector::reserve$"):
        evolve(vt, tag, suffix, H, psi0, TIMES, [], -1)
    for bad in (psi0[1:], np.concatenate([psi0, psi0[:1]])):
        with pytest.raises(ValueError, match="^psi0 vector size does not match Hamiltonian dimension$"):
            evolve(vt, tag, suffix, H, bad, TIMES)
    other = hamiltonian_class(vt, "CPU" if tag == "Serial" else "Serial", suffix)
    for bad_args in ((H, psi0, TIMES, [other(vt.SpinHalfBasis(8, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                              vt.OpSum())]),
                     (H, psi0, "abc"), (H, psi0, TIMES, [H], None)):
        with pytest.raises(TypeError):
            evolve(vt, tag, suffix, *bad_args)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_observable_of_another_dimension_is_refused(vt, tag, suffix):
    H, dense, observables = ring_with_observables(vt, tag, suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    psi0 = dref.as_input(dref.random_state(H.dimension()), suffix)
    # the whole 2^8 space (larger) and the Sz = 1 sector (smaller) of the same ring
    for basis, size in ((vt.SpinHalfBasis(8), 256), (vt.SpinHalfBasis(8, sector(vt, sz=[1.0])), 56)):
        wrong = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(8, pbc=True))
        with pytest.raises(ValueError, match=f"^observable 1 has dimension {size}, but the Hamiltonian has "
                                             f"dimension 70$"):
            evolve(vt, tag, suffix, H, psi0, TIMES, [H, wrong])


def xxz_ring_random_state(vt, suffix, L=10, Jz=0.5):
    """The XXZ ring (J = 1, periodic, Sz = 0), its dense matrix, a unit random state (no symmetry, so its Krylov
    space is not small) and Sz_0 (object, diagonal)."""
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    words = ref.words_of(basis)
    cls = hamiltonian_class(vt, "CPU", suffix)
    H = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(L, 1.0, Jz, True))
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(L, 1.0, Jz, True), ref.spin_half_op, L, words)
    psi0 = dref.random_state(len(words), seed=8)
    psi0 /= np.linalg.norm(psi0)
    sz0, _ = dref.operator(vt, "CPU", suffix, basis, vt.SpinHalfSite(), [(1.0, [("Sz", 0)])])
    return H, dense, psi0, sz0, np.array([0.5 if w & 1 else -0.5 for w in words])


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_too_few_steps_for_the_largest_time_warn(vt, suffix):
    H, dense, psi0, sz0, sz0_diag = xxz_ring_random_state(vt, suffix)
    energies, vectors = np.linalg.eigh(dense)
    times = [0.0, 2.0, -10.0, 5.0]
    exact = [np.vdot(p, sz0_diag * p).real for p in (vectors @ (np.exp(-1j * energies * t) * (vectors.T @ psi0))
                                                    for t in times)]
    with pytest.warns(RuntimeWarning) as caught:
        r = evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), times, [sz0])  # the default 30 steps
    assert len(caught) == 1 and str(caught[0].message).startswith(
        f"time_evolve_CPU{suffix}: 30 Krylov steps do not resolve times up to |t| = 10 (estimated error ")
    assert str(caught[0].message).endswith("); increase n_steps")
    assert np.abs(np.array(r.observable_expectations[0]).real - exact).max() > 1e-3  # the error it reports
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), times, [sz0], 100)
        assert np.abs(np.array(r.observable_expectations[0]).real - exact).max() < TOL[suffix]
        # a breakdown (an eigenvector) or the whole space is exact whatever the times
        all_up = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(4), vt.SpinHalfSite(),
                                                      vt.models.Heisenberg1D(4, pbc=True))
        evolve(vt, "CPU", suffix, all_up, np.eye(16, dtype=DTYPE[suffix])[15], [1e6], [], 3)
        evolve(vt, "CPU", suffix, all_up, np.ones(16, DTYPE[suffix]), [1e6], [], 16)
        with pytest.raises(RuntimeWarning, match="2 Krylov steps"):
            evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), [3.0], [], 2)


# A time loop of many seconds (two million times on a 200-vector Krylov space),
# interrupted by SIGINT; the KeyboardInterrupt must come within a second.
LONG_TIME_LOOP = """
import sys, time
import numpy as np
import _vantrel_cpp as vt
sector = vt.Sector(); sector.sz = [0.0]
H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(10, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(10))
grid = [1e-3 * i for i in range(2_000_000)]
psi0 = np.random.default_rng(1).normal(size=H.dimension()) + 0j  # no symmetry: 200 Krylov vectors
print("ready", flush=True)
try:
    vt.time_evolve_CPU_FP64(H, psi0, grid, [H], 200)
    print("finished", flush=True)
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic()}", flush=True)
"""


def test_ctrl_c_stops_the_time_loop_within_a_second():
    proc = subprocess.Popen([sys.executable, "-c", LONG_TIME_LOOP], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    try:
        assert proc.stdout.readline() == "ready\n"
        time.sleep(2.0)  # the Krylov space (252 states) is built within milliseconds: the time loop runs
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert out.startswith("interrupted "), out
    assert float(out.split()[1]) - sent < 1.0


def step_rule(width, t_max):
    """The README's rule: n_steps ≥ W·t_max/2 + 30."""
    return int(np.ceil(width * t_max / 2 + 30))


def xxz_ring_start(vt, suffix, start, L=12, Jz=0.5):
    """The XXZ ring of xxz_ring_random_state with a unit start state: random (the whole spectrum) or Néel."""
    H, dense, psi0, sz0, sz0_diag = xxz_ring_random_state(vt, suffix, L, Jz)
    if start == "neel":
        words = ref.words_of(vt.SpinHalfBasis(L, sector(vt, sz=[0.0])))
        psi0 = np.zeros(len(words), complex)
        psi0[words.index(sum(1 << k for k in range(0, L, 2)))] = 1.0
    return H, dense, psi0, sz0, sz0_diag


_eigensystems = {}


def eigensystem(dense):
    """numpy.linalg.eigh of the dense matrix, once per ring."""
    key = (dense.shape, dense.tobytes().__hash__())
    if key not in _eigensystems:
        _eigensystems[key] = np.linalg.eigh(dense)
    return _eigensystems[key]


def spectral_width(dense):
    energies = eigensystem(dense)[0]
    return energies[-1] - energies[0]


def exact_evolution(dense, psi0, sz0_diag, times):
    """S(t) and ⟨Sz_0⟩(t) from the eigenpairs of the dense matrix."""
    energies, vectors = eigensystem(dense)
    states = [vectors @ (np.exp(-1j * energies * t) * (vectors.T @ psi0)) for t in times]
    return np.array([np.vdot(psi0, p) for p in states]), np.array([np.vdot(p, sz0_diag * p).real for p in states])


def reported_error(caught):
    """The error bound of the one RuntimeWarning caught, or None when there was none."""
    assert len(caught) <= 1
    return float(re.search(r"estimated error ([0-9.e+-]+)\)", str(caught[0].message)).group(1)) if caught else None


def evolve_recorded(vt, suffix, *args):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = evolve(vt, "CPU", suffix, *args)
    return r, reported_error([w for w in caught if issubclass(w.category, RuntimeWarning)])


T_MAX = 10.0
GRID = [0.0, 1.3, -4.0, 7.5, -T_MAX, 2.2]
ACCURATE = {"_FP32": 2e-5, "_FP64": 1e-9}  # what the rule's n_steps must reach against the dense evolution


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("start", ["random", "neel"])
def test_the_step_rule_resolves_the_grid_without_a_warning(vt, suffix, start):
    H, dense, psi0, sz0, sz0_diag = xxz_ring_start(vt, suffix, start)
    n_steps = step_rule(spectral_width(dense), T_MAX)
    S, sz = exact_evolution(dense, psi0, sz0_diag, GRID)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), GRID, [sz0], n_steps)
        amplitudes_only = evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), GRID, [], n_steps)
    assert np.abs(np.array(r.observable_expectations[0]) - sz).max() < ACCURATE[suffix]
    assert np.abs(np.array(r.survival_probabilities) - S).max() < ACCURATE[suffix]
    assert np.abs(np.array(amplitudes_only.survival_probabilities) - S).max() < ACCURATE[suffix]


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("start", ["random", "neel"])
@pytest.mark.parametrize("fraction", [0.25, 0.5, 0.75])
def test_too_few_steps_warn_with_a_bound_that_holds(vt, suffix, start, fraction):
    # ε bounds the state's error, so |δ⟨Sz_0⟩| ≤ 2‖Sz_0‖ε + ‖Sz_0‖ε² = ε + ε²/2, and ε² bounds |δS(t)|
    H, dense, psi0, sz0, sz0_diag = xxz_ring_start(vt, suffix, start)
    n_steps = int(fraction * spectral_width(dense) * T_MAX / 2)  # well short of the rule
    S, sz = exact_evolution(dense, psi0, sz0_diag, GRID)
    r, state_bound = evolve_recorded(vt, suffix, H, dref.as_input(psi0, suffix), GRID, [sz0], n_steps)
    assert state_bound is not None  # it warns ...
    sz_error = np.abs(np.array(r.observable_expectations[0]) - sz).max()
    assert sz_error <= state_bound + state_bound ** 2 / 2
    assert sz_error > ACCURATE[suffix]  # ... and there is something to warn about
    r, amplitude_bound = evolve_recorded(vt, suffix, H, dref.as_input(psi0, suffix), GRID, [], n_steps)
    S_error = np.abs(np.array(r.survival_probabilities) - S).max()
    assert S_error <= (amplitude_bound if amplitude_bound is not None else {"_FP32": 1e-4, "_FP64": 1e-8}[suffix])
    if fraction < 0.5:
        assert amplitude_bound is not None  # S(t) alone is off too


def test_the_amplitude_alone_is_resolved_before_the_state(vt):
    # S(t) = ⟨ψ0|ψ_k(t)⟩ is exact far sooner than ψ_k(t): a space whose state is off by ~1e-6 gives S(t) to
    # rounding, and only the call that evaluates an observable warns
    H, dense, psi0, sz0, sz0_diag = xxz_ring_start(vt, "_FP64", "random")
    n_steps = int(np.ceil(spectral_width(dense) * T_MAX / 2 + 10))
    S, sz = exact_evolution(dense, psi0, sz0_diag, GRID)
    r, state_bound = evolve_recorded(vt, "_FP64", H, psi0, GRID, [sz0], n_steps)
    assert state_bound is not None and state_bound > 1e-7
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = evolve(vt, "CPU", "_FP64", H, psi0, GRID, [], n_steps)
    assert np.abs(np.array(r.survival_probabilities) - S).max() < 1e-12


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_times_that_are_not_finite_numbers_are_refused(vt, suffix):
    H, dense, psi0, sz0, _ = xxz_ring_random_state(vt, suffix)
    bad = [(np.nan, "time t is not a number"), (np.inf, "time t is infinite"), (-np.inf, "time t is infinite")]
    if suffix == "_FP32":
        bad.append((1e300, "time t is beyond the single-precision range"))  # would round to an infinity
    for t, message in bad:
        for grid in ([t], [0.0, 1.0, t]):
            with pytest.raises(ValueError, match=f"^{message}$"):
                evolve(vt, "CPU", suffix, H, dref.as_input(psi0, suffix), grid, [sz0], 10)


# Requests whose Krylov memory is known before the first step, in a process limited to 3 GiB of address
# space: refused at once with a MemoryError that names the call, the vectors and the total.
KRYLOV_MEMORY = """
import re, resource, sys, time
import numpy as np
import _vantrel_cpp as vt
H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(20), vt.SpinHalfSite(),
                                     vt.models.TransverseFieldIsing1D(20, 1.0, 1.0, True))
psi = np.ones(H.dimension(), np.complex128)
vt.continued_fraction_coeffs_CPU_FP64(H, psi, 2)  # the runtime and the first-use checks of H are done
if sys.argv[1] == "continued_fraction":  # room for the copy of phi0, not for the three recurrence vectors
    used = int(re.search(r"VmSize:\\s+(\\d+) kB", open("/proc/self/status").read()).group(1)) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (used + 40 * 2 ** 20, resource.RLIM_INFINITY))
    call = lambda: vt.continued_fraction_coeffs_CPU_FP64(H, psi, 100)
else:
    resource.setrlimit(resource.RLIMIT_AS, (3 * 2 ** 30, resource.RLIM_INFINITY))
    call = lambda: vt.time_evolve_CPU_FP64(H, psi, [1.0], [], 10 ** 6)
start = time.monotonic()
try:
    call()
    print("accepted")
except MemoryError as refused:
    print(f"{time.monotonic() - start:.3f} {refused}")
"""

KRYLOV_MEMORY_MESSAGES = {
    "time_evolve": ["time_evolve_CPU_FP64: not enough memory for a Krylov space of 1000000 vectors of 1048576 states: ",
                    "Krylov basis (1000000 × 1048576 × 16 bytes)", "a smaller n_steps"],
    "continued_fraction": ["continued_fraction_coeffs_CPU_FP64: not enough memory for 100 Lanczos steps in a space of "
                           "1048576 states: 50333248 bytes (0.0469 GiB) in all: recurrence vectors (3 × 1048576 × "
                           "16 bytes), coefficients alpha and beta (2 × 100 × 8 bytes)"],
}


@pytest.mark.parametrize("call", sorted(KRYLOV_MEMORY_MESSAGES))
def test_krylov_memory_that_cannot_be_held_is_refused_at_once(call):
    result = subprocess.run([sys.executable, "-c", KRYLOV_MEMORY, call], capture_output=True, text=True, timeout=120,
                            env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    assert result.returncode == 0, result.stderr
    seconds, message = result.stdout.strip().split(" ", 1)
    assert float(seconds) < 1.0
    for part in KRYLOV_MEMORY_MESSAGES[call]:
        assert part in message, message
    assert re.search(r": \d+ bytes \([\d.e+]+ GiB\) in all: ", message), message


def field_ring_random_start(vt, suffix, L=10):
    """The Heisenberg ring (Sz = 0) in the graded field 0.37·(k + 1)/L·Sz_k, its dense matrix and a unit random
    start state."""
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True) + [(0.37 * (k + 1) / L, [("Sz", k)]) for k in range(L)]
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    dense = ref.cached_dense_hamiltonian(terms, ref.spin_half_op, L, ref.words_of(basis))
    psi0 = dref.random_state(len(dense), seed=1)
    return hamiltonian_class(vt, "CPU", suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms)), dense, \
        psi0 / np.linalg.norm(psi0)


FIELD_GRID = [0.0, 3.1, -11.0, 25.0, -40.0, 40.0]


# (steps, S resolved): S(t) is exact to order 2k in t, so 80 and 86 steps resolve |t| ≤ 40 (W = 7.1) for S alone
# while the state is still far off (ε² of the state's bound was 2); 60 steps leave S off by 3e-2
@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("n_steps, resolved", [(60, False), (80, True), (86, True)])
def test_survival_alone_warns_on_its_own_error(vt, suffix, n_steps, resolved):
    H, dense, psi0 = field_ring_random_start(vt, suffix)
    exact = np.array([np.vdot(psi0, expm(-1j * t * dense) @ psi0) for t in FIELD_GRID])
    r, bound = evolve_recorded(vt, suffix, H, dref.as_input(psi0, suffix), FIELD_GRID, [], n_steps)
    error = np.abs(np.array(r.survival_probabilities) - exact).max()
    if resolved:
        assert bound is None and error < ACCURATE[suffix]
    else:  # warned, with a bound that holds and is not far above the error
        assert bound is not None and error > 1e-3 and error <= bound < 10 * error
    # the state itself is not resolved at these steps: with an observable the call warns
    _, state_bound = evolve_recorded(vt, suffix, H, dref.as_input(psi0, suffix), FIELD_GRID, [H], n_steps)
    assert state_bound is not None and state_bound > 1e-2


# A grid the process cannot hold (3·10⁷ times, 229 MiB of doubles, with 120 MiB of address space left) used to
# abort the process inside the binding library's list conversion; it is a MemoryError that names the call and the
# grid, and the process goes on. A start vector that cannot be copied is named the same way.
GRID_MEMORY = """
import re, resource, sys
import numpy as np
import _vantrel_cpp as vt
sector = vt.Sector(); sector.sz = [0.0]
H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(8, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(8))
psi = np.ones(H.dimension(), np.complex128)
grid = np.linspace(0.0, 1.0, 3 * 10 ** 7)
calls = {
    "time_evolve_CPU_FP64": lambda: vt.time_evolve_CPU_FP64(H, psi, grid),
    "ftlm_dynamics_CPU_FP64": lambda: vt.ftlm_dynamics_CPU_FP64(H, 1.0, H, H, grid, 2, 5),
    "ftlm_evaluate_sweep_CPU_FP64": lambda: vt.ftlm_evaluate_sweep_CPU_FP64(vt.ftlm_sample_CPU_FP64(H, n_random=2, n_steps=5),
                                                                    grid),
}
used = int(re.search(r"VmSize:\\s+(\\d+) kB", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + 120 * 2 ** 20, resource.RLIM_INFINITY))
for name, call in calls.items():
    try:
        call()
        print(name, "accepted")
    except MemoryError as refused:
        print(refused)
print(vt.lanczos_ground_state_CPU_FP64(H)[0] < 0)  # the process lives on
"""


def test_a_grid_that_cannot_be_held_is_a_named_memory_error():
    result = subprocess.run([sys.executable, "-c", GRID_MEMORY], capture_output=True, text=True, timeout=120,
                            env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.strip().split("\n")
    for line, call, quantity in zip(lines, ["time_evolve_CPU_FP64", "ftlm_dynamics_CPU_FP64",
                                            "ftlm_evaluate_sweep_CPU_FP64"], ["time t", "time t",
                                                                          "inverse temperature beta"]):
        assert line.startswith(f"{call}: not enough memory for the {quantity} grid: 240000000 bytes"), line
        assert f"{quantity} grid (30000000 × 8 bytes)" in line
    assert lines[3] == "True"


@pytest.mark.parametrize("grid", [["a"], [1.0, None], "12"])
def test_a_grid_of_other_things_than_numbers_is_a_type_error(vt, grid):
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    with pytest.raises(TypeError):
        vt.time_evolve_CPU_FP64(H, np.ones(16, np.complex128), grid)
