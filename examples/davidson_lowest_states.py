"""The four lowest states of the open XX chain (L = 14, Sz = 0) by Davidson.

Heisenberg1D with Jz = 0 is H = J Σ_j (Sx_j Sx_{j+1} + Sy_j Sy_{j+1}) =
(J/2) Σ_j (S+_j S-_{j+1} + S-_j S+_{j+1}). A Jordan-Wigner transformation makes
it free fermions hopping with amplitude J/2 on an open chain, with levels
ε_m = J cos(mπ/(L+1)), m = 1 … L; Sz = 0 means L/2 fermions, so every
eigenvalue is a sum of L/2 distinct levels. The lowest four (the third and
fourth are degenerate) are found here by enumeration.
"""
import itertools
import math

import _vantrel_cpp as vt

L, J, n_states = 14, 1.0, 4

sector = vt.Sector()
sector.sz = [0.0]
H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(),
                                     vt.models.Heisenberg1D(L, J, 0.0, pbc=False))
result = vt.davidson_lowest_CPU_FP64(H, n_eig=n_states)

levels = [J * math.cos(m * math.pi / (L + 1)) for m in range(1, L + 1)]
exact = sorted(sum(c) for c in itertools.combinations(levels, L // 2))[:n_states]
for n, (energy, reference) in enumerate(zip(result.eigenvalues, exact)):
    print(f"E{n} = {energy:.12f}   free fermions {reference:.12f}")
    assert abs(energy - reference) < 1e-9
