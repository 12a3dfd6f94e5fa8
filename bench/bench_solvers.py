"""Eigensolvers from Python beside SciPy's eigsh on a CSR matrix of the same Hamiltonian.

    python bench/bench_solvers.py [--L 22] [--k 4]

Heisenberg ring of L sites, Sz = 0. Prints, from one run: the CSR build time (NumPy, as in bench_apply.py),
eigsh(k, which="SA") on it, the build time plus eigsh, davidson_lowest_CPU_FP64(H, k) and
lanczos_ground_state_CPU_FP64(H) (Hamiltonian construction timed separately), the energies side by side and the
time ratios.
"""
import argparse
import os
import time

import numpy as np
import scipy.sparse.linalg as sla

import _vantrel_cpp as vt
from bench_apply import heisenberg_ring


def timed(f):
    t0 = time.perf_counter()
    out = f()
    return out, time.perf_counter() - t0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--L", type=int, default=22)
    p.add_argument("--k", type=int, default=4)
    a = p.parse_args()
    print(f"module {vt.__file__}, {os.cpu_count()} cores, OMP_WAIT_POLICY={os.environ.get('OMP_WAIT_POLICY', '')}")
    (words, csr, basis, site, ops), t_build = timed(lambda: heisenberg_ring(a.L, True))
    print(f"ring L={a.L} Sz=0, D = {len(words):,}: CSR build {t_build:.1f} s")
    (w, _), t_eigsh = timed(lambda: sla.eigsh(csr, k=a.k, which="SA"))
    w = np.sort(w)
    print(f"  eigsh(k={a.k})             {t_eigsh:7.1f} s (with build {t_eigsh + t_build:7.1f} s)  {np.array2string(w, precision=10)}")
    H, t_h = timed(lambda: vt.MatrixFreeHamiltonianCPU_FP64(basis, site, ops))
    r, t_dav = timed(lambda: vt.davidson_lowest_CPU_FP64(H, a.k))
    ev = np.array(r.eigenvalues)
    print(f"  davidson_lowest(k={a.k})    {t_dav:7.1f} s (Hamiltonian {t_h:.1f} s)  {np.array2string(ev, precision=10)}")
    print(f"    Davidson / (eigsh + CSR build) = {(t_dav + t_h) / (t_eigsh + t_build):.2f}, "
          f"max |ΔE| = {np.abs(ev - w).max():.1e}")
    (e0, _), t_lz = timed(lambda: vt.lanczos_ground_state_CPU_FP64(H))
    print(f"  lanczos_ground_state       {t_lz:7.1f} s  E0 {e0:.10f}  (|ΔE0| = {abs(e0 - w[0]):.1e})")


if __name__ == "__main__":
    main()
