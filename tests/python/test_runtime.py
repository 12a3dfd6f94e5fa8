"""Start of the shared Kokkos runtime and the back-end queries.

Which path starts Kokkos, and whether the exit handler copes with it, is
only visible per process, so those cases each run in a fresh interpreter:
a second Kokkos::initialize would raise, and an exit handler that finalised
an unstarted or already finalised runtime would abort the process.
"""
import subprocess
import sys
import textwrap

import pytest

BUILD = textwrap.dedent("""
    import _vantrel_cpp as vt
    def build(cls=vt.MatrixFreeHamiltonianCPU_FP64):
        return cls(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
""")


def run_python(body):
    return subprocess.run([sys.executable, "-c", BUILD + textwrap.dedent(body)], capture_output=True, text=True,
                          timeout=120)


@pytest.mark.parametrize("body", [
    # explicit start with a device id, then a construction that must not start again
    """
    assert vt.initialize_FP64("cpu:1") is None
    H = build()
    assert H.dimension() == 16
    """,
    # lazy start by a construction, then an explicit start that only parses
    """
    H = build(vt.MatrixFreeHamiltonianSerial_FP32)
    assert vt.initialize_FP32("cpu:1") is None
    assert vt.initialize_FP64(device="gpu:2") is None
    """,
    # both precisions' initialize act on the one runtime
    """
    assert vt.initialize_FP32() is None
    assert vt.initialize_FP64("gpu:2") is None
    H = build(vt.MatrixFreeHamiltonianCPU_FP32)
    """,
    # a bad device text raises before and after the start, and changes nothing
    """
    for attempt in range(2):
        try:
            vt.initialize_FP32("gpu:x")
        except ValueError as e:
            assert str(e) == "stoi"
        else:
            raise AssertionError("no error")
        H = build()
    """,
    # Hamiltonians still alive at exit
    """
    keep = [build(), build(vt.MatrixFreeHamiltonianSerial_FP64)]
    vt.lanczos_ground_state_CPU_FP64(keep[0])
    """,
    # nothing started at all
    """
    assert vt.backend_FP64() == "openmp"
    """,
], ids=["initialize-then-build", "build-then-initialize", "fp32-then-fp64", "bad-text", "alive-at-exit",
        "never-started"])
def test_runtime_starts_once_and_exits_cleanly(body):
    run = run_python(body)
    assert (run.returncode, run.stderr) == (0, "")


@pytest.mark.parametrize("device, error, message", [
    ("gpu:x", ValueError, "stoi"),
    ("cpu:", ValueError, "stoi"),
    ("gpu:99999999999", IndexError, "stoi"),
])
def test_initialize_rejects_bad_device_text(vt, device, error, message):
    for initialize in (vt.initialize_FP32, vt.initialize_FP64):
        with pytest.raises(error) as info:
            initialize(device)
        assert str(info.value) == message


@pytest.mark.parametrize("args, kwargs", [
    ((0,), {}), ((None,), {}), ((b"cpu",), {}), (("\ud800",), {}), (("cpu", "cpu"), {}), ((), {"dev": "cpu"}),
])
def test_initialize_argument_types(vt, args, kwargs):
    with pytest.raises(TypeError):
        vt.initialize_FP64(*args, **kwargs)


@pytest.mark.parametrize("device", ["cpu", "", "x:7", "7", "CPU", " cpu", "cpu:3", ":  -3abc"])
def test_initialize_accepts_device_texts(vt, device):
    assert vt.initialize_FP32(device) is None
    assert vt.initialize_FP64(device=device) is None


def test_backend_queries(vt):
    for P in ("_FP32", "_FP64"):
        assert getattr(vt, "backend" + P)() == vt.Device.backend_name() == "openmp"
        assert getattr(vt, "is_gpu_build" + P)() is vt.Device.is_gpu_build() is False
        with pytest.raises(TypeError):
            getattr(vt, "backend" + P)(1)
