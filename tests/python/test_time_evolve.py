"""time_evolve_* against scipy.linalg.expm of the dense Hamiltonian."""
import numpy as np
import pytest
from scipy.linalg import expm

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
    result = evolve(vt, tag, suffix, H, dref.as_input(psi0, suffix), TIMES, [o for o, _ in observables.values()],
                    n_steps)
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
