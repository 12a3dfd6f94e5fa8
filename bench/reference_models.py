"""Models and dense references shared by the parameter and accuracy measurements in bench/.

The dense matrix of a Hamiltonian object is built column by column with H.apply (H e_k is column k) and
diagonalised with numpy.linalg.eigh: it measures the iterative solvers against an exact spectrum of the
same matrix, whatever the matrix is.
"""
import math

import numpy as np

import _vantrel_cpp as vt


def sector_of(**fields):
    sector = vt.Sector()
    for name, values in fields.items():
        setattr(sector, name, values)
    return sector


def heisenberg_ring(L, sz=0.0, fp="FP64"):
    """H = Σ_j S_j·S_{j+1} on a periodic ring; `sz=None` keeps every sector."""
    basis = vt.SpinHalfBasis(L, sector_of(sz=[sz]) if sz is not None else vt.Sector())
    ring = vt.models.Heisenberg1D(L, J=1.0, Jz=1.0, pbc=True)
    return getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.SpinHalfSite(), ring)


def ring_hopping(L, t):
    """−t Σ_{jσ} (c†_{j+1σ} c_{jσ} + h.c.) on a periodic ring, first factor acting first."""
    ops = vt.OpSum()
    for i in range(L):
        j = (i + 1) % L
        for create, annihilate in (("CdagUp", "CUp"), ("CdagDn", "CDn")):
            ops += (-t, annihilate, j, create, i)
            ops += (-t, annihilate, i, create, j)
    return ops


def tj_ring_ops(L, t=1.0, J=0.5):
    """H = −t Σ P(c†_{j+1σ} c_{jσ} + h.c.)P + J Σ (S_j·S_{j+1} − n_j n_{j+1}/4), first factor acting first."""
    ops = ring_hopping(L, t)
    for i in range(L):
        j = (i + 1) % L
        ops += (J / 2, "CUp", j, "CdagDn", j, "CDn", i, "CdagUp", i)
        ops += (J / 2, "CUp", i, "CdagDn", i, "CDn", j, "CdagUp", j)
        ops += (-J / 2, "Nup", i, "Ndn", j)
        ops += (-J / 2, "Ndn", i, "Nup", j)
    return ops


def tj_ring(L, n_up, n_dn, fp="FP64"):
    basis = vt.TJBasis(L, sector_of(nup=[n_up], ndn=[n_dn]))
    return getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.TJSite(), tj_ring_ops(L))


def hubbard_ring(L, n_up, n_dn, U=4.0, t=1.0, fp="FP64"):
    ops = ring_hopping(L, t)
    for i in range(L):
        ops += (U, "Nupdn", i)
    basis = vt.HubbardBasis(L, sector_of(nup=[n_up], ndn=[n_dn]))
    return getattr(vt, f"MatrixFreeHamiltonianCPU_{fp}")(basis, vt.HubbardSite(), ops)


def dense_matrix(H):
    """The matrix of H, column k = H e_k, in complex128."""
    n = H.dimension()
    unit = np.zeros(n, dtype=H.diagonal().dtype)
    columns = np.empty((n, n), dtype=np.complex128)
    for k in range(n):
        unit[k] = 1.0
        columns[:, k] = H.apply(unit)
        unit[k] = 0.0
    return columns


def eigh(matrix):
    """numpy.linalg.eigh, on the real part when the matrix is real (four times faster)."""
    if not np.iscomplexobj(matrix) or not matrix.imag.any():
        return np.linalg.eigh(np.ascontiguousarray(matrix.real))
    return np.linalg.eigh(matrix)


def spectrum(H):
    matrix = dense_matrix(H)
    if not matrix.imag.any():
        return np.linalg.eigvalsh(np.ascontiguousarray(matrix.real))
    return np.linalg.eigvalsh(matrix)


def heisenberg_ring_spectrum(L):
    """Every eigenvalue of the L-site ring, one total-Sz sector at a time."""
    levels = [spectrum(heisenberg_ring(L, sz)) for sz in np.arange(-L / 2, L / 2 + 1)]
    return np.sort(np.concatenate(levels))


def exact_thermodynamics(levels, betas):
    """Specific heat C = β²(⟨E²⟩ − ⟨E⟩²) and entropy S = ln Z + βU (k_B = 1) of a spectrum."""
    C, S = [], []
    for beta in betas:
        w = np.exp(-beta * (levels - levels[0]))
        Z = w.sum()
        U = (levels * w).sum() / Z
        C.append(beta ** 2 * ((levels - U) ** 2 * w).sum() / Z)
        S.append(math.log(Z) + beta * (U - levels[0]))
    return np.array(C), np.array(S)
