"""Import, registration order, the names the module shows, and what its
boundary tells callers: error messages and how it reads array arguments."""
import ctypes
import importlib
import subprocess
import sys

import numpy as np
import pytest

MODEL_CLASSES = ["OperatorFactor", "OperatorTerm", "LocalOp", "OpSumExpr", "OpSum", "Site", "SpinHalfSite",
                 "SpinSSite", "FermionSite", "HubbardSite", "TJSite", "Sector", "Device", "models", "Basis",
                 "SpinHalfBasis", "FermionBasis", "HubbardBasis", "TJBasis", "SpinSBasis"]
ALIASED = ["Sector", "Device", "Basis", "SpinHalfBasis", "FermionBasis", "HubbardBasis", "TJBasis", "SpinSBasis"]
RESULT_CLASSES = ["CorrectionVectorResult", "DavidsonResult", "RealTimeResult", "FTLMDynamicsResult",
                  "FTLMResult", "FTLMSweepResult", "FTLMSamples"]
SOLVERS = ["lanczos_ground_state_", "lanczos_two_pass_", "davidson_lowest_", "continued_fraction_coeffs_", "ftlm_",
           "ftlm_sweep_", "ftlm_sample_", "ftlm_evaluate_sweep_", "ftlm_sweep_streamed_", "time_evolve_",
           "ftlm_dynamics_", "correction_vector_spectral_"]


def precision_layer(P):
    names = [(c, c + P) for c in RESULT_CLASSES] + [("evaluate_spectral_function", "evaluate_spectral_function" + P)]
    for B in ("Serial", "CPU"):
        names.append(("MatrixFreeHamiltonian", "MatrixFreeHamiltonian" + B + P))
        names += [(s, s + B + P) for s in SOLVERS]
    return names + [(f, f + P) for f in ("initialize", "backend", "is_gpu_build")]


def expected_order():
    model = MODEL_CLASSES + [a + s for a in ALIASED for s in ("_FP32", "_FP64")]
    return model, precision_layer("_FP32") + precision_layer("_FP64")


def test_import_twice_gives_the_same_module(vt):
    assert importlib.import_module("_vantrel_cpp") is vt
    import _vantrel_cpp as again
    assert again is vt


def test_entry_point_returns_one_definition(vt):
    entry = ctypes.PyDLL(vt.__file__).PyInit__vantrel_cpp
    entry.restype = ctypes.c_void_p
    assert entry() == entry() != 0


def test_attributes_come_in_registration_order(vt):
    model, precision = expected_order()
    own = [n for n in vars(vt) if not n.startswith("__")]
    assert own == model + [name for _, name in precision]
    assert len(own) == 110


def test_aliases_are_the_plain_classes(vt):
    for name in ALIASED:
        assert getattr(vt, name + "_FP32") is getattr(vt, name) is getattr(vt, name + "_FP64")
    assert type(vt.SpinSBasis_FP64(4)) is vt.SpinSBasis
    assert not hasattr(vt, "OpSum_FP32") and not hasattr(vt, "SpinHalfSite_FP64")


def test_models_submodule_is_importable(vt):
    assert sys.modules["_vantrel_cpp.models"] is vt.models
    from _vantrel_cpp.models import Heisenberg1D, TransverseFieldIsing1D
    assert [n for n in vars(vt.models) if not n.startswith("__")] == ["Heisenberg1D", "TransverseFieldIsing1D"]
    assert issubclass(Heisenberg1D, vt.OpSum) and issubclass(TransverseFieldIsing1D, vt.OpSum)


def test_class_hierarchy(vt):
    for site in ("SpinHalfSite", "SpinSSite", "FermionSite", "HubbardSite", "TJSite"):
        assert getattr(vt, site).__bases__ == (vt.Site,)
    for basis in ("SpinHalfBasis", "FermionBasis", "HubbardBasis", "TJBasis", "SpinSBasis"):
        assert getattr(vt, basis).__bases__ == (vt.Basis,)
    hamiltonians = [getattr(vt, "MatrixFreeHamiltonian" + b + p) for b in ("Serial", "CPU") for p in ("_FP32", "_FP64")]
    assert len(set(hamiltonians)) == 4
    for cls in hamiltonians:
        assert cls.__bases__ == (object,)
        assert sorted(n for n in vars(cls) if not n.startswith("__") or n == "__init__") == \
            ["__init__", "apply", "diagonal", "dimension"]


def test_no_unsuffixed_precision_names(vt):
    for name in ("initialize", "backend", "is_gpu_build", "MatrixFreeHamiltonian", "lanczos_ground_state",
                 "MatrixFreeHamiltonianCPU", "lanczos_ground_state_CPU"):
        assert not hasattr(vt, name)


@pytest.mark.parametrize("func, shown", [
    ("initialize_FP64", "device: str = 'cpu'"),
    ("lanczos_ground_state_Serial_FP32", "maxiter: int = 200, tol: float = 1e-12) -> tuple"),
    ("lanczos_two_pass_CPU_FP64", "maxiter: int = 200, tol: float = 1e-12) -> tuple"),
])
def test_signatures(vt, func, shown):
    assert shown in getattr(vt, func).__doc__


@pytest.mark.skipif(sys.version_info < (3, 12), reason="per-interpreter module slots need Python 3.12")
def test_sub_interpreter_import_is_refused(vt, tmp_path):
    try:
        import _interpreters as interpreters
    except ImportError:
        interpreters = pytest.importorskip("_xxsubinterpreters")
    out = tmp_path / "outcome.txt"
    code = (f"import sys\nsys.path[:0] = {sys.path!r}\n"
            f"try:\n    import _vantrel_cpp\nexcept ImportError as e:\n    msg = 'refused: ' + str(e)\n"
            f"else:\n    msg = 'imported'\nopen({str(out)!r}, 'w').write(msg)\n")
    interp = interpreters.create()
    try:
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)
    assert out.read_text().startswith("refused: ") and "subinterpreter" in out.read_text()


def test_import_alone_starts_nothing_and_exits_cleanly():
    run = subprocess.run([sys.executable, "-c", "import _vantrel_cpp"], capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stderr) == (0, "")


def test_model_layer_imports_and_works_without_numpy():
    # NumPy is imported with the module where it is installed; without it the model layer still works
    code = ("import sys\nsys.modules['numpy'] = None\nimport _vantrel_cpp as vt\n"
            "print(vt.SpinHalfBasis(3, vt.Sector()).size())")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (0, "8\n", "")


def sector(**lists):
    def build(vt):
        s = vt.Sector()
        for name, values in lists.items():
            setattr(s, name, values)
        return s
    return build


# What a caller reads for each mistake: the messages the module writes itself
# (an index past a listed basis names the basis and its valid range) next to
# the library texts that are kept on purpose ("stoi", "vector::reserve",
# "std::bad_cast").
@pytest.mark.parametrize("call, error, message", [
    (lambda vt: vt.HubbardBasis(2).state(20), IndexError,
     "HubbardBasis::state: index 20 is out of range (valid indices are 0 to 15)."),
    (lambda vt: vt.FermionBasis(3, sector(n=[1])(vt)).state(3), IndexError,
     "FermionBasis::state: index 3 is out of range (valid indices are 0 to 2)."),
    (lambda vt: vt.TJBasis(2).state(9), IndexError, "TJBasis::state: index 9 is out of range (valid indices are 0 to 8)."),
    (lambda vt: vt.SpinSBasis(2, 1.0).state(2**64 - 1), IndexError,
     "SpinSBasis::state: index 18446744073709551615 is out of range (valid indices are 0 to 8)."),
    (lambda vt: vt.SpinHalfBasis(4, sector(sz=[0.0])(vt)).state(6), IndexError,
     "SpinHalfBasis::state: index 6 is out of range (valid indices are 0 to 5)."),
    (lambda vt: vt.FermionBasis(2, sector(n=[5])(vt)).state(0), IndexError,
     "FermionBasis::state: index 0 is out of range (the basis has no states)."),
    (lambda vt: vt.SpinHalfBasis(4).state(16), IndexError, "SpinHalfBasis::state: index out of range"),
    (lambda vt: vt.SpinHalfBasis(4).index(99), RuntimeError, "State not present in basis"),
    (lambda vt: vt.Device("gpu:x"), ValueError, "stoi"),
    (lambda vt: vt.Device("cpu:99999999999"), IndexError, "stoi"),
    (lambda vt: vt.initialize_FP64("gpu:x"), ValueError, "stoi"),
    (lambda vt: vt.HubbardBasis(31), ValueError, "vector::reserve"),
    (lambda vt: vt.OpSum().__iadd__(("a", "Sz", 0)), RuntimeError, "std::bad_cast"),
    (lambda vt: vt.OpSum().__iadd__((1.0, "Sz")), ValueError,
     "OpSum += requires (coeff, op1, site1, [op2, site2, ...]) with odd tuple length >= 3"),
])
def test_error_messages(vt, call, error, message):
    with pytest.raises(error) as info:
        call(vt)
    assert str(info.value) == message


def misaligned_copy(x):
    """x's elements in a view into a byte buffer whose data pointer lies 4
    bytes off an 8-byte boundary (as np.frombuffer at offset 4 gives)."""
    raw = np.zeros(x.nbytes + 16, np.uint8)
    offset = (4 - raw.ctypes.data) % 8
    view = np.frombuffer(raw, dtype=x.dtype, count=x.size, offset=offset)
    raw[offset:offset + x.nbytes] = x.view(np.uint8)
    assert view.ctypes.data % 8 == 4 and np.array_equal(view, x)
    return view


@pytest.mark.parametrize("suffix, dtype", [("_FP32", np.complex64), ("_FP64", np.complex128)])
def test_misaligned_vectors_give_the_aligned_results(vt, suffix, dtype):
    L = 6
    basis = vt.SpinHalfBasis(L)
    H = getattr(vt, "MatrixFreeHamiltonianCPU" + suffix)(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(L, pbc=True))
    rng = np.random.default_rng(5)
    x = (rng.normal(size=2**L) + 1j * rng.normal(size=2**L)).astype(dtype)
    shifted = misaligned_copy(x)

    assert np.array_equal(H.apply(shifted), H.apply(x))
    cf = getattr(vt, "continued_fraction_coeffs_CPU" + suffix)
    for got, want in zip(cf(H, shifted, n_iter=20), cf(H, x, n_iter=20)):
        assert np.array_equal(got, want)
    evolve = getattr(vt, "time_evolve_CPU" + suffix)
    assert evolve(H, shifted, [0.5], [H]).survival_probabilities == evolve(H, x, [0.5], [H]).survival_probabilities
    cv = getattr(vt, "correction_vector_spectral_CPU" + suffix)
    got, want = cv(H, shifted, -2.0, 1.0, tol=1e-4), cv(H, x, -2.0, 1.0, tol=1e-4)
    assert np.array_equal(got[0], want[0]) and got[1:] == want[1:]
