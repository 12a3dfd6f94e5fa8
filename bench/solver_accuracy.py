"""Accuracy of the eigenpairs that Lanczos (one-pass, two-pass) and Davidson return, against their `tol`.

    python bench/solver_accuracy.py

For a Heisenberg ring (L = 14, Sz = 0) and a t-J ring (L = 10, 4 up + 4 down electrons) the exact spectrum and
ground state come from numpy.linalg.eigh of the dense matrix. For each solver, precision and tol it prints
    |E − E_exact|                the eigenvalue error,
    ‖Hψ − Eψ‖                    the residual of the returned (normalised) vector, with the dense FP64 matrix,
    1 − Σ_k |⟨ψ_k|ψ⟩|²           the weight of ψ outside the exact ground space (every ψ_k with E_k = E_0),
and whether the run warned that it stopped unconverged.
"""
import warnings

import numpy as np

import _vantrel_cpp as vt
from reference_models import dense_matrix, eigh, heisenberg_ring, tj_ring

LANCZOS_TOLS = {"FP64": [1e-6, 1e-8, 1e-10, 1e-12, 1e-14], "FP32": [1e-4, 1e-5, 1e-6, 1e-7, 1e-12]}
DAVIDSON_TOLS = {"FP64": [1e-4, 1e-6, 1e-8, 1e-10], "FP32": [1e-2, 1e-3, 1e-4, 1e-5]}


def run(solve):
    """(energy, normalised vector, warned) of one solver call."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        energy, psi = solve()
    psi = np.asarray(psi, dtype=np.complex128)
    return energy, psi / np.linalg.norm(psi), bool(caught)


def measure(name, build):
    dense = dense_matrix(build("FP64"))
    levels, vectors = eigh(dense)
    ground = vectors[:, np.abs(levels - levels[0]) < 1e-9]
    print(f"\n{name}: dimension {len(levels)}, E0 = {levels[0]:.12f}, degeneracy {ground.shape[1]}, "
          f"gap {levels[ground.shape[1]] - levels[0]:.4f}, "
          f"spectral width {levels[-1] - levels[0]:.2f}")
    print(f"  {'solver':26} {'tol':>7} {'|E-E_exact|':>12} {'‖Hψ-Eψ‖':>10} {'1-Σ|⟨ψk|ψ⟩|²':>13}")
    for fp in ("FP64", "FP32"):
        H = build(fp)
        solvers = {
            f"lanczos_ground_state_{fp}": (LANCZOS_TOLS[fp],
                                           lambda tol: getattr(vt, f"lanczos_ground_state_CPU_{fp}")(H, tol=tol)),
            f"lanczos_two_pass_{fp}": (LANCZOS_TOLS[fp],
                                       lambda tol: getattr(vt, f"lanczos_two_pass_CPU_{fp}")(H, tol=tol)),
            f"davidson_lowest_{fp}": (DAVIDSON_TOLS[fp], lambda tol: davidson_pair(
                getattr(vt, f"davidson_lowest_CPU_{fp}")(H, 1, tol=tol))),
        }
        for solver, (tols, solve) in solvers.items():
            for tol in tols:
                energy, psi, warned = run(lambda: solve(tol))
                residual = np.linalg.norm(dense @ psi - energy * psi)
                outside = 1.0 - np.sum(np.abs(ground.conj().T @ psi) ** 2)
                print(f"  {solver:26} {tol:7.0e} {abs(energy - levels[0]):12.1e} {residual:10.1e} "
                      f"{max(outside, 0.0):13.1e}{'  (unconverged warning)' if warned else ''}")


def davidson_pair(result):
    return result.eigenvalues[0], result.eigenvectors[0]


def main():
    measure("Heisenberg ring L=14, Sz=0", lambda fp: heisenberg_ring(14, 0.0, fp))
    measure("t-J ring L=10, J/t=0.5, 4 up + 4 down", lambda fp: tj_ring(10, 4, 4, fp))


if __name__ == "__main__":
    main()
