"""Specific heat and entropy of the spin-1/2 Heisenberg ring over temperature.

H = J Σ_j S_j · S_{j+1} on a periodic ring of L = 10 sites, all 2^L states.
The finite-temperature Lanczos method (FTLM) estimates the thermodynamics from
random vectors: one stored-samples call per batch (own seed), evaluated on the
temperature grid; the spread of the batch means gives the error bars. The
result is checked against exact diagonalisation of the same ring, one total-Sz
sector at a time.

C and S are whole-system values (not per site) with k_B = 1, T in units of J.

    python3 examples/thermodynamics.py [--png [PATH]]

With --png it draws C(T) (needs matplotlib) to PATH, default heisenberg_specific_heat.png in the current
directory.
"""
import argparse
import sys

import numpy as np

import _vantrel_cpp as vt

L, BATCHES, N_RANDOM, N_STEPS = 10, 8, 6, 60

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--png", nargs="?", const="heisenberg_specific_heat.png", metavar="PATH",
                    help="draw C(T) to PATH (default: heisenberg_specific_heat.png in the current directory)")
png = parser.parse_args().png
if png:
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("--png needs matplotlib (pip install matplotlib)")

basis = vt.SpinHalfBasis(L, vt.Sector())
ring = vt.models.Heisenberg1D(L, J=1.0, Jz=1.0, pbc=True)
H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), ring)
D = H.dimension()
temperatures = np.geomspace(0.1, 10.0, 40)
betas = list(1.0 / temperatures)

# FTLM: C and S per batch, then mean and standard error over the batches.
C, S = [], []
for seed in range(BATCHES):
    samples = vt.ftlm_sample_CPU_FP64(H, n_random=N_RANDOM, n_steps=N_STEPS, seed=seed)
    sweep = vt.ftlm_evaluate_sweep_CPU_FP64(samples, betas)
    C.append(sweep.specific_heats)
    S.append(sweep.entropies)
C, S = np.array(C), np.array(S)
C_mean, C_err = C.mean(axis=0), C.std(axis=0, ddof=1) / np.sqrt(BATCHES)
S_mean, S_err = S.mean(axis=0), S.std(axis=0, ddof=1) / np.sqrt(BATCHES)

# Exact diagonalisation, sector by sector (H conserves total Sz): the dense
# matrix of each sector built column by column with H.apply, then its spectrum.
E = []
for sz in np.arange(-L / 2, L / 2 + 1):
    sector = vt.Sector()
    sector.sz = [float(sz)]
    block = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(), ring)
    columns = [block.apply(unit) for unit in np.eye(block.dimension(), dtype=np.complex128)]
    E.extend(np.linalg.eigvalsh(np.array(columns).T.real))
E = np.sort(E)
assert len(E) == D
C_exact, S_exact = [], []
for beta in betas:
    w = np.exp(-beta * (E - E[0]))
    Z = w.sum()
    U = (E * w).sum() / Z
    C_exact.append(beta ** 2 * ((E - U) ** 2 * w).sum() / Z)
    S_exact.append(np.log(Z) + beta * (U - E[0]))
C_exact, S_exact = np.array(C_exact), np.array(S_exact)

print(f"Heisenberg ring L={L}, dimension {D}; FTLM with {BATCHES} batches of {N_RANDOM} vectors, {N_STEPS} steps")
print(f"{'T':>7} {'C (FTLM)':>18} {'C exact':>9} {'S (FTLM)':>18} {'S exact':>9}")
for i in range(0, len(betas), 4):
    print(f"{temperatures[i]:7.3f} {C_mean[i]:9.5f} ± {C_err[i]:6.5f} {C_exact[i]:9.5f} "
          f"{S_mean[i]:9.5f} ± {S_err[i]:6.5f} {S_exact[i]:9.5f}")

# The estimates must agree with the exact curves within a few error bars.
for name, mean, err, exact in (("C", C_mean, C_err, C_exact), ("S", S_mean, S_err, S_exact)):
    deviation = np.abs(mean - exact) / (err + 1e-3)
    print(f"largest deviation of {name}: {deviation.max():.2f} error bars")
    assert deviation.max() < 5, f"{name} disagrees with exact diagonalisation"

if png:
    fig, ax = plt.subplots()
    ax.errorbar(temperatures, C_mean, yerr=C_err, fmt="o", ms=3, label="FTLM")
    ax.plot(temperatures, C_exact, "-", label="exact diagonalisation")
    ax.set(xscale="log", xlabel="temperature T / J", ylabel="specific heat C",
           title=f"Heisenberg ring, L = {L}")
    ax.legend()
    fig.savefig(png, dpi=120)
    print(f"C(T) drawn to {png}")
