"""The parallel layer in awkward processes: thread counts from the
environment, children forked after parallel work and Ctrl-C at the start of a
call on a large space. Each case runs in its own interpreter, since the
runtime starts once per process."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

BUILD = textwrap.dedent("""
    import _vantrel_cpp as vt
    sector = vt.Sector(); sector.sz = [0.0]
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(14, sector), vt.SpinHalfSite(),
                                         vt.models.Heisenberg1D(14, 1.0, 1.0, True))
""")
E0_RING_14 = -6.2635495335  # Heisenberg ring, L = 14, Sz = 0 (3432 states), SciPy eigsh


def run_python(body, **env):
    full_env = {**os.environ, **env}
    return subprocess.run([sys.executable, "-c", BUILD + textwrap.dedent(body)], capture_output=True, text=True,
                          timeout=120, env=full_env)


@pytest.mark.parametrize("value", ["abc", "0", "-2", "1.5", "4 threads", "", "1000000", "99999999999999999999999"])
def test_bad_thread_counts_are_refused_by_name_at_start(value):
    # The explicit start refuses the value and leaves the runtime unstarted, so
    # the lazy start of the Hamiltonian construction after it refuses it again.
    prefix = textwrap.dedent("""
        import _vantrel_cpp as vt
        try:
            vt.initialize_FP64()
        except ValueError as e:
            print(e)
    """)
    result = subprocess.run([sys.executable, "-c", prefix + BUILD], capture_output=True, text=True, timeout=120,
                            env={**os.environ, "KOKKOS_NUM_THREADS": value})
    if value == "":  # unset in effect: the OpenMP default
        assert result.returncode == 0 and result.stdout == "", result.stderr
        return
    message = f"KOKKOS_NUM_THREADS={value} is not a thread count: expected a whole number from 1 to "
    assert result.stdout.startswith(message)
    assert result.returncode == 1, result.stderr  # an exception, not a signal
    assert result.stderr.strip().splitlines()[-1].startswith("ValueError: " + message)


def test_an_oversized_openmp_default_is_refused_unless_overridden():
    result = run_python("", OMP_NUM_THREADS="100000")
    assert result.returncode == 1, result.stderr
    assert result.stderr.strip().splitlines()[-1].startswith(
        "ValueError: OMP_NUM_THREADS=100000 asks for 100000 threads, more than ")
    assert run_python("", OMP_NUM_THREADS="100000", KOKKOS_NUM_THREADS="2").returncode == 0


@pytest.mark.parametrize("value", ["1", "3", "64"])
def test_good_thread_counts_give_the_same_energy(value):
    result = run_python("print(round(vt.lanczos_ground_state_CPU_FP64(H)[0], 9))", KOKKOS_NUM_THREADS=value)
    assert result.returncode == 0, result.stderr
    assert float(result.stdout) == pytest.approx(E0_RING_14, abs=1e-9)


# Parallel work in the parent (construction, a solve, a product on 48620
# states and a blocked projection), then a pool of forked workers that build,
# apply, project and solve on both back-ends. A child that waited on the parent's
# thread team would never answer, so the pool is bounded by a timeout.
FORK_POOL = """
    import multiprocessing as mp
    import numpy as np
    parent_e0 = vt.lanczos_ground_state_CPU_FP64(H)[0]
    # a product and a blocked projection large enough for the thread team
    big = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(18, sector), vt.SpinHalfSite(),
                                           vt.models.Heisenberg1D(18, 1.0, 1.0, True))
    big.apply(np.ones(big.dimension(), dtype=np.complex128))
    parent_u = vt.ftlm_sweep_CPU_FP64(H, [1.0], [H], 1, 40, 3).observable_expectations[0][0].real

    def work(tag):
        cls = getattr(vt, "MatrixFreeHamiltonian" + tag + "_FP64")
        K = cls(vt.SpinHalfBasis(14, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(14, 1.0, 1.0, True))
        x = np.ones(K.dimension(), dtype=np.complex128)
        applied = float(np.vdot(x, K.apply(x)).real)
        u = getattr(vt, "ftlm_sweep_" + tag + "_FP64")(K, [1.0], [K], 1, 40, 3).observable_expectations[0][0].real
        assert abs(u - parent_u) < 1e-9, (u, parent_u)
        return applied, getattr(vt, "lanczos_ground_state_" + tag + "_FP64")(K)[0]

    with mp.get_context("fork").Pool(2) as pool:
        results = pool.map_async(work, ["CPU", "Serial", "CPU", "Serial"]).get(timeout=60)
    applied = float(np.vdot(np.ones(H.dimension()), H.apply(np.ones(H.dimension(), dtype=np.complex128))).real)
    for child_applied, child_e0 in results:
        assert abs(child_applied - applied) < 1e-9 and abs(child_e0 - parent_e0) < 1e-9, (results, parent_e0)
    print("ok")
"""


def test_forked_workers_after_a_solve_in_the_parent():
    result = run_python(FORK_POOL, KOKKOS_NUM_THREADS="2")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ok\n"


# Exits that leave objects of the module alive. A daemon thread still solving
# at exit holds H in frames that never unwind: nothing leaked, no report. An
# object whose reference count was raised by hand is a true leak at a clean
# exit, and nanobind's report of it stays.
DAEMON_SOLVING_AT_EXIT = """
    import threading, warnings
    warnings.simplefilter("ignore")  # the solves below never converge (tol 0)
    one_solve_done = threading.Event()
    def keep_solving():
        while True:
            vt.lanczos_two_pass_CPU_FP64(H, 300, 0.0)
            one_solve_done.set()
    threading.Thread(target=keep_solving, daemon=True).start()
    one_solve_done.wait()
    print("exiting")
"""
REFERENCE_RAISED_BY_HAND = """
    import ctypes
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(H))
    print("exiting")
"""


@pytest.mark.parametrize("body,reported", [(DAEMON_SOLVING_AT_EXIT, False), (REFERENCE_RAISED_BY_HAND, True)],
                         ids=["daemon-thread-solving", "reference-raised-by-hand"])
def test_leak_report_at_exit_only_for_true_leaks(body, reported):
    result = run_python(body, KOKKOS_NUM_THREADS="2")
    assert result.returncode == 0 and result.stdout == "exiting\n", result.stderr
    assert ("leaked" in result.stderr) == reported, result.stderr
    if not reported:
        assert result.stderr == ""


# A single-precision call on 2^23 states (one Heisenberg bond on the full space of 23 spins, built in about a
# second): its first second is the Hermiticity check's setup in double and the serial random start vector.
# Ctrl-C then used to wait for them (0.2 s here, about 1 s at 10^7 states); now the next check, every 2^16
# entries or one block of a parallel pass, answers it (about 0.01 s).
LARGE_CALL = textwrap.dedent("""
    import time
    import _vantrel_cpp as vt
    ops = vt.OpSum()
    ops += (1.0, "Sz", 0, "Sz", 1); ops += (0.5, "Sp", 0, "Sm", 1); ops += (0.5, "Sm", 0, "Sp", 1)
    H = vt.MatrixFreeHamiltonianCPU_FP32(vt.SpinHalfBasis(23, vt.Sector()), vt.SpinHalfSite(), ops)
    print("ready", flush=True)
    try:
        {call}
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
""")


@pytest.mark.parametrize("call", ["vt.lanczos_ground_state_CPU_FP32(H, maxiter=30, tol=0.0)",
                                  "vt.ftlm_sample_CPU_FP32(H, [], 1, 30, 7)"])
@pytest.mark.parametrize("delay", [0.1, 0.3])
def test_ctrl_c_at_the_start_of_a_large_single_precision_call_is_answered_at_once(call, delay):
    proc = subprocess.Popen([sys.executable, "-c", LARGE_CALL.format(call=call)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    try:
        assert proc.stdout.readline() == "ready\n"
        time.sleep(delay)
        sent = time.monotonic()  # the system-wide clock the child reads too
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    word, when = out.split()
    assert word == "interrupted"
    assert float(when) - sent < 0.12
