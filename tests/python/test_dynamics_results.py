"""The result classes of the dynamics routines: constructors, read-only and
read-write properties, snapshots and fresh arrays."""
import numpy as np
import pytest

import dynamics_reference as dref
from hamiltonian_support import DTYPE

SUFFIXES = ["_FP32", "_FP64"]


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_correction_vector_result(vt, suffix):
    empty = getattr(vt, "CorrectionVectorResult" + suffix)()
    assert (empty.spectral_function, empty.iterations, empty.converged) == (0.0, 0, False)
    assert empty.correction_vector.shape == (0,) and empty.correction_vector.dtype == DTYPE[suffix]
    for name in ("spectral_function", "iterations", "converged", "correction_vector"):
        with pytest.raises(AttributeError):
            setattr(empty, name, 1)
    assert [n for n in vars(type(empty)) if not n.startswith("__")] == \
        ["spectral_function", "iterations", "converged", "correction_vector"]


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_real_time_and_ftlm_dynamics_results(vt, suffix):
    H, dense, _, _ = dref.ring(vt, "CPU", suffix)
    psi0 = dref.as_input(dref.random_state(H.dimension()), suffix)
    with pytest.warns(RuntimeWarning, match="5 Krylov steps"):  # a short space, on purpose
        real_time = getattr(vt, "time_evolve_CPU" + suffix)(H, psi0, [0.0, 1.0], [H], 5)
    thermal = getattr(vt, "ftlm_dynamics_CPU" + suffix)(H, 0.1, H, H, [0.0, 1.0], 2, 5)
    assert type(real_time).__name__ == "RealTimeResult" + suffix
    assert type(thermal).__name__ == "FTLMDynamicsResult" + suffix
    for cls in (type(real_time), type(thermal)):
        with pytest.raises(TypeError):
            cls()
    first = real_time.survival_probabilities
    first.append(5j)  # a snapshot: the record is unchanged
    assert len(real_time.survival_probabilities) == 2
    real_time.time_grid = (0.5, 1)
    real_time.observable_expectations = [[1, 2.5, 3j]]
    assert real_time.time_grid == [0.5, 1.0] and real_time.observable_expectations == [[1, 2.5, 3j]]
    thermal.beta = 0.1
    thermal.correlation_errors = []
    assert thermal.beta == float(np.float32(0.1) if suffix == "_FP32" else 0.1) and thermal.correlation_errors == []
    with pytest.raises(TypeError):
        thermal.correlations = "12"
    assert len(thermal.correlations) == 2


def test_correction_vector_arrays_are_fresh(vt):
    H, dense, _, _ = dref.ring(vt, "Serial", "_FP64")
    x, spectral, _, _ = vt.correction_vector_spectral_Serial_FP64(H, dref.random_state(H.dimension()), -3.0, 1.0)
    y, _, _, _ = vt.correction_vector_spectral_Serial_FP64(H, dref.random_state(H.dimension()), -3.0, 1.0)
    assert x is not y and np.array_equal(x, y) and x.flags.writeable
    x[0] = 99
    assert y[0] != 99
