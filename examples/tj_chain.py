"""Ground-state energy of the t-J ring with L = 8 sites, t = 1, J = 0.5.

    H = -t Σ_{j,σ} P (c†_{j+1,σ} c_{j,σ} + h.c.) P + J Σ_j (S_j·S_{j+1} - n_j n_{j+1} / 4)

P removes double occupancy; TJSite applies it to every creation. The exchange
in electron operators, with S+_j = c†_{j↑} c_{j↓} (first factor acts first:
("CDn", j, "CdagUp", j)) and S_j·S_k - n_j n_k/4 =
½ (S+_j S-_k + S-_j S+_k) - ½ (n_{j↑} n_{k↓} + n_{j↓} n_{k↑}).

Checks: at half filling no electron can hop and H is J times the Heisenberg
ring minus J·L/4: E0 = J·(-3.6510934089 - 2); with two holes
(3 up, 3 down) a dense diagonalisation gives -5.1817177912.
"""
import _vantrel_cpp as vt

L, t, J = 8, 1.0, 0.5


def tj_ring():
    ops = vt.OpSum()
    for i in range(L):
        j = (i + 1) % L
        for create, annihilate in (("CdagUp", "CUp"), ("CdagDn", "CDn")):
            ops += (-t, annihilate, j, create, i)  # -t c†_i c_j
            ops += (-t, annihilate, i, create, j)  # -t c†_j c_i
        # ½J S+_i S-_j: S-_j = c†_{j↓} c_{j↑} acts first, then S+_i = c†_{i↑} c_{i↓}
        ops += (J / 2, "CUp", j, "CdagDn", j, "CDn", i, "CdagUp", i)
        ops += (J / 2, "CUp", i, "CdagDn", i, "CDn", j, "CdagUp", j)
        ops += (-J / 2, "Nup", i, "Ndn", j)
        ops += (-J / 2, "Ndn", i, "Nup", j)
    return ops


for n_up, expected in ((4, J * (-3.6510934089 - 2)), (3, -5.1817177912)):
    sector = vt.Sector()
    sector.nup = [n_up]
    sector.ndn = [n_up]
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.TJBasis(L, sector), vt.TJSite(), tj_ring())
    energy, psi = vt.lanczos_ground_state_CPU_FP64(H)
    print(f"{2 * n_up} electrons: E0 = {energy:.10f}   (expected {expected:.10f}, dimension {H.dimension()})")
    assert abs(energy - expected) < 1e-9
