"""Single-precision sums over the whole space hold at any size: inner products and norms of float vectors are
accumulated in double and rounded once, so at dimensions of 10^5 – 10^6 FP32 results agree with NumPy's sums in
double (and with an FP64 run on the same input) to float rounding, on one thread and on two. Summed in float,
the same quantities were off by 5e-6 to 6e-4 at these sizes (and a converged correction vector by 3.7 tol),
errors that grew with the dimension.

Each case runs in a child interpreter with KOKKOS_NUM_THREADS set (the thread count is read once per process);
the child prints its errors as JSON."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

EPS32 = 2.0 ** -23  # float32 machine epsilon

# The Heisenberg ring of L sites at Sz = 0 in both precisions (its matrix elements 1/2 and 1/4 are exact in
# float), and a random complex64 vector; `wide` is that vector exactly, in complex128.
PRELUDE = textwrap.dedent("""
    import json, warnings
    import numpy as np
    import _vantrel_cpp as vt
    def ring(L, cls):
        sector = vt.Sector(); sector.sz = [0.0]
        return cls(vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(L, 1.0, 1.0, True))
    def random_vector(D, seed):
        rng = np.random.default_rng(seed)
        return (rng.standard_normal(D) + 1j * rng.standard_normal(D)).astype(np.complex64)
""")

# ‖φ0‖ and α0 = ⟨φ0|H|φ0⟩/⟨φ0|φ0⟩ of the continued fraction (L = 22, D = 705,432) against NumPy's sums in
# double over the same float amplitudes, H·φ0 taken by the FP64 Hamiltonian. Float sums: 3e-5 and 5e-6.
CONTINUED_FRACTION = PRELUDE + textwrap.dedent("""
    H = ring(22, vt.MatrixFreeHamiltonianCPU_FP32)
    phi = random_vector(H.dimension(), 7)
    alphas, _, norm = vt.continued_fraction_coeffs_CPU_FP32(H, phi, 1)
    del H
    wide = phi.astype(np.complex128)
    norm2 = np.vdot(wide, wide).real
    alpha0 = np.vdot(wide, ring(22, vt.MatrixFreeHamiltonianCPU_FP64).apply(wide)).real / norm2
    print(json.dumps({"norm_phi0 (relative)": abs(norm / np.sqrt(norm2) - 1), "alpha0": abs(float(alphas[0]) - alpha0)}))
""")

# |ψ| − 1 of the two-pass Lanczos vector (L = 22): a fixed 8 steps and their replay (tol = 0 never stops a
# run early, so it warns), then ψ normalised by its norm. Float sums: 4e-4 to 6e-4.
TWO_PASS_NORM = PRELUDE + textwrap.dedent("""
    H = ring(22, vt.MatrixFreeHamiltonianCPU_FP32)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        _, psi = vt.lanczos_two_pass_CPU_FP32(H, 8, 0.0)
    print(json.dumps({"|psi| - 1": abs(np.linalg.norm(psi.astype(np.complex128)) - 1)}))
""")

# A(ω) of the correction vector (L = 18, D = 48,620, tol = 1e-6) against an FP64 run on the same χ, E0, ω, η,
# all exact in float (E0 + ω = −8 too); relative, in units of tol, of a run that reports convergence (it
# converges in about 170 steps; an unconverged run counts as an infinite error). Float sums: 3.7 tol, reported
# converged.
CORRECTION_VECTOR = PRELUDE + textwrap.dedent("""
    H32, H64 = ring(18, vt.MatrixFreeHamiltonianCPU_FP32), ring(18, vt.MatrixFreeHamiltonianCPU_FP64)
    chi = random_vector(H32.dimension(), 11)
    _, A32, _, converged = vt.correction_vector_spectral_CPU_FP32(H32, chi, -9.0, 1.0, 0.25, 500, 1e-6)
    _, A64, _, _ = vt.correction_vector_spectral_CPU_FP64(H64, chi.astype(np.complex128), -9.0, 1.0, 0.25, 500, 1e-10)
    print(json.dumps({"A(omega) (relative, in tol)": abs(A32 / A64 - 1) / 1e-6 if converged else float("inf")}))
""")

# case → (child script, bound of each reported error)
CASES = {
    "continued fraction norm and alpha0, D = 7e5": (
        CONTINUED_FRACTION, {"norm_phi0 (relative)": 4 * EPS32, "alpha0": 8 * EPS32}),
    "two-pass Lanczos vector norm, D = 7e5": (TWO_PASS_NORM, {"|psi| - 1": 1e-6}),
    "correction vector A(omega) when converged, D = 5e4": (CORRECTION_VECTOR, {"A(omega) (relative, in tol)": 1.0}),
}


@pytest.mark.parametrize("threads", ["1", "2"])
@pytest.mark.parametrize("case", CASES)
def test_single_precision_sums_are_accurate_to_float_rounding(case, threads):
    script, bounds = CASES[case]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300,
                            env={**os.environ, "KOKKOS_NUM_THREADS": threads})
    assert result.returncode == 0, result.stderr
    errors = json.loads(result.stdout.splitlines()[-1])
    assert errors.keys() == bounds.keys()
    for name, error in errors.items():
        assert error <= bounds[name], f"{name}: {error:.2e} above {bounds[name]:.2e} on {threads} thread(s)"
