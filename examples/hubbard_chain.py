"""Ground-state energy of the Hubbard ring with L = 6 sites at half filling.

    H = -t Σ_{j,σ} (c†_{j+1,σ} c_{j,σ} + c†_{j,σ} c_{j+1,σ}) + U Σ_j n_{j↑} n_{j↓}

with site L identified with site 0. In a term tuple the first factor acts
first, so t·c†_i c_j is written (t, "CUp", j, "CdagUp", i).

Checks: at U = 0 the electrons are free, each spin fills the three lowest
levels ε_k = -2t cos k, k = 2πm/L, giving E0 = 2·(-2 - 1 - 1)·t = -8t; at
U = 4t a dense diagonalisation of the 400-state sector gives -3.6687061789.
"""
import _vantrel_cpp as vt

L, t = 6, 1.0


def hubbard_ring(U):
    ops = vt.OpSum()
    for i in range(L):
        j = (i + 1) % L
        for create, annihilate in (("CdagUp", "CUp"), ("CdagDn", "CDn")):
            ops += (-t, annihilate, j, create, i)  # -t c†_i c_j
            ops += (-t, annihilate, i, create, j)  # -t c†_j c_i
        ops += (U, "Nupdn", i)                     # U n_i↑ n_i↓
    return ops


sector = vt.Sector()
sector.nup = [L // 2]
sector.ndn = [L // 2]
basis = vt.HubbardBasis(L, sector)
for U, expected in ((0.0, -8.0), (4.0, -3.6687061789)):
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.HubbardSite(), hubbard_ring(U))
    energy, psi = vt.lanczos_ground_state_CPU_FP64(H)
    print(f"U = {U}: E0 = {energy:.10f}   (expected {expected:.10f}, dimension {H.dimension()})")
    assert abs(energy - expected) < 1e-9
