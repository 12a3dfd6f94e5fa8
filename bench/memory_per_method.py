"""Peak memory (RSS) of each solver against the dimension, in double and single precision.

    python bench/memory_per_method.py [--L 16 18 20 22] [--fp FP64 FP32]

Heisenberg ring of L sites, Sz = 0. Every case runs in a fresh Python process, which reports
resource.getrusage(RUSAGE_SELF).ru_maxrss after building the Hamiltonian ("H built") and after the solver
call ("peak"). The difference is the solver's own working memory, also given in vectors of the dimension
(16 bytes per amplitude in FP64, 8 in FP32). Cases run one after another. Methods, with the defaults
unless stated:
    lanczos             lanczos_ground_state_(H)
    two_pass            lanczos_two_pass_(H)
    davidson            davidson_lowest_(H)                  (n_eig = 1, max_subspace = 20)
    davidson_4          davidson_lowest_(H, 4)
    davidson_4_s60      davidson_lowest_(H, 4, 60)          (max_subspace = 60)
    ftlm                ftlm_sweep_(H, grid, n_random=2)     (n_steps = 100, no observables)
    ftlm_observable     ftlm_sweep_(H, grid, [H], n_random=2)  (one observable)
"""
import argparse
import json
import resource
import subprocess
import sys

METHODS = ("lanczos", "two_pass", "davidson", "davidson_4", "davidson_4_s60", "ftlm", "ftlm_observable")


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux


def run_case(method, fp, L):
    """Runs in the child process: builds H, runs one solver, prints the two RSS figures as JSON."""
    import warnings

    import _vantrel_cpp as vt
    from reference_models import heisenberg_ring

    warnings.simplefilter("ignore", RuntimeWarning)
    H = heisenberg_ring(L, 0.0, fp)
    built = peak_mib()
    tag = f"CPU_{fp}"
    grid = [0.1, 1.0, 10.0]
    calls = {
        "lanczos": lambda: getattr(vt, f"lanczos_ground_state_{tag}")(H),
        "two_pass": lambda: getattr(vt, f"lanczos_two_pass_{tag}")(H),
        "davidson": lambda: getattr(vt, f"davidson_lowest_{tag}")(H),
        "davidson_4": lambda: getattr(vt, f"davidson_lowest_{tag}")(H, 4),
        "davidson_4_s60": lambda: getattr(vt, f"davidson_lowest_{tag}")(H, 4, 60),
        "ftlm": lambda: getattr(vt, f"ftlm_sweep_{tag}")(H, grid, n_random=2),
        "ftlm_observable": lambda: getattr(vt, f"ftlm_sweep_{tag}")(H, grid, [H], n_random=2),
    }
    result = calls[method]()
    print(json.dumps({"dimension": H.dimension(), "built": built, "peak": peak_mib()}))
    del result


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--L", type=int, nargs="+", default=[16, 18, 20, 22])
    p.add_argument("--fp", nargs="+", default=["FP64", "FP32"])
    p.add_argument("--methods", nargs="+", default=list(METHODS))
    p.add_argument("--case", nargs=3, help=argparse.SUPPRESS)  # method fp L, in the child
    a = p.parse_args()
    if a.case:
        run_case(a.case[0], a.case[1], int(a.case[2]))
        return

    print(f"{'method':16} {'fp':4} {'L':>3} {'dimension':>10} {'H built/MiB':>11} {'peak/MiB':>9} "
          f"{'solver/MiB':>10} {'vectors':>8}")
    for fp in a.fp:
        for L in a.L:
            for method in a.methods:
                out = subprocess.run([sys.executable, __file__, "--case", method, fp, str(L)],
                                     capture_output=True, text=True, check=True)
                r = json.loads(out.stdout.strip().splitlines()[-1])
                solver = r["peak"] - r["built"]
                vector_mib = r["dimension"] * (16 if fp == "FP64" else 8) / 2 ** 20
                print(f"{method:16} {fp:4} {L:3d} {r['dimension']:10d} {r['built']:11.0f} {r['peak']:9.0f} "
                      f"{solver:10.0f} {solver / vector_mib:8.1f}", flush=True)


if __name__ == "__main__":
    main()
