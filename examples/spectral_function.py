"""Dynamical spin structure factor S(q, ω) of the spin-1/2 Heisenberg ring, for every momentum q.

    S(q, ω) = Σ_n |⟨n|Sz_q|GS⟩|² δ(ω − (E_n − E0)),   Sz_q = L^{-1/2} Σ_j e^{iqj} Sz_j,   q = 2πm/L,

broadened into Lorentzians of width η (energies in units of J, ħ = 1). Sz_q is an operator sum with complex
coefficients, made into a Hamiltonian object on the basis of H (it keeps total Sz, so Sz_q|GS⟩ lies in the
same Sz = 0 sector). One Lanczos recurrence from Sz_q|GS⟩ gives S(q, ω) at every ω (continued fraction). Checks:
  - against the exact sum over the eigenstates of the dense matrix (924 states for L = 12), for every q;
  - at q = π against the correction vector, which solves one linear system per ω.

    python3 examples/spectral_function.py [--png [PATH]]

With --png it draws S(q, ω) (needs matplotlib) to PATH, default spectral_function.png in the current directory.
"""
import argparse
import cmath
import math
import sys

import numpy as np

import _vantrel_cpp as vt

L, eta = 12, 0.05
omegas = np.linspace(0.0, 4.0, 201)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--png", nargs="?", const="spectral_function.png", metavar="PATH",
                    help="draw S(q, ω) to PATH (default: spectral_function.png in the current directory)")
png = parser.parse_args().png
if png:
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("--png needs matplotlib (pip install matplotlib)")

sector = vt.Sector()
sector.sz = [0.0]
basis = vt.SpinHalfBasis(L, sector)
site = vt.SpinHalfSite()
H = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, vt.models.Heisenberg1D(L, J=1.0, Jz=1.0, pbc=True))
# A tight tol: the error of everything built on |GS⟩ follows the residual of the ground state.
E0, gs = vt.lanczos_ground_state_CPU_FP64(H, maxiter=300, tol=1e-14)


def sz_q(q):
    """Sz_q = L^{-1/2} Σ_j e^{iqj} Sz_j as an operator on the same basis as H."""
    ops = vt.OpSum()
    for j in range(L):
        ops += (cmath.exp(1j * q * j) / math.sqrt(L), "Sz", j)
    return vt.MatrixFreeHamiltonianCPU_FP64(basis, site, ops)


def lorentzian(x):
    return eta / math.pi / (x ** 2 + eta ** 2)


# Exact reference: every eigenpair of the dense matrix (column k = H e_k), which is real for this model.
dense = np.array([H.apply(unit) for unit in np.eye(H.dimension(), dtype=np.complex128)]).T
assert not dense.imag.any()
levels, states = np.linalg.eigh(dense.real)
exact_gs = states[:, 0]

print(f"Heisenberg ring L={L}, Sz=0 (dimension {H.dimension()}), E0 = {E0:.10f} (dense {levels[0]:.10f})")
print(f"{'q/π':>6} {'S(q) = ‖Sz_q|GS⟩‖²':>19} {'peak ω':>7} {'peak S(q,ω)':>11} {'max |CF − exact|':>17}")
curves, worst = {}, 0.0
for m in range(1, L // 2 + 1):  # q = 0 is total Sz, which annihilates the singlet ground state
    q = 2 * math.pi * m / L
    op = sz_q(q)
    phi0 = op.apply(gs)
    alphas, betas, norm = vt.continued_fraction_coeffs_CPU_FP64(H, phi0, n_iter=200)
    S = np.array([vt.evaluate_spectral_function_FP64(alphas, betas, norm, w, E0, eta) for w in omegas])

    weights = np.abs(states.conj().T @ op.apply(exact_gs)) ** 2  # |⟨n|Sz_q|GS⟩|²
    exact = np.array([(weights * lorentzian(w - (levels - levels[0]))).sum() for w in omegas])
    error = np.abs(S - exact).max()
    worst = max(worst, error / exact.max())
    peak = S.argmax()
    print(f"{q / math.pi:6.3f} {norm ** 2:19.8f} {omegas[peak]:7.2f} {S[peak]:11.5f} {error:17.1e}")
    curves[q] = S, phi0
if worst > 1e-6:
    sys.exit(f"continued fraction and exact sum disagree (relative difference {worst:.1e})")

# At q = π: the correction vector, one linear system per frequency, gives the same numbers.
S_pi, phi_pi = curves[math.pi]
print("q = π:  ω    continued fraction   correction vector   CG iterations")
for w in (omegas[S_pi.argmax()], 1.0, 2.5):
    _, s_cv, iterations, converged = vt.correction_vector_spectral_CPU_FP64(H, phi_pi, E0, w, eta, 2000, 1e-10)
    s_cf = vt.evaluate_spectral_function_FP64(*vt.continued_fraction_coeffs_CPU_FP64(H, phi_pi, 200), w, E0, eta)
    print(f"      {w:5.2f}   {s_cf:18.10f}   {s_cv:18.10f}   {iterations:5d}{'' if converged else ' (not converged)'}")
    if abs(s_cf - s_cv) > 1e-6 * abs(s_cf):
        sys.exit(f"continued fraction and correction vector disagree at ω = {w}")

if png:
    fig, ax = plt.subplots(figsize=(6, 4))
    for q, (S, _) in curves.items():
        ax.plot(omegas, S, label=f"q = {q / math.pi:.3g}π")
    ax.set(xlabel="ω / J", ylabel=f"S(q, ω), η = {eta}", title=f"Heisenberg ring, L = {L}")
    ax.legend()
    fig.tight_layout()
    fig.savefig(png, dpi=100)
    print(f"S(q, ω) drawn to {png}")
