"""Building bases and Hamiltonians under the user's controls: Ctrl-C stops a
build of seconds within about a second, and a Hamiltonian whose tables cannot
fit in memory is refused at once with a MemoryError that says what did not
fit. Each case runs in a child interpreter that receives a real SIGINT or
runs under an address-space limit."""
import json
import os
import re
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import sector

CHILD_ENV = {**os.environ, "KOKKOS_NUM_THREADS": "2"}

# The build starts right after "ready"; the child reports how long it ran
# before the KeyboardInterrupt, then shows that the module still works.
INTERRUPTED_BUILD = textwrap.dedent("""
    import time
    import _vantrel_cpp as vt
    def sector(**lists):
        s = vt.Sector()
        for name, values in lists.items():
            setattr(s, name, values)
        return s
    {setup}
    print("ready", flush=True)
    start = time.monotonic()
    try:
        {build}
        print("finished", flush=True)
    except KeyboardInterrupt:
        print(f"interrupted after {{time.monotonic() - start:.2f}} s", flush=True)
    small = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    print(round(vt.lanczos_ground_state_CPU_FP64(small)[0], 6))
""")

# Exchange between random pairs of 16 sites, 10^5 terms with their conjugates.
MANY_TERMS = textwrap.dedent("""
    import random
    random.seed(1)
    ops = vt.OpSum()
    for _ in range(50000):
        i, j = random.sample(range(16), 2)
        ops += (0.5, "Sp", i, "Sm", j)
        ops += (0.5, "Sm", i, "Sp", j)
""")

# Each build takes several seconds uninterrupted on two threads (measured
# 2–17 s), so the signal 0.5 s in always finds it running.
BUILDS = {
    "spin-1/2 basis, 30 sites, Sz = 0": ("", "vt.SpinHalfBasis(30, sector(sz=[0.0]))"),
    "Hamiltonian on 10^7 states": (
        "basis = vt.SpinHalfBasis(26, sector(sz=[0.0]))",
        "vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(26, 1.0, 1.0, True))"),
    "Hamiltonian of 10^5 terms": (
        MANY_TERMS + "basis = vt.SpinHalfBasis(16, sector(sz=[0.0]))",
        "vt.MatrixFreeHamiltonianSerial_FP32(basis, vt.SpinHalfSite(), ops)"),
}


@pytest.mark.parametrize("name", BUILDS)
def test_ctrl_c_stops_a_build_within_a_second(name):
    setup, build = BUILDS[name]
    proc = subprocess.Popen([sys.executable, "-c", INTERRUPTED_BUILD.format(setup=setup, build=build)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=CHILD_ENV)
    try:
        assert proc.stdout.readline() == "ready\n"
        time.sleep(0.5)
        sent = time.monotonic()
        os.kill(proc.pid, signal.SIGINT)
        answer = proc.stdout.readline()
        delay = time.monotonic() - sent
        # the rest through the same buffered reader: readline may already hold the lines after the answer
        out = proc.stdout.read()
        err = proc.stderr.read()
        proc.wait(timeout=60)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert answer.startswith("interrupted after"), answer  # the build was still running at the signal
    assert delay < 2.0, f"KeyboardInterrupt {delay:.2f} s after SIGINT"
    assert out.splitlines()[0] == "-1.616025"  # E0 = -(3 + 2√3)/4 of the open 4-site chain: the module still works


# Under a 3 GiB address-space limit: each request is refused at once, then a
# small Hamiltonian is built and solved as usual.
LIMITED = textwrap.dedent("""
    import json, resource, time
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    import _vantrel_cpp as vt
    def sz0():
        s = vt.Sector(); s.sz = [0.0]; return s
    requests = [
        lambda: vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(40), vt.SpinHalfSite(), vt.models.Heisenberg1D(40)),
        lambda: vt.MatrixFreeHamiltonianSerial_FP32(vt.SpinHalfBasis(29), vt.SpinHalfSite(),
                                                    vt.models.TransverseFieldIsing1D(29)),
        lambda: vt.SpinHalfBasis(40, sz0()),
    ]
    for request in requests:
        start = time.monotonic()
        try:
            request()
            print(json.dumps(["built"]))
        except MemoryError as e:
            print(json.dumps([str(e), time.monotonic() - start]))
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(10, sz0()), vt.SpinHalfSite(),
                                         vt.models.Heisenberg1D(10, 1.0, 1.0, True))
    print(json.dumps([vt.lanczos_ground_state_CPU_FP64(H)[0]]))
""")

ITEM = re.compile(r"([a-z ]+) \((\d+) \u00d7 (\d+) \u00d7 (\d+) bytes\)")


def refused_hamiltonian(message, call, states, bytes_per_entry):
    """The refusal names the call, the space, the total, and items whose products add up to it."""
    head = re.match(rf"{call}: not enough memory for a Hamiltonian on {states} basis states: (\d+) bytes "
                    r"\(([\d.e+]+) GiB\) in all: ", message)
    assert head, message
    items = {what.strip(", "): (int(v), int(n), int(b)) for what, v, n, b in ITEM.findall(message)}
    assert items["diagonal"] == (1, states, bytes_per_entry), message
    assert all(n == states and b == bytes_per_entry for what, (v, n, b) in items.items() if what != "state lookup runs")
    assert int(head.group(1)) == sum(v * n * b for v, n, b in items.values())
    assert float(head.group(2)) == pytest.approx(int(head.group(1)) / 2**30, rel=5e-3)


def test_requests_beyond_an_address_space_limit_are_refused_at_once(vt):
    result = subprocess.run([sys.executable, "-c", LIMITED], capture_output=True, text=True, timeout=120,
                            env=CHILD_ENV)
    assert result.returncode == 0, result.stderr
    full_40, full_29, sector_40, small = [json.loads(line) for line in result.stdout.splitlines()]
    for message, seconds in [full_40, full_29, sector_40]:
        assert seconds < 1.0, message
    # 2^40 states of complex128, 2^29 of complex64 (4 GiB, above the 3 GiB limit): the diagonal
    refused_hamiltonian(full_40[0], "MatrixFreeHamiltonianCPU_FP64", 2**40, 16)
    refused_hamiltonian(full_29[0], "MatrixFreeHamiltonianSerial_FP32", 2**29, 8)
    states = 137846528820  # C(40, 20)
    assert sector_40[0] == (f"SpinHalfBasis(N=40, sz=[0]): {states} states need {8 * states} bytes, "
                            "more than memory allows")
    words = ref.words_of(vt.SpinHalfBasis(10, sector(vt, sz=[0.0])))
    dense = ref.dense_hamiltonian(ref.heisenberg_terms(10, 1.0, 1.0, True), ref.spin_half_op, 10, words)
    assert small[0] == pytest.approx(np.linalg.eigvalsh(dense)[0], abs=1e-10)
