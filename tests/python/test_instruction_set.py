"""VANTREL_ISA, the instruction set of every vector kernel: refused values surface as ValueError at the first
use and every later one (never a crash), and every form this processor runs gives the same bits. Each case runs
in its own interpreter, since the variable is read once per process."""
import os
import subprocess
import sys
import textwrap

import pytest

FORMS = ("plain", "avx2", "avx512")
ACCEPTED = "the accepted values are plain, avx2 and avx512"
E0_RING_14 = -6.2635495335  # Heisenberg ring, L = 14, Sz = 0 (3432 states), SciPy eigsh

# Three entry points that reach different kernels: the product, Lanczos (tridiagonal reflections, dots) and
# Davidson on one thread (Jacobi screen and rotations, grouped dots).
RUN = textwrap.dedent("""
    import hashlib
    import numpy as np
    import _vantrel_cpp as vt
    sector = vt.Sector(); sector.sz = [0.0]
    ring = vt.models.Heisenberg1D(14, 1.0, 1.0, True)
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(14, sector), vt.SpinHalfSite(), ring)
    H1 = vt.MatrixFreeHamiltonianSerial_FP64(vt.SpinHalfBasis(14, sector), vt.SpinHalfSite(), ring)
    x = np.random.default_rng(5).normal(size=H.dimension()) + 0j
    calls = {
        "apply": lambda: hashlib.sha256(H.apply(x).tobytes()).hexdigest(),
        "lanczos": lambda: vt.lanczos_ground_state_CPU_FP64(H)[0].hex(),
        "davidson": lambda: [e.hex() for e in vt.davidson_lowest_Serial_FP64(H1, n_eig=2).eigenvalues],
    }
    for name, call in calls.items():
        try:
            print(name, call())
        except ValueError as e:
            print(name, "ValueError:", e)
""")


def run(form):
    env = {**os.environ, "VANTREL_ISA": form}
    result = subprocess.run([sys.executable, "-c", RUN], capture_output=True, text=True, timeout=300, env=env)
    assert result.returncode == 0, result.stderr  # an exception reported, not a signal
    return dict(line.split(" ", 1) for line in result.stdout.splitlines())


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            return next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), None)
    except OSError:
        return None


@pytest.mark.parametrize("value", ["sse4", "AVX2", "avx-512", " plain"])
def test_unknown_names_are_refused_at_every_use(value):
    out = run(value)
    message = f'ValueError: VANTREL_ISA="{value}" names no instruction set; {ACCEPTED}'
    assert out == {"apply": message, "lanczos": message, "davidson": message}


def test_every_form_the_processor_runs_gives_the_same_bits():
    flags = cpu_flags()
    outs = {form: run(form) for form in FORMS}
    outs["widest"] = run("")  # empty: as if unset
    runs = [form for form, out in outs.items() if not out["apply"].startswith("ValueError")]
    assert "plain" in runs and "widest" in runs
    if flags is not None:  # the processor's own account of what it runs
        assert ("avx2" in runs) == ("avx2" in flags) and ("avx512" in runs) == ("avx512f" in flags)
    for form in FORMS:
        if form not in runs:
            assert outs[form]["apply"].startswith(f'ValueError: VANTREL_ISA="{form}": this processor does not run')
    first = outs["plain"]
    assert float.fromhex(first["lanczos"]) == pytest.approx(E0_RING_14, abs=1e-9)
    for form in runs:
        assert outs[form] == first, form
