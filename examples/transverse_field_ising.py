"""Transverse-field Ising ring against its free-fermion ground-state energy.

The builder uses spin-1/2 operators, S = σ/2:

    H = -J Σ_j Sz_j Sz_{j+1} - h Σ_j Sx_j = -(J/4) Σ σz_j σz_{j+1} - (h/2) Σ σx_j,

so the critical point is h = J/2, not h = J. A Jordan-Wigner transformation
maps the ring to free fermions; the ground state lies in the sector of even
fermion parity, where the momenta are k = (2m + 1)π/L, m = 0 … L-1, and

    E0 = -Σ_k sqrt(J'² + h'² - 2 J' h' cos k),   J' = J/4, h' = h/2.
"""
import math

import _vantrel_cpp as vt

L, J = 16, 1.0
for h in (0.5, 1.0):  # critical point, disordered phase
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(L), vt.SpinHalfSite(),
                                         vt.models.TransverseFieldIsing1D(L, J, h, pbc=True))
    energy, psi = vt.lanczos_ground_state_CPU_FP64(H)
    Jp, hp = J / 4, h / 2
    exact = -sum(math.sqrt(Jp**2 + hp**2 - 2 * Jp * hp * math.cos((2 * m + 1) * math.pi / L)) for m in range(L))
    print(f"h = {h:4}: E0 = {energy:.12f}   free fermions {exact:.12f}")
    assert abs(energy - exact) < 1e-9
