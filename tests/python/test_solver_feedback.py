"""What the solver functions report besides their results: a RuntimeWarning
when a run stops unconverged, and Ctrl-C stopping a running solve."""
import os
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest


def heisenberg_ring(vt, cls, L=10):
    sector = vt.Sector()
    sector.sz = [0.0]
    return cls(vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(L, 1.0, 1.0, True))


LANCZOS = ["lanczos_ground_state_", "lanczos_two_pass_"]
VARIANTS = [("Serial", "_FP64", np.complex128), ("CPU", "_FP32", np.complex64)]


@pytest.mark.parametrize("tag,suffix,dtype", VARIANTS)
@pytest.mark.parametrize("base", LANCZOS)
def test_lanczos_cut_short_warns_and_returns_its_last_estimate(vt, base, tag, suffix, dtype):
    H = heisenberg_ring(vt, getattr(vt, "MatrixFreeHamiltonian" + tag + suffix))
    name = base + tag + suffix
    with pytest.warns(RuntimeWarning, match=rf"^{name} did not converge within 3 steps \(tol=1e-12\)"):
        energy, psi = getattr(vt, name)(H, maxiter=3)
    assert type(energy) is float and psi.dtype == dtype and psi.shape == (H.dimension(),)
    assert energy > -4.5  # far above the ground energy -4.5154 after three steps


@pytest.mark.parametrize("tag,suffix,dtype", VARIANTS)
def test_davidson_at_its_step_limit_warns_with_the_steps_taken(vt, tag, suffix, dtype):
    H = heisenberg_ring(vt, getattr(vt, "MatrixFreeHamiltonian" + tag + suffix), L=8)
    name = "davidson_lowest_" + tag + suffix
    with pytest.warns(RuntimeWarning, match=rf"^{name} did not converge within 100 steps \(tol=0\)"):
        result = getattr(vt, name)(H, 2, 20, 0.0)
    assert type(result) is getattr(vt, "DavidsonResult" + suffix)
    assert len(result.eigenvalues) == 2 and len(result.eigenvectors[0]) == H.dimension()


def test_converged_runs_and_empty_spaces_stay_silent(vt):
    H = heisenberg_ring(vt, vt.MatrixFreeHamiltonianCPU_FP64)
    unreachable = vt.Sector()
    unreachable.sz = [3.0]  # two spins reach at most Sz = 1
    empty = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(2, unreachable), vt.SpinHalfSite(), vt.OpSum())
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vt.lanczos_ground_state_CPU_FP64(H)[0] == pytest.approx(-4.515446354492, abs=1e-9)
        assert vt.lanczos_two_pass_CPU_FP64(H)[0] == pytest.approx(-4.515446354492, abs=1e-9)
        vt.davidson_lowest_CPU_FP64(H, n_eig=2)
        assert vt.lanczos_ground_state_CPU_FP64(empty, maxiter=3)[0] == 0.0


def test_warning_filter_set_to_error_raises_it(vt):
    H = heisenberg_ring(vt, vt.MatrixFreeHamiltonianSerial_FP64)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="did not converge"):
            vt.lanczos_ground_state_Serial_FP64(H, maxiter=2)


# A solve of many seconds (tol 0 never converges; TwoPass keeps no vectors),
# interrupted by SIGINT shortly after it starts. The module must stay usable.
LONG_SOLVE = textwrap.dedent("""
    import sys, time
    import _vantrel_cpp as vt
    sector = vt.Sector(); sector.sz = [0.0]
    H = vt.MatrixFreeHamiltonian{tag}_FP64(vt.SpinHalfBasis(18, sector), vt.SpinHalfSite(),
                                           vt.models.Heisenberg1D(18, 1.0, 1.0, True))
    print("ready", flush=True)
    start = time.monotonic()
    try:
        {call}
    except KeyboardInterrupt:
        print(f"interrupted after {{time.monotonic() - start:.2f}} s", flush=True)
    small = vt.MatrixFreeHamiltonian{tag}_FP64(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    print(round(vt.lanczos_ground_state_{tag}_FP64(small)[0], 6))
""")


@pytest.mark.parametrize("tag,call", [
    ("CPU", "vt.lanczos_two_pass_CPU_FP64(H, maxiter=48620, tol=0.0)"),
    ("Serial", "vt.davidson_lowest_Serial_FP64(H, n_eig=4, max_subspace=40, tol=0.0)"),
    ("CPU", "vt.correction_vector_spectral_CPU_FP64(H, H.diagonal() + 1j * __import__('numpy').arange(H.dimension()), "
            "-8.0, 1.0, 1e-3, 2**31 - 1, 0.0)"),
    ("Serial", "vt.time_evolve_Serial_FP64(H, H.diagonal() + 1j * __import__('numpy').arange(H.dimension()), [1.0], "
               "[], 1000)"),  # 1000 reorthogonalised steps take tens of seconds; 48620 would be refused at once
    ("CPU", "vt.ftlm_dynamics_CPU_FP64(H, 1.0, H, H, [1.0], 100000, 100)"),
])
def test_ctrl_c_stops_a_running_solve_with_keyboard_interrupt(tag, call):
    proc = subprocess.Popen([sys.executable, "-c", LONG_SOLVE.format(tag=tag, call=call)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    try:
        assert proc.stdout.readline() == "ready\n"
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert time.monotonic() - sent < 10
    lines = out.splitlines()
    # SIGINT came about 1 s into the solve; one step later the solve has stopped
    assert lines[0].startswith("interrupted after") and float(lines[0].split()[2]) < 3
    assert lines[1] == "-1.616025"  # the module still works: E0 = -(3 + 2√3)/4 of the open 4-site chain
