"""What an installed copy shows to editors and to pip: the type stubs that
the build generates beside the module, and the distribution's metadata."""
import importlib.machinery
import importlib.metadata
import importlib.util
import inspect
import pathlib

import pytest


@pytest.fixture(scope="module")
def stub(vt):
    path = pathlib.Path(vt.__file__).with_name("_vantrel_cpp.pyi")
    assert path.is_file()
    loader = importlib.machinery.SourceFileLoader("_vantrel_cpp_stub", str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def test_stubs_name_everything_the_module_has(vt, stub):
    own = {n for n in vars(vt) if not n.startswith("__")}
    assert own <= set(vars(stub))
    assert stub.models is vt.models  # the submodule is re-exported, not redefined


@pytest.mark.parametrize("name,params,defaults", [
    ("lanczos_ground_state_CPU_FP64", ["H", "maxiter", "tol"], {"maxiter": 200, "tol": 1e-12}),
    ("lanczos_two_pass_Serial_FP32", ["H", "maxiter", "tol"], {"maxiter": 200, "tol": 1e-12}),
    ("davidson_lowest_CPU_FP64", ["H", "n_eig", "max_subspace", "tol"],
     {"n_eig": 1, "max_subspace": 20, "tol": 1e-08}),
    ("initialize_FP64", ["device"], {"device": "cpu"}),
])
def test_stub_signatures_show_parameters_and_defaults(stub, name, params, defaults):
    signature = inspect.signature(getattr(stub, name))
    assert list(signature.parameters) == params
    assert {k: p.default for k, p in signature.parameters.items() if p.default is not p.empty} == defaults


def test_stub_classes_show_methods(stub):
    init = inspect.signature(stub.MatrixFreeHamiltonianCPU_FP64.__init__)
    assert list(init.parameters) == ["self", "basis", "site", "ops", "device"]
    assert inspect.signature(stub.MatrixFreeHamiltonianCPU_FP64.dimension).return_annotation is int
    assert "eigenvalues" in vars(stub.DavidsonResult_FP64)


def test_distribution_metadata():
    meta = importlib.metadata.metadata("vantrel")
    assert meta["Name"] == "vantrel"
    assert "matrix-free lattice Hamiltonians" in meta["Summary"]
    assert meta["Requires-Python"] == ">=3.10"
    assert "numpy>=1.21" in meta.get_all("Requires-Dist")
    files = {str(f) for f in importlib.metadata.files("vantrel")}
    assert "_vantrel_cpp.pyi" in files
