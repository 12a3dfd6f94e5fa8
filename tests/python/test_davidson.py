"""davidson_lowest_* and DavidsonResult_* against dense diagonalisation."""
import numpy as np
import pytest

import dense_reference as ref
from test_hamiltonian import VARIANTS, hamiltonian_class, model, opsum

EIG_TOL = {"_FP32": 2e-4, "_FP64": 1e-9}


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_lowest_pairs_match_dense_diagonalisation(vt, tag, suffix):
    basis, site, terms, local_op, n_sites = model(vt, "heisenberg-ring-sz0")
    dense = ref.dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis))
    exact = np.linalg.eigvalsh(dense)
    H = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    tol = 1e-8 if suffix == "_FP64" else 1e-4
    result = getattr(vt, "davidson_lowest_" + tag + suffix)(H, n_eig=3, max_subspace=30, tol=tol)
    assert type(result) is getattr(vt, "DavidsonResult" + suffix)
    values, vectors = result.eigenvalues, result.eigenvectors
    assert isinstance(values, list) and len(values) == 3 and len(vectors) == 3
    np.testing.assert_allclose(values, exact[:3], atol=EIG_TOL[suffix] * 10)
    for value, vector in zip(values, vectors):
        v = np.asarray(vector, dtype=np.complex128)
        assert v.shape == (H.dimension(),)
        assert np.linalg.norm(dense @ v - value * v) < 10 * tol


def test_defaults_result_record_and_type_checks(vt):
    s = vt.Sector()
    s.sz = [0.0]
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(8, s), vt.SpinHalfSite(), vt.models.Heisenberg1D(8, pbc=True))
    result = vt.davidson_lowest_CPU_FP64(H)  # n_eig = 1, max_subspace = 20, tol = 1e-8
    assert result.eigenvalues == [pytest.approx(-3.651093408937, abs=1e-9)]
    assert "tol: float = 1e-08" in vt.davidson_lowest_Serial_FP32.__doc__
    for missing in ("iterations", "converged"):
        with pytest.raises(AttributeError):
            getattr(result, missing)
    values = result.eigenvalues
    values.append(1.0)
    assert len(result.eigenvalues) == 1 and result.eigenvalues is not result.eigenvalues
    result.eigenvalues = (0.5, 1)
    assert result.eigenvalues == [0.5, 1.0]
    with pytest.raises(TypeError):
        result.eigenvectors = "abc"
    with pytest.raises(TypeError):
        vt.DavidsonResult_FP64()
    with pytest.raises(TypeError):
        vt.davidson_lowest_Serial_FP64(H)  # a CPU Hamiltonian
    with pytest.raises(TypeError):
        vt.davidson_lowest_CPU_FP32(H)


def test_empty_and_degenerate_inputs(vt):
    empty = vt.Sector()
    empty.sz = [7.0]
    H0 = vt.MatrixFreeHamiltonianSerial_FP32(vt.SpinHalfBasis(3, empty), vt.SpinHalfSite(), vt.models.Heisenberg1D(3))
    result = vt.davidson_lowest_Serial_FP32(H0, n_eig=4)
    assert result.eigenvalues == [] and result.eigenvectors == []
    H = vt.MatrixFreeHamiltonianSerial_FP64(vt.SpinHalfBasis(2), vt.SpinHalfSite(), vt.models.Heisenberg1D(2))
    assert vt.davidson_lowest_Serial_FP64(H, n_eig=0).eigenvalues == []
    assert vt.davidson_lowest_Serial_FP64(H, n_eig=9).eigenvalues == pytest.approx([-0.75, 0.25, 0.25, 0.25])
