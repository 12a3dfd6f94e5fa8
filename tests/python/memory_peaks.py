"""What one call claims against what it holds, measured the way a user meets it: in a fresh interpreter.

claim_and_peak(setup, headroom) runs a child that executes `setup` (which defines call(warm)), and
  1. calls call(True) once: the runtime, the threads and the first-use checks of every Hamiltonian are then
     done, and none of their cost falls in what follows;
  2. limits its address space to what it holds now plus `headroom` bytes and calls call(False): a claim above
     the headroom is refused with a MemoryError whose text gives the bytes in all;
  3. lifts the limit, resets the peak resident set (VmHWM, /proc/self/clear_refs) and calls call(False) again:
     the peak growth is VmHWM after the call minus VmRSS before it.
Large blocks are mapped and unmapped as they come (MALLOC_MMAP_THRESHOLD_), so memory a warm-up freed does not
stay resident to be reused unseen, and every page the call touches counts."""
import json
import os
import re
import subprocess
import sys

CHILD = r"""
import json, re, resource, sys
import _vantrel_cpp as vt

def status(key):
    return int(re.search(key + r":\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024

exec(sys.argv[1])
call(True)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + int(sys.argv[2]), hard))
try:
    call(False)
    refusal = None
except MemoryError as refused:
    refusal = str(refused)
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
with open("/proc/self/clear_refs", "w") as clear_refs:
    clear_refs.write("5")
before = status("VmRSS")
result = call(False)
print(json.dumps({"refusal": refusal, "growth": status("VmHWM") - before}))
"""


def claim_and_peak(setup, headroom):
    """(refusal text or None under the limit, claimed bytes read from it or None, peak growth in bytes)."""
    env = {**os.environ, "MALLOC_MMAP_THRESHOLD_": str(1 << 17), "KOKKOS_NUM_THREADS": "2"}
    child = subprocess.run([sys.executable, "-c", CHILD, setup, str(headroom)], capture_output=True, text=True,
                           timeout=120, env=env)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    refusal = report["refusal"]
    claimed = int(re.search(r": (\d+) bytes \(", refusal).group(1)) if refusal else None
    return refusal, claimed, report["growth"]
