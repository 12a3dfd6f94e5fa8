"""What the finite-temperature Lanczos functions claim before their work against what they hold, each measured in
a fresh interpreter (memory_peaks.py): the bytes a call claims are read from the MemoryError it raises under an
address-space limit just above what the process holds; the peak growth of its resident set is measured on the
same call without the limit. A transverse-field Ising ring of 18 sites on the full space: 2^18 states, one vector
4 MiB in FP64 and 2 MiB in FP32. Two samples each, so that a claim that grows with the samples shows too."""
import pytest

from memory_peaks import claim_and_peak

SETUP = """
L, tag = {L}, "CPU_{fp}"
H = getattr(vt, "MatrixFreeHamiltonian" + tag)(vt.SpinHalfBasis(L), vt.SpinHalfSite(),
                                               vt.models.TransverseFieldIsing1D(L, 1.0, 0.5, True))
f = getattr(vt, "{name}" + tag)
def call(warm):  # warm: one sample of one step, which leaves the first-use work done
    R, steps = (1, 1) if warm else ({R}, {steps})
    return f({arguments})
"""

L = 18
VECTOR_BYTES = {"FP64": 16 << L, "FP32": 8 << L}

# (function, its arguments, n_steps): without observables the recurrence's vectors only; with them also one
# sample's basis, below (10 steps) and above (40) the 32 columns a blocked projection forms at once.
CASES = [
    ("ftlm_", "H, 1.0, R, steps", 100),
    ("ftlm_sweep_", "H, [0.5, 1.0], [], R, steps", 100),
    ("ftlm_sweep_", "H, [0.5, 1.0], [H], R, steps", 40),
    ("ftlm_sweep_streamed_", "H, [0.5, 1.0], [], R, steps", 100),
    ("ftlm_sweep_streamed_", "H, [0.5, 1.0], [H], R, steps", 40),
    ("ftlm_sample_", "H, [], R, steps", 100),
    ("ftlm_sample_", "H, [H], R, steps", 10),
    ("ftlm_sample_", "H, [H], R, steps", 40),
    ("ftlm_dynamics_", "H, 1.0, H, H, [0.0, 1.0], R, steps", 4),
    ("ftlm_dynamics_", "H, 1.0, H, H, [0.0, 1.0], R, steps", 20),
]


@pytest.mark.parametrize("fp", ["FP64", "FP32"])
@pytest.mark.parametrize("name, arguments, steps", CASES)
def test_each_function_claims_what_it_holds(fp, name, arguments, steps):
    vector = VECTOR_BYTES[fp]
    setup = SETUP.format(L=L, fp=fp, name=name, arguments=arguments, R=2, steps=steps)
    refusal, claimed, growth = claim_and_peak(setup, vector // 2)  # below every claim: refused
    assert refusal is not None, "no refusal under half a vector of room"
    assert refusal.startswith(f"{name}CPU_{fp}: not enough memory for 2 samples of at most {steps} Lanczos steps "
                              f"in a space of {2 ** L} states"), refusal
    # the claim is the peak to within a quarter of a vector (claims differ by whole vectors when they drift)
    assert abs(claimed - growth) < vector / 4, (claimed / vector, growth / vector, refusal)
    if "[]" in arguments or name == "ftlm_":  # the README's figure: 4 vectors without observables
        assert growth < 4.25 * vector, growth / vector


# The run the claim used to refuse: one sample of 100 steps without observables, under an address-space limit of
# 40 vectors more than the process holds (it claimed 136), holds its 4 vectors and is answered.
@pytest.mark.parametrize("name, arguments", [("ftlm_", "H, 1.0, R, steps"),
                                             ("ftlm_sweep_", "H, [1.0], [], R, steps")])
def test_a_run_that_fits_under_an_address_space_limit_is_not_refused(name, arguments):
    vector = VECTOR_BYTES["FP64"]
    setup = SETUP.format(L=L, fp="FP64", name=name, arguments=arguments, R=1, steps=100)
    refusal, _, growth = claim_and_peak(setup, 40 * vector)
    assert refusal is None, refusal
    assert growth < 4.25 * vector, growth / vector
