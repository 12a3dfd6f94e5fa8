"""Which `max_subspace` lets davidson_lowest converge for n_eig states, against the dense spectrum.

    python bench/davidson_subspace.py

For a t-J ring (L = 10, J/t = 0.5, 4 up + 4 down electrons) and a Heisenberg ring (L = 14, Sz = 0), and for each
n_eig and max_subspace, one davidson_lowest_CPU_FP64 call at the default tol = 1e-8: whether it converged (no
RuntimeWarning), the largest eigenvalue error against numpy.linalg.eigvalsh of the dense matrix, the largest
residual ‖Hv − λv‖ of the returned (normalised) pairs, and the time.
"""
import time
import warnings

import numpy as np

import _vantrel_cpp as vt
from reference_models import heisenberg_ring, spectrum, tj_ring

N_EIG = (1, 2, 4, 6, 8, 12)
MAX_SUBSPACE = (10, 20, 30, 40, 60, 100, 150, 200)


def measure(name, H):
    exact = spectrum(H)
    print(f"\n{name}: dimension {H.dimension()}; lowest levels "
          + " ".join(f"{e:.6f}" for e in exact[:max(N_EIG)]))
    print(f"  {'n_eig':>5} {'max_subspace':>12} {'converged':>9} {'max |ΔE|':>9} {'max ‖Hv-λv‖':>12} {'time/s':>7}")
    for n_eig in N_EIG:
        for max_subspace in MAX_SUBSPACE:
            if max_subspace < 2 * n_eig:
                continue
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", RuntimeWarning)
                t0 = time.perf_counter()
                r = vt.davidson_lowest_CPU_FP64(H, n_eig, max_subspace)
                elapsed = time.perf_counter() - t0
            error = np.abs(np.array(r.eigenvalues) - exact[:n_eig]).max()
            residual = max(pair_residual(H, value, vector) for value, vector in zip(r.eigenvalues, r.eigenvectors))
            print(f"  {n_eig:5d} {max_subspace:12d} {'no' if caught else 'yes':>9} {error:9.1e} {residual:12.1e} "
                  f"{elapsed:7.2f}")


def pair_residual(H, value, vector):
    v = np.asarray(vector, dtype=np.complex128)
    v /= np.linalg.norm(v)
    return np.linalg.norm(H.apply(v) - value * v)


def main():
    measure("t-J ring L=10, J/t=0.5, 4 up + 4 down", tj_ring(10, 4, 4))
    measure("Heisenberg ring L=14, Sz=0", heisenberg_ring(14, 0.0))


if __name__ == "__main__":
    main()
