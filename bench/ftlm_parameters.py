"""How the FTLM error depends on n_random and n_steps, against exact thermodynamics.

    python bench/ftlm_parameters.py [--L 14] [--seeds 8]

Heisenberg ring of L sites, every Sz sector (D = 2^L); the exact specific heat C and entropy S (whole system,
k_B = 1) come from the dense spectrum, one Sz sector at a time. Prints
  1. n_steps at n_random = 20: the largest |ΔC| over the seeds, per temperature, for n_steps from 5 to 80,
     against the exact C and against n_steps = 200 with the same random vectors (the Krylov truncation alone);
  2. n_random at n_steps = 100: the root-mean-square |ΔC| and |ΔS| over the seeds (one sweep per seed) and the
     error of the mean of all seeds, per temperature, beside D_eff = Σ_n e^{−β(E_n − E_0)}, the number of
     thermally reachable states; the product rms·sqrt(n_random·D_eff) staying flat shows error ∝ 1/sqrt(R·D_eff).
"""
import argparse

import numpy as np

import _vantrel_cpp as vt
from reference_models import exact_thermodynamics, heisenberg_ring, heisenberg_ring_spectrum

TEMPERATURES = np.array([0.05, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0, 5.0])
BETAS = list(1.0 / TEMPERATURES)


def sweep(samples):
    r = vt.ftlm_evaluate_sweep_CPU_FP64(samples, BETAS)
    return np.array(r.specific_heats), np.array(r.entropies)


def row(label, values, fmt="{:8.3f}"):
    print(f"  {label:>22} " + " ".join(fmt.format(v) for v in values))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--L", type=int, default=14)
    p.add_argument("--seeds", type=int, default=8)
    a = p.parse_args()
    seeds = range(1, a.seeds + 1)

    H = heisenberg_ring(a.L, sz=None)
    levels = heisenberg_ring_spectrum(a.L)
    C_exact, S_exact = exact_thermodynamics(levels, BETAS)
    D_eff = np.array([np.exp(-b * (levels - levels[0])).sum() for b in BETAS])
    print(f"Heisenberg ring L={a.L}, D = {H.dimension()}, E0 = {levels[0]:.8f}, {a.seeds} seeds")
    row("T", TEMPERATURES, "{:8.2f}")
    row("C exact", C_exact)
    row("S exact", S_exact)
    row("D_eff", D_eff, "{:8.0f}")

    print("\n1. n_steps (n_random = 20): largest |C − C_exact| and |C − C(n_steps = 200)| over the seeds")
    converged = [sweep(vt.ftlm_sample_CPU_FP64(H, n_random=20, n_steps=200, seed=s))[0] for s in seeds]
    for n_steps in (5, 10, 20, 40, 80):
        C = [sweep(vt.ftlm_sample_CPU_FP64(H, n_random=20, n_steps=n_steps, seed=s))[0] for s in seeds]
        row(f"n_steps = {n_steps}: exact", np.abs(np.array(C) - C_exact).max(axis=0))
        row("to n_steps = 200", np.abs(np.array(C) - np.array(converged)).max(axis=0), "{:8.1e}")

    print("\n2. n_random (n_steps = 100): rms |ΔC| of one sweep, error of the mean of all seeds, "
          "rms·sqrt(R·D_eff); rms |ΔS|")
    for n_random in (1, 5, 20, 50, 200):
        runs = [sweep(vt.ftlm_sample_CPU_FP64(H, n_random=n_random, n_steps=100, seed=s)) for s in seeds]
        dC = np.array([c for c, _ in runs]) - C_exact
        dS = np.array([s for _, s in runs]) - S_exact
        rms_C = np.sqrt((dC ** 2).mean(axis=0))
        row(f"R = {n_random}: rms ΔC", rms_C)
        row(f"mean of {a.seeds}: |ΔC|", np.abs(dC.mean(axis=0)))
        row("rms ΔC·sqrt(R·D_eff)", rms_C * np.sqrt(n_random * D_eff), "{:8.2f}")
        row("rms ΔS", np.sqrt((dS ** 2).mean(axis=0)))


if __name__ == "__main__":
    main()
