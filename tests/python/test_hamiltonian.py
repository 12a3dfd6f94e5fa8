"""The four Hamiltonian classes against dense matrices built with NumPy."""
import gc
import sys

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import DTYPE, MODELS, VARIANTS, hamiltonian_class, model, opsum, random_vector, sector

TOL = {"_FP32": 2e-5, "_FP64": 1e-12}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("name", list(MODELS))
def test_apply_and_diagonal_match_dense_matrix(vt, name, tag, suffix):
    basis, site, terms, local_op, n_sites = model(vt, name)
    dense = ref.cached_dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis))
    H = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    assert H.dimension() == basis.size() == dense.shape[0]
    x = random_vector(H.dimension(), suffix)
    y = H.apply(x)
    assert y.dtype == DTYPE[suffix] and y.shape == x.shape
    scale = np.abs(dense).sum(axis=1).max() * np.abs(x).max()
    assert np.abs(y - dense @ x.astype(np.complex128)).max() <= TOL[suffix] * scale
    d = H.diagonal()
    assert d.dtype == DTYPE[suffix]
    assert np.abs(d - np.diag(dense)).max() <= TOL[suffix] * np.abs(dense).max()


@pytest.mark.parametrize("suffix", ["_FP32", "_FP64"])
@pytest.mark.parametrize("name", list(MODELS))
def test_serial_and_cpu_agree_bitwise(vt, name, suffix):
    basis, site, terms, _, _ = model(vt, name)
    ops = opsum(vt, terms)
    serial = hamiltonian_class(vt, "Serial", suffix)(basis, site, ops)
    cpu = hamiltonian_class(vt, "CPU", suffix)(basis, site, ops)
    x = random_vector(serial.dimension(), suffix, seed=3)
    assert serial.apply(x).tobytes() == cpu.apply(x).tobytes()
    assert serial.diagonal().tobytes() == cpu.diagonal().tobytes()
    # An input whose buffer is not aligned for the complex type (an array
    # laid over a byte buffer at an odd offset) gives the same bits.
    raw = np.zeros(x.nbytes + x.itemsize // 2 + 1, dtype=np.uint8)
    offset = x.itemsize // 2 if raw.ctypes.data % x.itemsize == 0 else 0
    shifted = np.frombuffer(raw.data, dtype=x.dtype, count=len(x), offset=offset)
    raw[offset:offset + x.nbytes] = np.frombuffer(x.tobytes(), dtype=np.uint8)
    assert shifted.ctypes.data % x.itemsize != 0
    assert cpu.apply(shifted).tobytes() == serial.apply(x).tobytes()


@pytest.fixture
def ring(vt):
    return vt.SpinHalfBasis(6, sector(vt, sz=[0.0])), vt.SpinHalfSite(), vt.models.Heisenberg1D(6, pbc=True)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_apply_arguments(vt, ring, tag, suffix):
    H = hamiltonian_class(vt, tag, suffix)(*ring)
    n = H.dimension()
    x = random_vector(n, suffix)
    keep = x.copy()
    first, second = H.apply(x), H.apply(x)
    assert first is not second and np.array_equal(first, second) and np.array_equal(x, keep)
    x.flags.writeable = False
    assert np.array_equal(H.apply(x), first)                         # read-only input
    wide = np.zeros(2 * n, dtype=DTYPE[suffix])
    wide[::2] = keep
    assert np.array_equal(H.apply(wide[::2]), first)                 # strided input is converted
    real = np.arange(n, dtype=np.float64)
    assert np.array_equal(H.apply(real), H.apply(real.astype(DTYPE[suffix])))
    for wrong in (n - 1, n + 1, 0):
        with pytest.raises(ValueError) as info:
            H.apply(np.zeros(wrong, dtype=DTYPE[suffix]))
        assert str(info.value) == "Input array size does not match Hamiltonian dimension"
    for bad in (list(keep), np.zeros((n, 1), dtype=DTYPE[suffix]), None, 1.0):
        with pytest.raises(TypeError):
            H.apply(bad)
    with pytest.raises(TypeError):
        H.apply(x=keep)


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_empty_basis(vt, tag, suffix):
    empty = vt.SpinHalfBasis(4, sector(vt, sz=[9.0]))
    H = hamiltonian_class(vt, tag, suffix)(empty, vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    assert H.dimension() == 0
    for array in (H.diagonal(), H.apply(np.zeros(0, dtype=DTYPE[suffix]))):
        assert array.shape == (0,) and array.dtype == DTYPE[suffix]
    with pytest.raises(ValueError, match="^Input array size does not match Hamiltonian dimension$"):
        H.apply(np.zeros(1, dtype=DTYPE[suffix]))


def test_diagonal_arrays_are_independent(vt, ring):
    H = vt.MatrixFreeHamiltonianCPU_FP64(*ring)
    first, second = H.diagonal(), H.diagonal()
    expected = second.copy()
    first[:] = 42
    assert np.array_equal(second, expected) and np.array_equal(H.diagonal(), expected)
    assert first.flags.writeable and first.flags.c_contiguous and first.base is not None


def test_arrays_outlive_hamiltonian_basis_and_site(vt):
    basis, site, ops = vt.SpinHalfBasis(8), vt.SpinHalfSite(), vt.models.Heisenberg1D(8)
    H = vt.MatrixFreeHamiltonianSerial_FP64(basis, site, ops)
    x = random_vector(H.dimension(), "_FP64")
    y, d = H.apply(x), H.diagonal()
    energy, psi = vt.lanczos_ground_state_Serial_FP64(H)
    expected = (y.copy(), d.copy(), psi.copy())
    del H, basis, site, ops
    gc.collect()
    [vt.SpinHalfBasis(10).size() for _ in range(5)]  # reuse freed memory, if any was freed
    assert all(np.array_equal(a, b) for a, b in zip((y, d, psi), expected))


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_hamiltonian_keeps_basis_and_site_alive(vt, tag, suffix):
    basis, site = vt.SpinHalfBasis(6), vt.SpinHalfSite()
    counts = sys.getrefcount(basis), sys.getrefcount(site)
    cls = hamiltonian_class(vt, tag, suffix)
    H = cls(basis, site, vt.models.Heisenberg1D(6))
    assert (sys.getrefcount(basis), sys.getrefcount(site)) == (counts[0] + 1, counts[1] + 1)
    y = H.apply(np.ones(64, dtype=DTYPE[suffix]))
    del basis, site
    gc.collect()
    assert np.array_equal(H.apply(np.ones(64, dtype=DTYPE[suffix])), y)
    assert H.dimension() == 64

    basis = vt.SpinHalfBasis(6)
    count = sys.getrefcount(basis)
    H = cls(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(6))
    del H
    gc.collect()
    assert sys.getrefcount(basis) == count


def test_hamiltonian_copies_the_operator_sum(vt):
    basis, site = vt.SpinHalfBasis(5), vt.SpinHalfSite()
    ops = vt.models.TransverseFieldIsing1D(5, h=0.3)
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, site, ops)
    x = random_vector(32, "_FP64")
    y, d = H.apply(x), H.diagonal()
    ops += (5.0, "Sz", 0)
    ops.clear()
    assert np.array_equal(H.apply(x), y) and np.array_equal(H.diagonal(), d)


def test_device_argument(vt, ring):
    plain = vt.MatrixFreeHamiltonianCPU_FP64(*ring)
    x = random_vector(plain.dimension(), "_FP64")
    for H in (vt.MatrixFreeHamiltonianCPU_FP64(*ring, vt.Device()),
              vt.MatrixFreeHamiltonianCPU_FP64(basis=ring[0], site=ring[1], ops=ring[2], device=vt.Device(3))):
        assert H.dimension() == plain.dimension()
        assert np.array_equal(H.apply(x), plain.apply(x)) and np.array_equal(H.diagonal(), plain.diagonal())


MISMATCH = ("Basis and Site dimension mismatch (bits_per_site: {} vs {}). "
            "You are mixing incompatible physics rules.")


@pytest.mark.parametrize("build, error, message", [
    (lambda vt: (vt.SpinHalfBasis(3), vt.HubbardSite(), vt.OpSum()), ValueError, MISMATCH.format(1, 2)),
    (lambda vt: (vt.TJBasis(2), vt.SpinSSite(1.0), vt.OpSum()), ValueError, MISMATCH.format(2, -3)),
    (lambda vt: (vt.SpinSBasis(3, 1.0), vt.SpinSSite(1.0), vt.models.Heisenberg1D(3)), RuntimeError,
     "VM Compilation not implemented for this Site type."),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), opsum(vt, [(1.0, [("Foo", 0)])])), RuntimeError,
     "Unknown spin operator: Foo"),
    (lambda vt: (vt.FermionBasis(3), vt.FermionSite(), opsum(vt, [(1.0, [("Sz", 0)])])), RuntimeError,
     "Unknown fermion operator: Sz"),
    (lambda vt: (None, vt.SpinHalfSite(), vt.OpSum()), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), None, vt.OpSum()), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), None), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), vt.OpSum(), 0), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), vt.OpSum(), "cpu"), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), vt.OpSum(), None), TypeError, None),
    (lambda vt: (vt.SpinHalfSite(), vt.SpinHalfBasis(3), vt.OpSum()), TypeError, None),
    (lambda vt: (vt.SpinHalfBasis(3), vt.SpinHalfSite(), [(1.0, "Sz", 0)]), TypeError, None),
])
@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_construction_errors(vt, build, error, message, tag, suffix):
    args = build(vt)
    with pytest.raises(error) as info:
        hamiltonian_class(vt, tag, suffix)(*args)
    if message is not None:
        assert str(info.value) == message
