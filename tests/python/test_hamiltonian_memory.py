"""What building a Hamiltonian claims before its diagonal pass against what it holds, measured in a fresh
interpreter (memory_peaks.py): the bytes claimed are read from the MemoryError raised under an address-space limit
half a vector above what the process holds; the peak growth of the resident set is measured on the same
construction without the limit. A transverse-field Ising ring of 20 sites on the full space (one vector 16 MiB in
FP64, 8 MiB in FP32): with couplings of order 1 H works in its own unit (k = 0) and holds one diagonal; with
couplings of 1e6 or 1e-6 it also holds 2^−k·D."""
import pytest

from memory_peaks import claim_and_peak

SETUP = """
def call(warm):  # warm: a 4-site ring, which leaves the first-use work done
    L = 4 if warm else {L}
    return vt.MatrixFreeHamiltonianCPU_{fp}(vt.SpinHalfBasis(L), vt.SpinHalfSite(),
                                           vt.models.TransverseFieldIsing1D(L, {J}, {J} / 2, True))
"""

L = 20
VECTOR_BYTES = {"FP64": 16 << L, "FP32": 8 << L}


@pytest.mark.parametrize("fp", ["FP64", "FP32"])
@pytest.mark.parametrize("J, diagonals", [(1.0, 1), (1e6, 2), (1e-6, 2)])
def test_construction_claims_the_diagonals_it_holds(fp, J, diagonals):
    vector = VECTOR_BYTES[fp]
    refusal, claimed, growth = claim_and_peak(SETUP.format(L=L, fp=fp, J=J), vector // 2)
    assert refusal is not None, "no refusal under half a vector of room"
    assert refusal.startswith(f"MatrixFreeHamiltonianCPU_{fp}: not enough memory for a Hamiltonian on {2 ** L} "
                              "basis states"), refusal
    assert ("rescaled diagonal" in refusal) == (diagonals == 2), refusal
    # the claim is the peak to within a quarter of a vector, and the peak is the diagonals held
    assert abs(claimed - growth) < vector / 4, (claimed / vector, growth / vector, refusal)
    assert abs(growth - diagonals * vector) < vector / 4, (growth / vector, refusal)

