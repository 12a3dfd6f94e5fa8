"""What davidson_lowest claims before its start block against what it holds, each measured in a fresh interpreter
(memory_peaks.py): the bytes claimed are read from the MemoryError it raises under an address-space limit half a
vector above what the process holds; the peak growth of its resident set is measured on the same call without the
limit. A transverse-field Ising ring of 16 sites on the full space: 2^16 states, one vector 1 MiB in FP64 and
512 KiB in FP32. The runs restart (|V| reaches the cap) and end at a restarting step, where the unused restart block
once stayed held while the finish allocated its vectors anew."""
import pytest

from memory_peaks import claim_and_peak

SETUP = """
L, tag = {L}, "CPU_{fp}"
H = getattr(vt, "MatrixFreeHamiltonian" + tag)(vt.SpinHalfBasis(L), vt.SpinHalfSite(),
                                               vt.models.TransverseFieldIsing1D(L, 1.0, 0.5, True))
f = getattr(vt, "davidson_lowest_" + tag)
def call(warm):  # warm: a one-pair run with a loose tol, which leaves the first-use work done
    return f(H, 1, 4, 1e-2) if warm else f(H, {n_eig}, {max_subspace}, {tol})
"""

L = 16
VECTOR_BYTES = {"FP64": 16 << L, "FP32": 8 << L}
TOL = {"FP64": 1e-8, "FP32": 1e-4}

# (fp, n_eig, max_subspace, the run fills its subspace): a float run of two pairs in 61 vectors settles with
# fewer, and there the claim only bounds what it holds.
CASES = [(fp, n_eig, m, not (fp == "FP32" and m == 60))
         for fp in ("FP64", "FP32") for n_eig, m in [(1, 20), (3, 20), (4, 20), (2, 60)]]


@pytest.mark.parametrize("fp, n_eig, max_subspace, fills", CASES)
def test_davidson_claims_what_it_holds(fp, n_eig, max_subspace, fills):
    vector = VECTOR_BYTES[fp]
    setup = SETUP.format(L=L, fp=fp, n_eig=n_eig, max_subspace=max_subspace, tol=TOL[fp])
    refusal, claimed, growth = claim_and_peak(setup, vector // 2)  # below every claim: refused
    assert refusal is not None, "no refusal under half a vector of room"
    assert refusal.startswith(f"davidson_lowest_CPU_{fp}: not enough memory"), refusal
    # never more than claimed; a run that fills its subspace holds the claim to within half a vector (claims
    # differ by whole vectors when they drift; the dense matrices of a 61-vector space, about 5·61² doubles
    # complex, take heap pages whose resident count varies by a third of a vector from run to run)
    assert growth < claimed + vector / 2, (claimed / vector, growth / vector, refusal)
    if fills:
        assert abs(claimed - growth) < vector / 2, (claimed / vector, growth / vector, refusal)
