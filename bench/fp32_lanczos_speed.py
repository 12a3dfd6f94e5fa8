"""Time of the two Lanczos functions, FP32 beside FP64, on Heisenberg rings (Sz = 0), in alternated rounds.

    python bench/fp32_lanczos_speed.py [L ...]        default 22 24

Each round calls lanczos_ground_state_ and lanczos_two_pass_ of the CPU back-end once in each precision, with
default arguments, alternating the precisions; it prints the median seconds of each function and precision over
the rounds and the ratio FP32/FP64, with |E32 − E64| and whether a call warned. The steps each run takes are
printed by the C++ program lanczos_steps (build with -DVANTREL_BUILD_BENCH=ON).
"""
import statistics
import sys
import time
import warnings

import _vantrel_cpp as vt
from reference_models import heisenberg_ring

ROUNDS = 3


def timed(function, H):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        start = time.perf_counter()
        energy, _ = function(H)
        return time.perf_counter() - start, energy, bool(caught)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [22, 24]
    for L in sizes:
        H = {fp: heisenberg_ring(L, 0.0, fp) for fp in ("FP32", "FP64")}
        for name in ("lanczos_ground_state", "lanczos_two_pass"):
            times = {"FP32": [], "FP64": []}
            energy, warned = {}, False
            for r in range(ROUNDS):
                for fp in (("FP32", "FP64") if r % 2 == 0 else ("FP64", "FP32")):
                    seconds, energy[fp], w = timed(getattr(vt, f"{name}_CPU_{fp}"), H[fp])
                    times[fp].append(seconds)
                    warned |= w
            t32, t64 = statistics.median(times["FP32"]), statistics.median(times["FP64"])
            print(f"L = {L}  {name:22} FP32 {t32:7.2f} s  FP64 {t64:7.2f} s  FP32/FP64 = {t32 / t64:5.2f}"
                  f"  |E32 − E64| = {abs(energy['FP32'] - energy['FP64']):.1e}{'  (warned)' if warned else ''}",
                  flush=True)


if __name__ == "__main__":
    main()
