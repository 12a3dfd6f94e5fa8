"""Help texts: every public name of the module carries a docstring of its own,
and the generated type stubs carry them too, with spelled-out tuple returns."""
import ast
import pathlib
import re

import pytest


def own_docs(obj):
    """The docstrings written for a nanobind function, one per overload
    (nanobind's __doc__ also holds the signatures, which are not help text)."""
    return [doc for _, doc, _ in obj.__nb_signature__]


def public_members(cls):
    """Public attributes, properties and the bound dunder methods of a class
    (a class without a constructor has Python's slot wrapper as __init__)."""
    for name, member in vars(cls).items():
        bound_here = hasattr(member, "__nb_signature__")
        if not name.startswith("_") or (bound_here and name in ("__init__", "__len__", "__iadd__")):
            yield name, member


def undocumented(module):
    missing = []
    for name, obj in vars(module).items():
        if name.startswith("_") or name == "models":
            continue
        where = f"{module.__name__}.{name}"
        if isinstance(obj, type):
            if not (obj.__doc__ or "").strip():
                missing.append(where)
            for member_name, member in public_members(obj):
                target = member.fget if isinstance(member, property) else member
                if isinstance(target, staticmethod):
                    target = target.__func__
                if not all(doc and doc.strip() for doc in own_docs(target)):
                    missing.append(f"{where}.{member_name}")
        elif not all(doc and doc.strip() for doc in own_docs(obj)):
            missing.append(where)
    return missing


def test_every_public_name_has_a_docstring(vt):
    assert (vt.__doc__ or "").strip() and (vt.models.__doc__ or "").strip()
    assert undocumented(vt) + undocumented(vt.models) == []


def test_the_walk_reaches_every_kind_of_member(vt):
    # The walk above must see methods, overloads, properties and static methods.
    members = dict(public_members(vt.FTLMSweepResult_FP64))
    assert isinstance(members["entropies"], property)
    assert len(own_docs(vt.OpSum.__iadd__)) == 4 and len(own_docs(vt.Device.__init__)) == 3
    assert own_docs(vt.Device.is_gpu_build) and own_docs(vt.FTLMSamples_FP32.__len__)


@pytest.mark.parametrize("obj, words", [
    ("ftlm_sweep_CPU_FP64", ["beta_grid", "k_B = 1", "default 42", "ValueError"]),
    ("time_evolve_Serial_FP32", ["hbar = 1", "n_steps", "psi0 vector size does not match Hamiltonian dimension"]),
    ("FTLMResult_FP32.specific_heat", ["whole system", "k_B = 1"]),
    ("lanczos_ground_state_CPU_FP64", ["maxiter : int, default 200", "RuntimeWarning", "Cost"]),
    ("MatrixFreeHamiltonianSerial_FP64.apply", ["Positional only", "Input array size does not match"]),
])
def test_help_texts_state_units_defaults_and_errors(vt, obj, words):
    target = vt
    for part in obj.split("."):
        target = getattr(target, part)
    text = target.__doc__
    assert all(word in text for word in words), text


@pytest.mark.parametrize("owner, method, shown", [
    ("MatrixFreeHamiltonianCPU_FP32", "apply",
     "apply(self, x: ndarray[dtype=complex64, shape=(*), order='C', device='cpu', writable=False], /) -> "
     "numpy.ndarray[dtype=complex64, shape=(*)]"),
    ("MatrixFreeHamiltonianSerial_FP64", "apply",
     "apply(self, x: ndarray[dtype=complex128, shape=(*), order='C', device='cpu', writable=False], /) -> "
     "numpy.ndarray[dtype=complex128, shape=(*)]"),
    ("HubbardBasis", "state", "state(self, i: int, /) -> int"),
    ("SpinSBasis", "index", "index(self, state: int, /) -> int"),
    ("TJBasis", "contains", "contains(self, state: int, /) -> bool"),
    ("OpSum", "add_term", "add_term(self, term: OperatorTerm, /) -> None"),
    ("OpSumExpr", "__init__", "__init__(self, term: OperatorTerm, /) -> None"),
])
def test_positional_parameters_are_named_but_stay_positional(vt, owner, method, shown):
    assert getattr(getattr(vt, owner), method).__doc__.startswith(shown)


def test_named_positional_parameters_still_refuse_keywords(vt):
    import numpy as np
    basis = vt.SpinHalfBasis(3)
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    calls = [lambda: H.apply(x=np.zeros(8, complex)), lambda: basis.state(i=0),
             lambda: basis.index(state=0), lambda: basis.contains(state=0),
             lambda: vt.OpSum().add_term(term=vt.OperatorTerm()), lambda: vt.OpSumExpr(term=vt.OperatorTerm())]
    for call in calls:
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("func, returns", [
    ("lanczos_two_pass_Serial_FP32", "-> tuple[float, numpy.ndarray[dtype=complex64, shape=(*)]]"),
    ("continued_fraction_coeffs_CPU_FP64", "-> tuple[numpy.ndarray[dtype=float64, shape=(*)], "
                                           "numpy.ndarray[dtype=float64, shape=(*)], float]"),
    ("correction_vector_spectral_CPU_FP32", "-> tuple[numpy.ndarray[dtype=complex64, shape=(*)], float, int, bool]"),
])
def test_tuple_returns_spell_out_their_elements(vt, func, returns):
    assert returns in getattr(vt, func).__doc__.splitlines()[0]


@pytest.fixture(scope="module")
def stub_tree(vt):
    path = pathlib.Path(vt.__file__).with_name("_vantrel_cpp.pyi")
    return ast.parse(path.read_text()), path.read_text()


def stub_definitions(tree):
    """(qualified name, has docstring) of every class and function in the stub."""
    def walk(body, prefix):
        for node in body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                name = prefix + node.name
                yield name, ast.get_docstring(node) is not None
                if isinstance(node, ast.ClassDef):
                    yield from walk(node.body, name + ".")
    return walk(tree.body, "")


def test_stub_carries_a_docstring_for_every_name(stub_tree):
    tree, _ = stub_tree
    assert ast.get_docstring(tree)
    documented = {}
    for name, has_doc in stub_definitions(tree):
        # Overloads carry the text once; property setters share the getter's.
        documented[name] = documented.get(name, False) or has_doc
    assert len(documented) > 200
    assert [name for name, has_doc in documented.items() if not has_doc] == []


def test_stub_has_no_bare_tuple_return(stub_tree):
    _, text = stub_tree
    assert re.findall(r"-> tuple\s*:", text) == []
    assert "-> tuple[float, Annotated[NDArray[numpy.complex128]" in text


SOLVERS_TAKING_H = ["lanczos_ground_state_", "lanczos_two_pass_", "davidson_lowest_", "continued_fraction_coeffs_",
                    "ftlm_", "ftlm_sweep_", "ftlm_sample_", "ftlm_sweep_streamed_", "time_evolve_", "ftlm_dynamics_",
                    "correction_vector_spectral_"]


@pytest.mark.parametrize("base", SOLVERS_TAKING_H)
def test_every_solver_states_the_empty_space_and_interpreter_lock_rules(vt, base):
    for name in (base + tag + suffix for tag in ("Serial", "CPU") for suffix in ("_FP32", "_FP64")):
        notes = getattr(vt, name).__doc__.split("\nNotes\n-----\n")[1]
        assert "RuntimeWarning naming the basis and its sector" in notes
        assert all(word in notes for word in ["interpreter lock", "interrupt_main", "Ctrl-C", "daemon thread",
                                              "ProcessPoolExecutor"]), notes
