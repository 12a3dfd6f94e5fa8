"""Throughput of the matrix-free H·x from Python beside a SciPy CSR matrix of the same Hamiltonian.

    python bench/bench_apply.py [--repeats 5] [--quick] [--forms plain,avx2,avx512]

For each model (Heisenberg ring L=24 Sz=0, unconstrained ring L=22, Hubbard chain L=12 with 6 up and 6 down
electrons; --quick uses smaller ones) and each instruction-set form of the kernels (VANTREL_ISA; by default every
form this processor runs) a child process assembles the CSR matrix with NumPy from the basis words, checks that both
products agree, and prints the best-of-repeats time of one product as rows per second and as a ratio to the
one-thread SciPy CSR product, all measured in that one child, in interleaved rounds (one product of each kind per
round) so that the load of a shared machine weighs on all of them alike. A table of the ratios per form ends the
run: the ratio, not the time, is the figure to compare between forms measured at different moments.

    csr      SciPy CSR (complex128) @ x, one thread
    CPU      MatrixFreeHamiltonianCPU_*.apply, all threads
    Serial   MatrixFreeHamiltonianSerial_*.apply, one thread
    busy     CPU FP64 again while a spinning process keeps one core busy, alternated with quiet calls

"""
import argparse
import itertools
import os
import signal
import subprocess
import sys
import time

import numpy as np
import scipy.sparse as sp

import _vantrel_cpp as vt


def best_times(fs, repeats):
    """Best-of-repeats time of each callable, measured in interleaved rounds (one call of each per round), so
    that a shared machine's load changes touch every measure alike and the ratios stay those of one moment."""
    for f in fs.values():
        f()
    best = {k: float("inf") for k in fs}
    for _ in range(repeats):
        for k, f in fs.items():
            t0 = time.perf_counter()
            f()
            best[k] = min(best[k], time.perf_counter() - t0)
    return best


def words_with_ones(n_bits, ones):
    """Ascending words of n_bits bits with `ones` bits set (all words when ones is None)."""
    w = np.arange(1 << n_bits, dtype=np.uint64)
    return w if ones is None else w[np.bitwise_count(w) == ones]


def spread_bits(w, n_sites, offset):
    """Bit k of w moved to bit 2k + offset."""
    out = np.zeros_like(w)
    for k in range(n_sites):
        out |= ((w >> np.uint64(k)) & np.uint64(1)) << np.uint64(2 * k + offset)
    return out


def csr_from_terms(words, diag, moves):
    """CSR of H with the given diagonal and off-diagonal moves (row words, column indices, values)."""
    rows, cols, vals = [np.arange(len(words))], [np.arange(len(words))], [diag]
    for r, c, v in moves:
        rows.append(r), cols.append(c), vals.append(v)
    return sp.csr_matrix((np.concatenate(vals).astype(np.complex128), (np.concatenate(rows), np.concatenate(cols))),
                         shape=(len(words), len(words)))


def heisenberg_ring(L, sz0, J=1.0, Jz=1.0):
    """Words, CSR and the vantrel objects of H = Σ_b J/2 (S+_b S−_c + S−_b S+_c) + Jz Sz_b Sz_c on a ring."""
    words = words_with_ones(L, L // 2 if sz0 else None)
    diag = np.zeros(len(words))
    moves = []
    for b in range(L):
        c = (b + 1) % L
        mask = np.uint64((1 << b) | (1 << c))
        nb = (words >> np.uint64(b)) & np.uint64(1)
        nc = (words >> np.uint64(c)) & np.uint64(1)
        diag += Jz * np.where(nb == nc, 0.25, -0.25)
        i = np.nonzero(nb != nc)[0]
        moves.append((i, np.searchsorted(words, words[i] ^ mask), np.full(len(i), 0.5 * J)))
    sector = vt.Sector()
    if sz0:
        sector.sz = [0.0]
    return words, csr_from_terms(words, diag, moves), vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(), \
        vt.models.Heisenberg1D(L, J, Jz, True)


def hubbard_chain(L, nup, ndn, t=1.0, U=4.0):
    """Words, CSR and the vantrel objects of H = −t Σ_σ Σ_b (c†_bσ c_cσ + h.c.) + U Σ_j n_j↑ n_j↓ on an open chain;
    mode (site k, up) is bit 2k, (site k, down) bit 2k+1, signs by the occupied modes below."""
    up = spread_bits(words_with_ones(L, nup), L, 0)
    dn = spread_bits(words_with_ones(L, ndn), L, 1)
    words = np.sort((up[:, None] | dn[None, :]).ravel())
    diag = np.zeros(len(words))
    for j in range(L):
        diag += U * (((words >> np.uint64(2 * j)) & np.uint64(3)) == 3)
    ops = vt.OpSum()
    moves = []
    for b in range(L - 1):
        for spin, name in ((0, "Up"), (1, "Dn")):
            for a, c in ((b, b + 1), (b + 1, b)):  # c†_a c_c: c acts first on the column word
                ops += (-t, "C" + name, c, "Cdag" + name, a)
                ma, mc = 2 * a + spin, 2 * c + spin
                col = np.nonzero(((words >> np.uint64(mc)) & np.uint64(1)) & ~((words >> np.uint64(ma)) & np.uint64(1)))[0]
                w = words[col]
                w1 = w ^ np.uint64(1 << mc)
                sign = (-1.0) ** (np.bitwise_count(w & np.uint64((1 << mc) - 1)) +
                                  np.bitwise_count(w1 & np.uint64((1 << ma) - 1)))
                moves.append((np.searchsorted(words, w1 | np.uint64(1 << ma)), col, -t * sign))
    for j in range(L):
        ops += (U, "Nupdn", j)
    sector = vt.Sector()
    sector.nup, sector.ndn = [nup], [ndn]
    return words, csr_from_terms(words, diag, moves), vt.HubbardBasis(L, sector), vt.HubbardSite(), ops


def spinning_process():
    return subprocess.Popen([sys.executable, "-c", "while True: pass"])


def busy_and_quiet(f, repeats):
    """Best-of-repeats times of f with one core kept busy by a spinning process and without it, alternated
    round by round (the spinner is paused for the quiet calls)."""
    spinner = spinning_process()
    try:
        time.sleep(0.2)
        f()
        busy = quiet = float("inf")
        for _ in range(repeats):
            os.kill(spinner.pid, signal.SIGCONT)
            time.sleep(0.05)
            t0 = time.perf_counter()
            f()
            busy = min(busy, time.perf_counter() - t0)
            os.kill(spinner.pid, signal.SIGSTOP)
            time.sleep(0.05)
            t0 = time.perf_counter()
            f()
            quiet = min(quiet, time.perf_counter() - t0)
    finally:
        spinner.kill()
        spinner.wait()
    return busy, quiet


def run_model(name, build, repeats):
    t0 = time.perf_counter()
    words, csr, basis, site, ops = build()
    t_csr_build = time.perf_counter() - t0
    D = len(words)
    assert basis.size() == D
    rng = np.random.default_rng(1)
    x = rng.normal(size=D) + 1j * rng.normal(size=D)
    y_ref = csr @ x
    scale = np.abs(y_ref).max()
    print(f"\n{name}: D = {D:,}, CSR {csr.nnz:,} non-zeros, {(csr.data.nbytes + csr.indices.nbytes) / 2**20:.0f} MiB, "
          f"built in {t_csr_build:.1f} s")
    products = {"csr": lambda: csr @ x}
    errors = {}
    for tag, suffix, dtype, tol in (("CPU", "_FP64", np.complex128, 1e-12), ("CPU", "_FP32", np.complex64, 1e-5),
                                    ("Serial", "_FP64", np.complex128, 1e-12), ("Serial", "_FP32", np.complex64, 1e-5)):
        H = getattr(vt, "MatrixFreeHamiltonian" + tag + suffix)(basis, site, ops)
        xv = x.astype(dtype)
        err = np.abs(H.apply(xv) - y_ref).max() / scale
        assert err < tol, f"{name} {tag}{suffix}: products differ by {err:.2e}"
        products[tag + suffix] = lambda H=H, xv=xv: H.apply(xv)
        errors[tag + suffix] = err
    t = best_times(products, repeats)
    t_csr = t["csr"]
    print(f"  {'csr     FP64 1 thread':26s} {t_csr:8.4f} s  {D / t_csr:9.3e} rows/s  1.00x")
    for key, err in errors.items():
        threads = "all threads" if key.startswith("CPU") else "1 thread"
        print(f"  {key + ' ' + threads:26s} {t[key]:8.4f} s  {D / t[key]:9.3e} rows/s  {t_csr / t[key]:4.2f}x"
              f"   (agrees to {err:.1e})")
    t_busy, t_quiet = busy_and_quiet(products["CPU_FP64"], repeats)
    print(f"  {'CPU_FP64 one core busy':26s} {t_busy:8.4f} s  {D / t_busy:9.3e} rows/s  {t_csr / t_busy:4.2f}x"
          f"   (busy/quiet time {t_busy / t_quiet:4.2f}, quiet {t_quiet:.4f} s alternated with it;"
          f" one core of {os.cpu_count()} is {1 / os.cpu_count():.0%})")
    print(f"  FP32/FP64 speed: CPU {t['CPU_FP64'] / t['CPU_FP32']:4.2f}, "
          f"Serial {t['Serial_FP64'] / t['Serial_FP32']:4.2f}; "
          f"CPU/Serial FP64 speed-up {t['Serial_FP64'] / t['CPU_FP64']:4.2f}")
    ratios = {key: t_csr / t[key] for key in errors}
    ratios["busy"] = t_csr / t_busy
    print(RATIOS_TAG + " " + " ".join(f"{key}={r:.3f}" for key, r in ratios.items()))


RATIOS_TAG = "ratios-to-csr"
FORMS = ("plain", "avx2", "avx512")
MODELS = {
    False: [("ring L=24 Sz=0", lambda: heisenberg_ring(24, True)), ("ring L=22", lambda: heisenberg_ring(22, False)),
            ("Hubbard L=12 6up 6dn", lambda: hubbard_chain(12, 6, 6))],
    True: [("ring L=16 Sz=0", lambda: heisenberg_ring(16, True)), ("ring L=14", lambda: heisenberg_ring(14, False)),
           ("Hubbard L=8 4up 4dn", lambda: hubbard_chain(8, 4, 4))],
}


def form_runs(form):
    """Whether the kernels accept VANTREL_ISA=form on this processor (a refused form raises at the first product)."""
    probe = ("import numpy as np, _vantrel_cpp as vt\n"
             "b = vt.SpinHalfBasis(4, vt.Sector())\n"
             "vt.MatrixFreeHamiltonianSerial_FP64(b, vt.SpinHalfSite(), vt.models.Heisenberg1D(4)).apply(np.ones(b.size(), complex))")
    return subprocess.run([sys.executable, "-c", probe], env={**os.environ, "VANTREL_ISA": form},
                          capture_output=True).returncode == 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repeats", type=int, default=5)
    p.add_argument("--quick", action="store_true", help="small models (L=16 rings, Hubbard L=8)")
    p.add_argument("--forms", default=None, help="comma-separated VANTREL_ISA forms (default: all the processor runs)")
    p.add_argument("--model", type=int, default=None, help=argparse.SUPPRESS)  # a child's one model
    a = p.parse_args()
    models = MODELS[a.quick]
    if a.model is not None:  # child: one model under the VANTREL_ISA it was given
        name, build = models[a.model]
        run_model(name, build, a.repeats)
        return
    forms = a.forms.split(",") if a.forms else [f for f in FORMS if form_runs(f)]
    print(f"vantrel apply vs SciPy CSR, {os.cpu_count()} cores, OMP_WAIT_POLICY={os.environ.get('OMP_WAIT_POLICY', '')}, "
          f"forms {', '.join(forms)}")
    print(f"module {vt.__file__}")
    table = {}
    for i, (name, _) in enumerate(models):
        for form in forms:  # the forms of one model one after another, close in time
            print(f"\n== VANTREL_ISA={form}", end="", flush=True)
            child = subprocess.run([sys.executable, __file__, "--repeats", str(a.repeats), "--model", str(i)]
                                   + (["--quick"] if a.quick else []),
                                   env={**os.environ, "VANTREL_ISA": form}, capture_output=True, text=True)
            lines = child.stdout.splitlines()
            print("\n".join(line for line in lines if not line.startswith(RATIOS_TAG)), flush=True)
            if child.returncode != 0:
                sys.exit(f"VANTREL_ISA={form}: {child.stderr.strip()}")
            tagged = [line for line in lines if line.startswith(RATIOS_TAG)][-1]
            table[name, form] = dict(item.split("=") for item in tagged.split()[1:])
    keys = ["CPU_FP64", "CPU_FP32", "Serial_FP64", "Serial_FP32", "busy"]
    print("\nRatio to one-thread SciPy CSR (higher is faster; CPU = all threads, busy = CPU_FP64 with one core busy)")
    print(f"  {'model':22s} {'form':7s}" + "".join(f"{k:>12s}" for k in keys))
    for name, _ in models:
        for form in forms:
            r = table[name, form]
            print(f"  {name:22s} {form:7s}" + "".join(f"{float(r[k]):11.2f}x" for k in keys))


if __name__ == "__main__":
    main()
