"""A long β or time grid under an address-space limit: every allocation that grows with the grid (the converted
grid, its copies, the result arrays, the per-point values) is claimed, so a limit that the call does not fit is
refused with the MemoryError that names the call, never a bare std::bad_alloc from an allocation past the claim.

Each case runs in a fresh interpreter: one warm call on a short grid, then the long grid under a limit of what
the process holds plus `headroom` bytes per grid point. The headroom lies above what the call used to claim and
below what it used to hold (FP64, no observables, 2 samples): the band in which it ended in std::bad_alloc."""
import json
import os
import subprocess
import sys

import pytest

N = 2_000_000  # grid points: the band is tens of bytes per point, so some tens of MB

CHILD = r"""
import json, re, resource, sys
import numpy as np
import _vantrel_cpp as vt
sys.path.insert(0, sys.argv[3])
from hamiltonian_support import heisenberg_ring

def status(key):
    return int(re.search(key + r":\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024

base, n, headroom = sys.argv[1], int(sys.argv[2]), int(sys.argv[4])
H = heisenberg_ring(vt, 6, tag="CPU", suffix="_FP64")
psi = np.ones(H.dimension(), complex) / np.sqrt(H.dimension())
f = getattr(vt, base + "CPU_FP64")
samples = vt.ftlm_sample_CPU_FP64(H, n_random=2, n_steps=5)
call = {
    "time_evolve_": lambda g: f(H, psi, g, [], 10),
    "ftlm_dynamics_": lambda g: f(H, 1.0, H, H, g, 2, 5),
    "ftlm_sweep_": lambda g: f(H, g, n_random=2, n_steps=5),
    "ftlm_sweep_streamed_": lambda g: f(H, g, n_random=2, n_steps=5),
    "ftlm_evaluate_sweep_": lambda g: f(samples, g),
}[base]
call([0.0, 0.5, 1.0])
grid = np.linspace(0.0, 1.0, n)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + headroom, hard))
try:
    call(grid)
    refusal = None
except MemoryError as refused:
    refusal = str(refused)
print(json.dumps({"refusal": refusal}))
"""

# base name → bytes per grid point of the limit: between what the call claimed (the grid conversion's 8 and its
# own claim) and what it held, 8 + 24 < 40 < 48 for time_evolve_ (a prototype row of S(t) beside the claim),
# 8 + 48 < 68 < 80 for ftlm_dynamics_ (the times in the unit of H, their copy in the result, the errors),
# 8 + 56 < 80 < 96 for the sweeps (β in the unit of H, prototype rows of the observables)
HEADROOM = {"time_evolve_": 40, "ftlm_dynamics_": 68, "ftlm_sweep_": 80, "ftlm_sweep_streamed_": 80,
            "ftlm_evaluate_sweep_": 80}


@pytest.mark.parametrize("base", sorted(HEADROOM))
def test_a_long_grid_is_refused_only_by_its_claim(base):
    here = os.path.dirname(os.path.abspath(__file__))
    env = {**os.environ, "MALLOC_MMAP_THRESHOLD_": str(1 << 17), "KOKKOS_NUM_THREADS": "2"}
    child = subprocess.run([sys.executable, "-c", CHILD, base, str(N), here, str(HEADROOM[base] * N)],
                           capture_output=True, text=True, timeout=120, env=env)
    assert child.returncode == 0, child.stderr
    refusal = json.loads(child.stdout.strip().splitlines()[-1])["refusal"]
    name = base + "CPU_FP64"
    assert refusal is None or refusal.startswith(name + ": not enough memory"), refusal
