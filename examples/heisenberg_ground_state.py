"""Ground-state energy of the spin-1/2 Heisenberg ring with L = 12 sites.

H = J Σ_j S_j · S_{j+1} (periodic), restricted to total Sz = 0, where the
ground state lives; Lanczos on the OpenMP back-end in double precision.
Expected: E0 = -5.387390917445 (dense diagonalisation).
"""
import _vantrel_cpp as vt

L = 12

sector = vt.Sector()
sector.sz = [0.0]
basis = vt.SpinHalfBasis(L, sector)
H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(L, J=1.0, Jz=1.0, pbc=True))

energy, psi = vt.lanczos_ground_state_CPU_FP64(H)
print(f"Heisenberg ring L={L}, Sz=0 sector (dimension {H.dimension()})")
print(f"ground-state energy E0 = {energy:.12f}")
print(f"energy per site        = {energy / L:.12f}")
assert abs(energy - (-5.387390917445)) < 1e-9
