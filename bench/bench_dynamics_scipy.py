"""The dynamics routines against what a user would otherwise write with SciPy,
side by side in one run on the Heisenberg ring (Sz = 0, double precision):

  continued fraction  continued_fraction_coeffs_CPU_FP64, n_iter steps
                      vs the same plain Lanczos recurrence on a scipy.sparse matrix
  time evolution      time_evolve_CPU_FP64, n_steps = 30, 100 times, one observable
                      vs scipy.sparse.linalg.expm_multiply over the same grid
  correction vector   correction_vector_spectral_CPU_FP64, eta = 0.1, one omega
                      vs scipy.sparse.linalg.cg on the same operator (H - s)^2 + eta^2

    KOKKOS_NUM_THREADS=4 python bench/bench_dynamics_scipy.py [L=20] [n_iter=200]

Prints each time and the ratio SciPy / vantrel (above 1: vantrel is faster).
The sparse matrix is built with NumPy from the bit patterns of the basis.
"""
import sys
import time

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spla

import _vantrel_cpp as vt


def sparse_ring(L):
    """H = Σ_b S_b·S_{b+1} (periodic) on the Sz = 0 words, ascending, as CSR."""
    words = np.arange(1 << L, dtype=np.int64)
    popcount = np.zeros_like(words)
    for k in range(L):
        popcount += (words >> k) & 1
    words = words[popcount == L // 2]
    D = len(words)
    diag = np.zeros(D)
    rows, cols = [], []
    for b in range(L):
        c = (b + 1) % L
        bit_b, bit_c = (words >> b) & 1, (words >> c) & 1
        diag += np.where(bit_b == bit_c, 0.25, -0.25)
        flip = bit_b != bit_c
        flipped = words[flip] ^ ((1 << b) | (1 << c))
        rows.append(np.nonzero(flip)[0])
        cols.append(np.searchsorted(words, flipped))
    rows, cols = np.concatenate(rows), np.concatenate(cols)
    off = sp.csr_matrix((np.full(len(rows), 0.5, dtype=complex), (rows, cols)), shape=(D, D))
    return (off + sp.diags(diag.astype(complex))).tocsr(), words


def timed(f):
    t0 = time.perf_counter()
    out = f()
    return time.perf_counter() - t0, out


def scipy_lanczos(A, phi, n_iter):
    """α, β of the plain recurrence w = A v_j − α_j v_j − β_{j−1} v_{j−1}."""
    alphas, betas = [], []
    v_prev = np.zeros_like(phi)
    v = phi / np.linalg.norm(phi)
    for j in range(min(n_iter, A.shape[0])):
        w = A @ v
        alpha = np.vdot(v, w).real
        alphas.append(alpha)
        w -= alpha * v
        if j > 0:
            w -= betas[-1] * v_prev
        beta = np.linalg.norm(w)
        if beta < 2.0 ** -50 or j + 1 == n_iter:
            break
        betas.append(beta)
        v_prev, v = v, w / beta
    return np.array(alphas), np.array(betas)


def main():
    L = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    n_iter = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    A, words = sparse_ring(L)
    sector = vt.Sector()
    sector.sz = [0.0]
    basis = vt.SpinHalfBasis(L, sector)
    site = vt.SpinHalfSite()
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, vt.models.Heisenberg1D(L, 1.0, 1.0, True))
    D = H.dimension()
    assert D == A.shape[0] and basis.state(D - 1) == words[-1]
    rng = np.random.default_rng(1)
    phi = rng.normal(size=D) + 1j * rng.normal(size=D)
    assert np.allclose(H.apply(phi), A @ phi)
    print(f"Heisenberg ring L={L}, Sz=0: dimension {D}, {A.nnz} stored entries in the SciPy matrix")

    def row(what, t_vt, t_sp, check):
        print(f"  {what:<48} vantrel {t_vt:8.3f} s   SciPy {t_sp:8.3f} s   ratio {t_sp / t_vt:5.2f}   {check}")

    t_vt, (alphas, betas, norm) = timed(lambda: vt.continued_fraction_coeffs_CPU_FP64(H, phi, n_iter))
    t_sp, (a_sp, b_sp) = timed(lambda: scipy_lanczos(A, phi, n_iter))
    row(f"continued fraction, {n_iter} steps", t_vt, t_sp, f"max |Δα| = {np.abs(alphas[:20] - a_sp[:20]).max():.1e}")

    sz01 = vt.OpSum()
    sz01 += (1.0, "Sz", 0, "Sz", 1)
    O = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, sz01)
    O_diag = sp.diags(O.diagonal())
    times = np.linspace(0.0, 2.0, 100)
    t_vt, r = timed(lambda: vt.time_evolve_CPU_FP64(H, phi, list(times), [O], 30))

    def scipy_evolution():
        states = spla.expm_multiply(-1j * A, phi / np.linalg.norm(phi), start=0.0, stop=2.0, num=100, endpoint=True)
        return [np.vdot(s, O_diag @ s) for s in states]

    t_sp, expectations = timed(scipy_evolution)
    row("time evolution, 30 steps, 100 times, 1 observable", t_vt, t_sp,
        f"max |Δ⟨O⟩| = {np.abs(np.array(r.observable_expectations[0]) - expectations).max():.1e}")

    s, eta = -0.4438 * L + 1.0, 0.1
    shifted = A - s * sp.identity(D, dtype=complex, format="csr")
    M = spla.LinearOperator((D, D), matvec=lambda x: shifted @ (shifted @ x) + eta ** 2 * x, dtype=complex)
    t_vt, (x, spectral, iterations, converged) = timed(
        lambda: vt.correction_vector_spectral_CPU_FP64(H, phi, -0.4438 * L, 1.0, eta, 500, 1e-8))
    t_sp, (x_sp, info) = timed(lambda: spla.cg(M, eta * phi, rtol=1e-8, maxiter=500))
    row(f"correction vector, eta=0.1, {iterations} CG iterations", t_vt, t_sp,
        f"|Δx|/|x| = {np.linalg.norm(x - x_sp) / np.linalg.norm(x):.1e}, converged {converged} / {info == 0}")


if __name__ == "__main__":
    main()
