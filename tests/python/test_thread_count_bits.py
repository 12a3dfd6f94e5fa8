"""Single-precision results are the same bits at any thread count (README: sums over the space are taken in fixed
blocks and slices whose sizes depend on the dimension only, and added in their order).

The thread count is read once per process, so each count runs in its own child interpreter, which prints a hash
of every result's bytes (H.apply, Lanczos, a continued fraction, FTLM with an observable, Davidson);
the hashes must agree. The Heisenberg ring L = 20 at Sz = 0 (D = 184,756) spans 46 row
blocks of 4096 rows and 46 slices of 4096 elements of the block products: a slice or block that followed the
thread count would change where the partial sums are cut."""
import json
import os
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent("""
    import hashlib, json, warnings
    import numpy as np
    import _vantrel_cpp as vt
    def digest(*arrays):
        h = hashlib.sha256()
        for a in arrays:
            h.update(np.ascontiguousarray(a).tobytes())
        return h.hexdigest()
    sector = vt.Sector(); sector.sz = [0.0]
    H = vt.MatrixFreeHamiltonianCPU_FP32(vt.SpinHalfBasis(20, sector), vt.SpinHalfSite(),
                                         vt.models.Heisenberg1D(20, 1.0, 1.0, True))
    rng = np.random.default_rng(5)
    x = (rng.standard_normal(H.dimension()) + 1j * rng.standard_normal(H.dimension())).astype(np.complex64)
    out = {"apply": digest(H.apply(x))}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # warnings are not what is compared here
        energy, psi = vt.lanczos_ground_state_CPU_FP32(H)
    out["lanczos energy"] = digest(np.float64(energy))
    out["lanczos vector"] = digest(psi)
    alphas, betas, norm = vt.continued_fraction_coeffs_CPU_FP32(H, x, 40)
    out["continued fraction"] = digest(np.asarray(alphas), np.asarray(betas), np.float64(norm))
    sweep = vt.ftlm_evaluate_sweep_CPU_FP32(vt.ftlm_sample_CPU_FP32(H, [H], 2, 40, 42), [0.5, 2.0, 8.0])
    out["ftlm sample"] = digest(*(np.asarray(getattr(sweep, name)) for name in
                                  ("partition_functions", "free_energies", "internal_energies", "specific_heats",
                                   "entropies", "observable_expectations", "observable_errors")))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        pairs = vt.davidson_lowest_CPU_FP32(H, 2, 20, 1e-4)
    out["davidson"] = digest(np.asarray(pairs.eigenvalues), *(np.asarray(v) for v in pairs.eigenvectors))
    print(json.dumps(out))
""")


def test_single_precision_results_are_the_same_bits_at_any_thread_count():
    counts = (1, 2, 3, 8)
    children = {n: subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, env={**os.environ, "KOKKOS_NUM_THREADS": str(n)})
                for n in counts}
    hashes = {}
    for n, child in children.items():
        out, err = child.communicate(timeout=600)
        assert child.returncode == 0, err
        hashes[n] = json.loads(out)
    for name in hashes[1]:
        differing = {n: hashes[n][name][:12] for n in counts if hashes[n][name] != hashes[1][name]}
        assert not differing, (name, hashes[1][name][:12], differing)
