"""continued_fraction_coeffs_* and evaluate_spectral_function_* against Lehmann
sums of dense diagonalisation."""
import contextlib

import numpy as np
import pytest
from scipy.integrate import quad

import dynamics_reference as dref
from test_hamiltonian import DTYPE, VARIANTS, hamiltonian_class, sector

REAL = {"_FP32": np.float32, "_FP64": np.float64}
TOL = {"_FP32": 2e-4, "_FP64": 1e-9}


def start_states(vt, tag, suffix):
    """name → (H, dense H, φ0 as a complex128 array)."""
    H, dense, basis, site = dref.ring(vt, tag, suffix)
    _, gs = dref.ground_state(dense)
    _, sz_q = dref.operator(vt, tag, suffix, basis, site, dref.sz_q_terms(np.pi / 2))
    return H, dense, {"Sz(q)|GS>": sz_q @ gs, "random": 0.4 * dref.random_state(len(dense))}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_full_recurrence_equals_lehmann_sum(vt, tag, suffix):
    H, dense, states = start_states(vt, tag, suffix)
    E0 = np.linalg.eigvalsh(dense)[0]
    omegas = np.linspace(-1, 6, 57)
    for name, phi in states.items():
        alphas, betas, norm = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, dref.as_input(phi, suffix),
                                                                                       n_iter=200)
        assert alphas.dtype == betas.dtype == REAL[suffix] and len(alphas) == len(betas) + 1 <= H.dimension()
        assert type(norm) is float and norm == pytest.approx(np.linalg.norm(phi), rel=TOL[suffix])
        spectrum = [getattr(vt, "evaluate_spectral_function" + suffix)(alphas, betas, norm, w, E0, 0.1) for w in omegas]
        exact = dref.lehmann_spectrum(dense, phi, omegas, E0, 0.1)
        assert np.abs(np.array(spectrum) - exact).max() <= 10 * TOL[suffix] * exact.max(), name


def test_integral_over_omega_is_the_squared_norm(vt):
    H, dense, states = start_states(vt, "CPU", "_FP64")
    for phi in states.values():
        alphas, betas, norm = vt.continued_fraction_coeffs_CPU_FP64(H, phi, 100)
        weight, _ = quad(lambda w: vt.evaluate_spectral_function_FP64(alphas, betas, norm, w, 0.0, 0.05),
                         -np.inf, np.inf, points=None, limit=500, epsabs=0, epsrel=1e-9)
        assert weight == pytest.approx(np.linalg.norm(phi) ** 2, rel=1e-7)



@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("n_iter", [1, 4, 9])
def test_short_recurrence_is_the_tridiagonal_projection(vt, tag, suffix, n_iter):
    # n_iter below the dimension: exactly n_iter α and n_iter − 1 β, those of T = Vᴴ H V on the Krylov space
    # of φ0, and A(ω) = −(1/π)·‖φ0‖²·Im[(z − T)⁻¹]_00 with z = ω + E0 + iη
    H, dense, states = start_states(vt, tag, suffix)
    phi = states["random"]
    alphas, betas, norm = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, dref.as_input(phi, suffix),
                                                                                   n_iter)
    _, T = dref.krylov_space(dense, phi, n_iter)
    assert (len(alphas), len(betas)) == (n_iter, n_iter - 1)
    np.testing.assert_allclose(alphas, np.diag(T).real, rtol=0, atol=TOL[suffix])
    np.testing.assert_allclose(betas, np.diag(T, 1).real, rtol=0, atol=TOL[suffix])
    spectral = getattr(vt, "evaluate_spectral_function" + suffix)
    for omega, E0, eta in ((0.3, -1.0, 0.1), (2.5, 0.5, 0.4)):
        G = np.linalg.inv((omega + E0 + 1j * eta) * np.eye(n_iter) - T)[0, 0]
        assert spectral(alphas, betas, norm, omega, E0, eta) == \
            pytest.approx(-np.linalg.norm(phi) ** 2 * G.imag / np.pi, rel=10 * TOL[suffix])

@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_back_ends_agree_and_scaling_phi0_scales_the_weight(vt, suffix):
    runs = {}
    for tag in ("Serial", "CPU"):
        H, dense, states = start_states(vt, tag, suffix)
        phi = dref.as_input(states["random"], suffix)
        runs[tag] = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, phi, 30)
        doubled = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, 2 * phi, 30)
        assert doubled[2] == pytest.approx(2 * runs[tag][2], rel=TOL[suffix])
        np.testing.assert_allclose(doubled[0], runs[tag][0], rtol=10 * TOL[suffix], atol=10 * TOL[suffix])
        # amplitudes whose squares overflow the precision: the same recurrence, the norm scaled
        scale = dref.HUGE_SCALE[suffix]
        huge = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)(H, scale * phi, 30)
        assert huge[2] == pytest.approx(scale * np.linalg.norm(phi.astype(np.complex128)), rel=TOL[suffix])
        for got, expected in zip(huge[:2], runs[tag][:2]):
            np.testing.assert_allclose(got, expected, rtol=10 * TOL[suffix], atol=10 * TOL[suffix])
        spectral = getattr(vt, "evaluate_spectral_function" + suffix)
        assert spectral(doubled[0], doubled[1], doubled[2], 1.0, -3.0) == \
            pytest.approx(4 * spectral(*runs[tag], 1.0, -3.0), rel=50 * TOL[suffix])
    # apply and the vector kernels do not depend on the back-end: the runs are identical
    assert all(np.array_equal(a, b) for a, b in zip(runs["Serial"], runs["CPU"]))


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_degenerate_inputs_and_errors(vt, tag, suffix):
    coeffs = getattr(vt, "continued_fraction_coeffs_" + tag + suffix)
    cls = hamiltonian_class(vt, tag, suffix)
    H, dense, states = start_states(vt, tag, suffix)
    phi = dref.as_input(states["random"], suffix)
    empty = cls(vt.SpinHalfBasis(3, sector(vt, sz=[7.0])), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    for H_, phi_ in ((empty, phi[:0]), (H, np.zeros_like(phi))):
        with pytest.warns(RuntimeWarning, match="has dimension 0") if H_ is empty else contextlib.nullcontext():
            alphas, betas, norm = coeffs(H_, phi_)
        assert alphas.shape == betas.shape == (0,) and alphas.dtype == REAL[suffix] and norm == 0.0
    alphas, betas, norm = coeffs(H, phi, 0)  # no step, but the norm
    assert alphas.shape == betas.shape == (0,) and norm == pytest.approx(np.linalg.norm(phi), rel=TOL[suffix])
    with pytest.raises(ValueError, match="^vector::reserve$"):
        coeffs(H, phi, -1)
    for bad in (phi[1:], np.concatenate([phi, phi[:1]])):
        with pytest.raises(ValueError, match="^phi0 vector size does not match Hamiltonian dimension$"):
            coeffs(H, bad)
    with pytest.raises(TypeError):
        coeffs(H, list(phi))


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_one_state_gives_one_lorentzian(vt, suffix):
    s = sector(vt, sz=[1.0])  # the all-up state of two sites only
    H = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(2, s), vt.SpinHalfSite(), vt.models.Heisenberg1D(2))
    assert H.dimension() == 1
    alphas, betas, norm = getattr(vt, "continued_fraction_coeffs_CPU" + suffix)(H, np.array([3j], DTYPE[suffix]), 50)
    assert list(alphas) == [0.25] and betas.shape == (0,) and norm == 3.0
    # an exact eigenvector of a larger space (all spins up on the 4-site ring, energy 1): the first
    # residual vanishes, so the run stops after one step at the breakdown, not at the cap
    ring = hamiltonian_class(vt, "CPU", suffix)(vt.SpinHalfBasis(4), vt.SpinHalfSite(),
                                                vt.models.Heisenberg1D(4, pbc=True))
    up = np.zeros(16, DTYPE[suffix])
    up[15] = 0.5j
    ring_alphas, ring_betas, ring_norm = getattr(vt, "continued_fraction_coeffs_CPU" + suffix)(ring, up, 10)
    assert list(ring_alphas) == [1.0] and ring_betas.shape == (0,) and ring_norm == 0.5
    spectral = getattr(vt, "evaluate_spectral_function" + suffix)
    for omega, E0, eta in ((0.0, 0.25, 0.1), (1.0, -0.5, 0.3)):
        exact = 9.0 * eta / (np.pi * ((omega + E0 - 0.25) ** 2 + eta ** 2))
        assert spectral(alphas, betas, norm, omega, E0, eta) == pytest.approx(exact, rel=TOL[suffix])


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_evaluate_spectral_function_arrays(vt, suffix):
    spectral = getattr(vt, "evaluate_spectral_function" + suffix)
    a = np.array([0.5, -1.0, 2.0], REAL[suffix])
    b = np.array([0.7, 0.3], REAL[suffix])
    longer_b = np.array([0.7, 0.3, 99.0], REAL[suffix])  # the last entry is never read
    tri = np.diag(a.astype(float)) + np.diag(b.astype(float), 1) + np.diag(b.astype(float), -1)
    exact = dref.lehmann_spectrum(tri, np.array([2.0, 0, 0]), [0.4], 0.1, 0.2)[0]
    assert spectral(a, b, 2.0, 0.4, 0.1, 0.2) == pytest.approx(exact, rel=TOL[suffix])
    assert spectral(a, longer_b, 2.0, 0.4, 0.1, 0.2) == spectral(a, b, 2.0, 0.4, 0.1, 0.2)
    assert spectral(a, b, 2.0, 0.4, 0.1) == spectral(a, b, 2.0, 0.4, 0.1, eta=0.1)
    assert spectral(a[:0], b[:0], 2.0, 0.4, 0.1) == 0.0
    assert "eta: float = 0.1)" in spectral.__doc__
    for alphas, betas in ((a[:2], longer_b), (np.append(a, 1.0).astype(REAL[suffix]), b)):
        with pytest.raises(ValueError, match="^alphas array length must match betas array length or betas array "
                                             r"length \+ 1$"):
            spectral(alphas, betas, 1.0, 0.0, 0.0)
    with pytest.raises(TypeError):
        spectral(a.astype(np.complex128), b, 1.0, 0.0, 0.0)


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_coefficient_arrays_off_their_alignment(vt, suffix):
    # views into a byte buffer, their data 4 bytes past an 8-byte boundary (float64) or 2 past a 4-byte one
    # (float32): the same spectral function as aligned copies, and the Lorentzian of one level
    real = REAL[suffix]
    alphas, betas = np.array([0.5, -1.0, 2.0], real), np.array([0.7, 0.3], real)
    size = np.dtype(real).itemsize
    buffer = bytearray(64)
    offset = 4 if size == 8 else 2
    views = []
    for start, values in ((offset, alphas), (offset + 32, betas)):
        view = np.frombuffer(buffer, dtype=real, count=len(values), offset=start)
        buffer[start:start + values.nbytes] = values.tobytes()
        assert view.ctypes.data % size != 0
        views.append(view)
    spectral = getattr(vt, "evaluate_spectral_function" + suffix)
    for omega in (-1.0, 0.4, 2.5):
        assert spectral(*views, 1.5, omega, 0.2, 0.1) == spectral(alphas, betas, 1.5, omega, 0.2, 0.1)
    one = np.frombuffer(buffer, dtype=real, count=1, offset=offset)
    exact = 1.5 ** 2 * 0.1 / (np.pi * ((0.4 + 0.2 - 0.5) ** 2 + 0.1 ** 2))
    assert spectral(one, one[:0], 1.5, 0.4, 0.2, 0.1) == pytest.approx(exact, rel=TOL[suffix])


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
def test_a_negative_broadening_is_refused_and_zero_keeps_the_undamped_fraction(vt, suffix):
    spectral = getattr(vt, "evaluate_spectral_function" + suffix)
    a, b = np.array([0.5, -1.0], REAL[suffix]), np.array([0.7], REAL[suffix])
    empty = np.array([], REAL[suffix])
    # η = −1 gave A(ω) < 0: the fraction evaluated below the real axis
    for alphas, betas in ((a, b), (empty, empty)):
        for eta in (-1.0, -1e-30, float("nan"), -float("inf")):
            with pytest.raises(ValueError, match="^evaluate_spectral_function: eta must be zero or positive$"):
                spectral(alphas, betas, 1.0, 0.2, 0.0, eta)
    # η = 0 away from the poles: G is real, so A = 0; η > 0 is a positive weight
    assert spectral(a, b, 1.0, 0.2, 0.0, 0.0) == 0.0
    assert spectral(a, b, 1.0, 0.2, 0.0, 0.1) > 0
    assert spectral(empty, empty, 1.0, 0.2, 0.0, 0.0) == 0.0
