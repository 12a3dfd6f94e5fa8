"""Dynamical spin structure factor of the spin-1/2 Heisenberg ring.

    A(ω) = Σ_n |⟨n|Sz(q)|GS⟩|² δ(ω − (E_n − E0)),   Sz(q) = L^{-1/2} Σ_j e^{iqj} Sz_j,

broadened into Lorentzians of width η. The Lanczos continued fraction gives
A(ω) at every ω from one recurrence started at Sz(q)|GS⟩; the correction
vector solves one linear system per ω and must agree with it. The ring has
L = 12 sites (Sz = 0 sector), q = π, where the weight sits at the lower edge
of the two-spinon continuum.

    python3 examples/spectral_function.py [PNG path]

draws A(ω) to a PNG (default: spectral_function.png in the temporary
directory) when matplotlib is installed.
"""
import cmath
import math
import os
import sys
import tempfile

import _vantrel_cpp as vt

L, q, eta = 12, math.pi, 0.05

sector = vt.Sector()
sector.sz = [0.0]
basis = vt.SpinHalfBasis(L, sector)
site = vt.SpinHalfSite()
H = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, vt.models.Heisenberg1D(L, J=1.0, Jz=1.0, pbc=True))
E0, gs = vt.lanczos_ground_state_CPU_FP64(H, maxiter=300, tol=1e-13)

# Sz(q) as an operator on the same sector (Sz_j keeps total Sz), applied to |GS⟩.
sz_q = vt.OpSum()
for j in range(L):
    sz_q += (cmath.exp(1j * q * j) / math.sqrt(L), "Sz", j)
phi0 = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, sz_q).apply(gs)

alphas, betas, norm = vt.continued_fraction_coeffs_CPU_FP64(H, phi0, n_iter=200)
omegas = [0.02 * k for k in range(251)]  # 0 … 5 J
spectrum = [vt.evaluate_spectral_function_FP64(alphas, betas, norm, w, E0, eta) for w in omegas]

print(f"Heisenberg ring L={L}, Sz=0 (dimension {H.dimension()}), E0 = {E0:.10f}")
print(f"S(q={q:.4f}): weight ‖Sz(q)|GS⟩‖² = {norm ** 2:.6f}, {len(alphas)} Lanczos steps, η = {eta}")
peak = max(range(len(omegas)), key=spectrum.__getitem__)
print(f"peak of A(ω) at ω = {omegas[peak]:.2f} J, A = {spectrum[peak]:.4f}")

print("     ω    continued fraction   correction vector   CG iterations")
worst = 0.0
for w in (omegas[peak], 1.0, 2.5):
    _, a_cv, iterations, converged = vt.correction_vector_spectral_CPU_FP64(H, phi0, E0, w, eta, 2000, 1e-10)
    a_cf = vt.evaluate_spectral_function_FP64(alphas, betas, norm, w, E0, eta)
    print(f"  {w:5.2f}   {a_cf:18.10f}   {a_cv:18.10f}   {iterations:5d}{'' if converged else ' (not converged)'}")
    worst = max(worst, abs(a_cf - a_cv) / max(abs(a_cf), 1e-12))
if worst > 1e-6:
    sys.exit(f"continued fraction and correction vector disagree (relative difference {worst:.2e})")

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed: no plot")
else:
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(tempfile.gettempdir(), "spectral_function.png")
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(omegas, spectrum)
    ax.set_xlabel("ω / J")
    ax.set_ylabel(f"A(ω), q = π, η = {eta}")
    ax.set_title(f"Heisenberg ring, L = {L}")
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print(f"plot written to {path}")
