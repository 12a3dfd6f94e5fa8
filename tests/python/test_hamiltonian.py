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


SX = "SpinSSite: For S > 1/2, please express Sx as 0.5*Sp + 0.5*Sm in OpSum."
SY = "SpinSSite: For S > 1/2, please express Sy as -0.5i*Sp + 0.5i*Sm in OpSum."
NO_COMPILER = "VM Compilation not implemented for this Site type."
TOO_LARGE = 1e305  # outside the couplings of both precisions


def spin_one(vt, **lists):
    """Two spins 1; without a sector the rows are the words 0 … 8, row 0 holding both spins at level 0."""
    return vt.SpinSBasis(2, 1.0, sector(vt, **lists)), vt.SpinSSite(1.0)


# (basis and site, terms, the message of the RuntimeError that the site raises first, or None when H builds).
# Construction applies every term to every basis word, row by row (rows outer, terms inner, a term stopping
# at its first annihilating factor), before it compiles any term, and refuses coefficients only after both:
# a row's first raising term gives the error, else the first term that the site cannot compile.
SITE_ERROR_CASES = {
    "spin-S Sx": (spin_one, [(1.0, [("Sx", 0)])], SX),
    "spin-S Sy": (spin_one, [(1.0, [("Sy", 1)])], SY),
    "spin-S unknown name": (spin_one, [(1.0, [("Foo", 0)])], "Unknown spin operator for SpinSSite: Foo"),
    "spin-S Sx after Sp": (spin_one, [(1.0, [("Sp", 0), ("Sx", 1)])], SX),
    "spin-S Sx with coefficient 0": (spin_one, [(0.0, [("Sx", 0)])], SX),
    "spin-S S = 1/2 Sx": (lambda vt: (vt.SpinSBasis(2, 0.5), vt.SpinSSite(0.5)), [(1.0, [("Sx", 0)])], SX),
    "spin-S known names": (spin_one, [(1.0, [("Sz", 0), ("Sz", 1)]), (0.5, [("Sp", 0), ("Sm", 1)])], NO_COMPILER),
    "spin-S constant term": (spin_one, [(1.0, [])], NO_COMPILER),
    # term 0 compiles no worse than term 1, but the diagonal pass meets Sx first
    "spin-S Sx in a later term": (spin_one, [(1.0, [("Sz", 0)]), (1.0, [("Sx", 1)])], SX),
    # row 0 (level 0 on site 0): Sm annihilates it, so term 0 never reaches Foo there, while term 1 meets Sy
    "spin-S rows before terms": (spin_one, [(1.0, [("Sm", 0), ("Foo", 1)]), (1.0, [("Sy", 1)])], SY),
    # the only state has both spins at level 2: Sp annihilates it, Sx is never applied
    "spin-S Sx never reached": (lambda vt: spin_one(vt, sz=[2.0]), [(1.0, [("Sp", 0), ("Sx", 1)])], NO_COMPILER),
    "spin-S empty sum": (spin_one, [], None),
    # no state of three spins 1/2 has Sz = 0: nothing is applied or compiled
    "spin-S empty basis": (lambda vt: (vt.SpinSBasis(3, 0.5, sector(vt, sz=[0.0])), vt.SpinSSite(0.5)),
                           [(1.0, [("Sx", 0)]), (1.0, [("Foo", 1)]), (TOO_LARGE, [("Sz", 2)])], None),
    "spin-S before a coefficient out of range": (spin_one, [(TOO_LARGE, [("Sz", 0)]), (1.0, [("Sx", 1)])], SX),
    "spin-S before a NaN": (spin_one, [(float("nan"), [("Sz", 0)]), (1.0, [("Sz", 1)])], NO_COMPILER),
    # the only state is 11: Sp annihilates it, so term 0 never applies Foo, term 1 applies Bar
    "spin-1/2 apply before compile": (lambda vt: (vt.SpinHalfBasis(2, sector(vt, sz=[1.0])), vt.SpinHalfSite()),
                                      [(1.0, [("Sp", 0), ("Foo", 1)]), (1.0, [("Bar", 1)])],
                                      "Unknown spin operator: Bar"),
    # compile still reaches Foo (Sp leaves the pattern of a down spin)
    "spin-1/2 compile before a coefficient out of range": (
        lambda vt: (vt.SpinHalfBasis(2, sector(vt, sz=[1.0])), vt.SpinHalfSite()),
        [(TOO_LARGE, [("Sz", 0)]), (1.0, [("Sp", 0), ("Foo", 1)])], "Unknown spin operator: Foo"),
    "spin-1/2 empty basis": (lambda vt: (vt.SpinHalfBasis(4, sector(vt, sz=[10.0])), vt.SpinHalfSite()),
                             [(1.0, [("Foo", 0)])], None),
    # on a word with site 0 occupied, C empties it and N gives 0 without annihilating, so apply reaches Foo;
    # compile drops the pattern at N and never does, and the term acts on no state
    "fermion name after a zero number": (lambda vt: (vt.FermionBasis(2), vt.FermionSite()),
                                         [(1.0, [("Sz", 1)]), (1.0, [("C", 0), ("N", 0), ("Foo", 1)])],
                                         "Unknown fermion operator: Sz"),
    "fermion zero number, alone": (lambda vt: (vt.FermionBasis(2), vt.FermionSite()),
                                   [(1.0, [("N", 1)]), (1.0, [("C", 0), ("N", 0), ("Foo", 1)])],
                                   "Unknown fermion operator: Foo"),
    "fermion zero number before a coefficient out of range": (
        lambda vt: (vt.FermionBasis(2), vt.FermionSite()),
        [(TOO_LARGE, [("N", 1)]), (1.0, [("C", 0), ("N", 0), ("Foo", 1)])], "Unknown fermion operator: Foo"),
    # no state has site 0 occupied: C annihilates every one
    "fermion name never reached": (lambda vt: (vt.FermionBasis(2, sector(vt, n=[0])), vt.FermionSite()),
                                   [(1.0, [("C", 0), ("N", 0), ("Foo", 1)])], None),
    "Hubbard unknown name": (lambda vt: (vt.HubbardBasis(2), vt.HubbardSite()), [(1.0, [("Nupdn", 0)]),
                             (1.0, [("Foo", 1)])], "Unknown Hubbard operator: Foo"),
    "Hubbard name after a zero number": (lambda vt: (vt.HubbardBasis(2), vt.HubbardSite()),
                                         [(1.0, [("CUp", 0), ("Nup", 0), ("Foo", 1)])],
                                         "Unknown Hubbard operator: Foo"),
    "t-J Nupdn": (lambda vt: (vt.TJBasis(2), vt.TJSite()), [(1.0, [("Nup", 0)]), (1.0, [("Nupdn", 1)])],
                  "Unknown TJ operator: Nupdn"),
    "t-J before a coefficient out of range": (lambda vt: (vt.TJBasis(2), vt.TJSite()),
                                              [(TOO_LARGE, [("Nup", 0)]), (1.0, [("Nupdn", 1)])],
                                              "Unknown TJ operator: Nupdn"),
}


@pytest.mark.parametrize("case", list(SITE_ERROR_CASES))
@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_the_site_errors_come_in_the_order_of_the_diagonal_pass(vt, case, tag, suffix):
    make, terms, message = SITE_ERROR_CASES[case]
    basis, site = make(vt)
    ops = vt.OpSum()
    for coeff, factors in terms:
        if factors:
            ops += (coeff, *[x for f in factors for x in f])
        else:  # coeff times the identity
            constant = vt.OperatorTerm()
            constant.coeff = coeff
            ops.add_term(constant)
    build = lambda: hamiltonian_class(vt, tag, suffix)(basis, site, ops)
    if message is not None:
        with pytest.raises(RuntimeError) as info:
            build()
        assert type(info.value) is RuntimeError and str(info.value) == message
        return
    H = build()  # H = 0: no term acts on a state
    assert H.dimension() == basis.size()
    assert not np.any(H.diagonal()) and not np.any(H.apply(np.ones(basis.size(), DTYPE[suffix])))
