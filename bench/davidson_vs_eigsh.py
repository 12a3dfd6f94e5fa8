"""Davidson against SciPy's eigsh (ARPACK) over the same H·x, in one process.

    python bench/davidson_vs_eigsh.py [--L 16 18 20 22] [--n-eig 1 2 4 6 8] [--rounds 3] [--fp FP64]

Heisenberg ring of L sites, Sz = 0. For each (L, n_eig) the two solvers run in interleaved rounds (Davidson, eigsh,
Davidson, eigsh, …) so that a load change on a shared machine hits both alike:

    davidson_lowest_CPU_<fp>(H, n_eig, max_subspace=max(20, 8·n_eig), tol=1e-8)
    eigsh(LinearOperator((D, D), matvec=H.apply), n_eig, which="SA", tol=1e-10)

and the table gives the median times, their ratio eigsh / Davidson (above 1: Davidson is faster), whether Davidson
warned (step cap), and the largest eigenvalue difference between the two. Threads: whatever the environment gives
both (no thread variable set: all cores).
"""
import argparse
import statistics
import time
import warnings

import numpy as np
import scipy.sparse.linalg as sla

import _vantrel_cpp as vt
from reference_models import heisenberg_ring


def davidson(H, n_eig, fp):
    solve = getattr(vt, f"davidson_lowest_CPU_{fp}")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        t0 = time.perf_counter()
        r = solve(H, n_eig, max(20, 8 * n_eig), 1e-8 if fp == "FP64" else 1e-4)
        elapsed = time.perf_counter() - t0
    return elapsed, np.array(r.eigenvalues), bool(caught)


def eigsh(H, n_eig):
    D = H.dimension()
    dtype = H.diagonal().dtype
    op = sla.LinearOperator((D, D), matvec=H.apply, dtype=dtype)
    v0 = np.random.default_rng(7).uniform(-1, 1, D).astype(dtype)  # fixed, so rounds repeat the same work
    t0 = time.perf_counter()
    w = sla.eigsh(op, n_eig, which="SA", tol=1e-10, v0=v0, return_eigenvectors=True)[0]
    return time.perf_counter() - t0, np.sort(w)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--L", type=int, nargs="+", default=[16, 18, 20])
    p.add_argument("--n-eig", type=int, nargs="+", default=[1, 2, 3, 4, 5, 6, 7, 8])
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--fp", default="FP64", choices=["FP64", "FP32"])
    a = p.parse_args()
    print(f"module {vt.__file__}; medians of {a.rounds} interleaved rounds")
    print(f"{'L':>3} {'D':>9} {'n_eig':>5} {'Davidson/s':>10} {'eigsh/s':>8} {'eigsh/Dav':>9} {'warned':>6} "
          f"{'max |ΔE|':>9}")
    for L in a.L:
        H = heisenberg_ring(L, 0.0, a.fp)
        for n_eig in a.n_eig:
            t_dav, t_arp, warned, diff = [], [], False, 0.0
            for _ in range(a.rounds):
                t, e_dav, w = davidson(H, n_eig, a.fp)
                t_dav.append(t)
                warned |= w
                t, e_arp = eigsh(H, n_eig)
                t_arp.append(t)
                diff = max(diff, float(np.abs(e_dav - e_arp).max()))
            md, ma = statistics.median(t_dav), statistics.median(t_arp)
            print(f"{L:3d} {H.dimension():9d} {n_eig:5d} {md:10.3f} {ma:8.3f} {ma / md:9.2f} "
                  f"{'yes' if warned else 'no':>6} {diff:9.1e}", flush=True)


if __name__ == "__main__":
    main()
