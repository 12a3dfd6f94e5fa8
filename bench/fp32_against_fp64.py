"""Single-precision Lanczos against double precision on large spaces, at the thread count of this process.

    KOKKOS_NUM_THREADS=2 python bench/fp32_against_fp64.py [--hubbard]

For Heisenberg rings L = 14 … 24 (Sz = 0) it prints E0(FP32) − E0(FP64) of lanczos_ground_state_ at the default
tol, and the residual ‖Hψ − Eψ‖ of the FP32 vector normalised, taken with the FP64 H (in double). With --hubbard it
runs lanczos_two_pass_ on the Hubbard ring L = 14, U = 4, half filling instead (D = 11,778,624; about 2 GB and
minutes).
A run that warned is marked.
"""
import os
import sys
import time
import warnings

import numpy as np

import _vantrel_cpp as vt
from reference_models import heisenberg_ring, hubbard_ring


def ground(H, fp, solver):
    """(E0, ψ normalised in complex128, warned) of one call."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        energy, psi = getattr(vt, f"{solver}_CPU_{fp}")(H)
    psi = np.asarray(psi, dtype=np.complex128)
    return energy, psi / np.linalg.norm(psi), bool(caught)


def compare(name, build, solver):
    start = time.perf_counter()
    H64 = build("FP64")
    e64, _, warned64 = ground(H64, "FP64", solver)
    e32, psi, warned32 = ground(build("FP32"), "FP32", solver)
    residual = np.linalg.norm(H64.apply(psi) - e32 * psi)
    note = " (FP32 warned)" if warned32 else ""
    note += " (FP64 warned)" if warned64 else ""
    print(f"  {name:34} D = {H64.dimension():>10,}  E32 − E64 = {e32 - e64:+9.1e}  ‖Hψ−Eψ‖ = {residual:8.1e}"
          f"  {time.perf_counter() - start:6.1f} s{note}", flush=True)


def main():
    print("threads:", os.environ.get("KOKKOS_NUM_THREADS", "all"))
    if "--hubbard" in sys.argv:
        compare("Hubbard ring L = 14, U = 4", lambda fp: hubbard_ring(14, 7, 7, 4.0, 1.0, fp), "lanczos_two_pass")
        return
    for L in (14, 16, 18, 20, 22, 24):
        compare(f"Heisenberg ring L = {L}", lambda fp: heisenberg_ring(L, 0.0, fp), "lanczos_ground_state")


if __name__ == "__main__":
    main()
