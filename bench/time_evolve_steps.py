"""How many Krylov steps time_evolve_* needs: error against exact evolution as a
function of n_steps and of the largest time, and whether the RuntimeWarning
fires, on the XXZ ring (J = 1, Jz = 0.5, periodic, Sz = 0) from the Néel state.

    KOKKOS_NUM_THREADS=4 python bench/time_evolve_steps.py [L=14] [suffix=_FP64]

The exact reference diagonalises the Sz = 0 block, built here with NumPy from
the bit patterns of the basis (numpy.linalg.eigh), and evolves the Néel state
in that eigenbasis. For each t_max and n_steps it prints the largest error over
a grid of 41 times in [0, t_max] of S(t) = ⟨ψ0|ψ(t)⟩ and of ⟨Sz_0⟩(t), the
ratio n_steps / (W·t_max) with W = E_max − E_min the spectral width, and the
error estimate of the warning ("-" when none was issued).
"""
import re
import sys
import warnings

import numpy as np

import _vantrel_cpp as vt


def sz0_words(L):
    words = np.arange(1 << L, dtype=np.int64)
    popcount = sum((words >> k) & 1 for k in range(L))
    return words[popcount == L // 2]


def dense_xxz(L, J, Jz, words):
    """H = Σ_b J/2 (S+_b S-_c + S-_b S+_c) + Jz Sz_b Sz_c, c = b + 1 mod L, on the ascending words."""
    index = {int(w): i for i, w in enumerate(words)}
    H = np.zeros((len(words), len(words)))
    for b in range(L):
        c = (b + 1) % L
        bit_b, bit_c = (words >> b) & 1, (words >> c) & 1
        H[np.arange(len(words)), np.arange(len(words))] += Jz * np.where(bit_b == bit_c, 0.25, -0.25)
        for i in np.nonzero(bit_b != bit_c)[0]:
            H[index[int(words[i] ^ ((1 << b) | (1 << c)))], i] += 0.5 * J
    return H


def main():
    L = int(sys.argv[1]) if len(sys.argv) > 1 else 14
    suffix = sys.argv[2] if len(sys.argv) > 2 else "_FP64"
    J, Jz = 1.0, 0.5
    words = sz0_words(L)
    E, V = np.linalg.eigh(dense_xxz(L, J, Jz, words))
    W = E[-1] - E[0]
    neel_word = sum(1 << k for k in range(0, L, 2))
    psi0 = np.zeros(len(words), complex)
    psi0[int(np.searchsorted(words, neel_word))] = 1.0
    sz0 = np.where(words & 1, 0.5, -0.5)
    amplitudes = V.T @ psi0

    sector = vt.Sector()
    sector.sz = [0.0]
    basis = vt.SpinHalfBasis(L, sector)
    assert [basis.state(i) for i in range(basis.size())] == [int(w) for w in words]
    cls = getattr(vt, "MatrixFreeHamiltonianCPU" + suffix)
    H = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(L, J, Jz, True))
    ops = vt.OpSum()
    ops += (1.0, "Sz", 0)
    Sz0 = cls(basis, vt.SpinHalfSite(), ops)
    evolve = getattr(vt, "time_evolve_CPU" + suffix)
    cdtype = np.complex64 if suffix == "_FP32" else np.complex128

    print(f"XXZ ring L={L} (D={len(words)}), J={J}, Jz={Jz}, Neel start, {suffix}: "
          f"E in [{E[0]:.4f}, {E[-1]:.4f}], width W={W:.4f}, ||H||={np.abs(E).max():.4f}")
    print(f"{'t_max':>6} {'n_steps':>7} {'n/(W t)':>8} {'err S(t)':>9} {'err <Sz0>':>9} {'estimate':>8}")
    for t_max in (2.5, 5.0, 10.0, 20.0):
        grid = np.linspace(0.0, t_max, 41)
        exact = [V @ (np.exp(-1j * E * t) * amplitudes) for t in grid]
        S_exact = np.array([np.vdot(psi0, p) for p in exact])
        sz_exact = np.array([np.vdot(p, sz0 * p).real for p in exact])
        for n_steps in (20, 30, 40, 50, 60, 70, 80, 100, 120, 160):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                r = evolve(H, psi0.astype(cdtype), list(grid), [Sz0], n_steps)
            found = [re.search(r"estimated error ([0-9.e+-]+)", str(w.message)) for w in caught]
            estimate = found[0].group(1) if found and found[0] else "-"
            err_S = np.abs(np.array(r.survival_probabilities) - S_exact).max()
            err_sz = np.abs(np.array(r.observable_expectations[0]).real - sz_exact).max()
            print(f"{t_max:6.1f} {n_steps:7d} {n_steps / (W * t_max):8.3f} {err_S:9.1e} {err_sz:9.1e} {estimate:>8}")


if __name__ == "__main__":
    main()
