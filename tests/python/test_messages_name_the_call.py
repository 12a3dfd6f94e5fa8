"""A refusal names the function as the user called it (ftlm_sweep_CPU_FP64, not an inner routine such as
ftlm_sweep or ftlm): the refusals of H as a generator, whose verdict is decided once per H and kept, and the
argument refusals that carry a function's name."""
import numpy as np
import pytest

from hamiltonian_support import DTYPE, hamiltonian_class, opsum, sector

SUFFIXES = ["_FP32", "_FP64"]
TAG = "CPU"


def raising_chain(vt, suffix):
    """A single S+ term on a spin-1/2 chain: no Hermitian conjugate, so never a generator."""
    return hamiltonian_class(vt, TAG, suffix)(vt.SpinHalfBasis(4), vt.SpinHalfSite(), opsum(vt, [(1.0, [("Sp", 1)])]))


def ones(H, suffix):
    return np.ones(H.dimension(), DTYPE[suffix])


# every function that takes H as its generator: base name → call(f, H, suffix)
SOLVERS = {
    "lanczos_ground_state_": lambda f, H, s: f(H),
    "lanczos_two_pass_": lambda f, H, s: f(H),
    "davidson_lowest_": lambda f, H, s: f(H),
    "continued_fraction_coeffs_": lambda f, H, s: f(H, ones(H, s), 5),
    "ftlm_": lambda f, H, s: f(H, 1.0, n_random=2, n_steps=5),
    "ftlm_sweep_": lambda f, H, s: f(H, [0.5, 1.0], n_random=2, n_steps=5),
    "ftlm_sample_": lambda f, H, s: f(H, n_random=2, n_steps=5),
    "ftlm_sweep_streamed_": lambda f, H, s: f(H, [0.5, 1.0], n_random=2, n_steps=5),
    "time_evolve_": lambda f, H, s: f(H, ones(H, s), [0.0, 0.5]),
    "ftlm_dynamics_": lambda f, H, s: f(H, 1.0, H, H, [0.0, 0.5], 2, 5),
    "correction_vector_spectral_": lambda f, H, s: f(H, ones(H, s), -1.0, 0.5, 0.2, 20),
}


@pytest.mark.parametrize("suffix", SUFFIXES)
@pytest.mark.parametrize("base", sorted(SOLVERS))
def test_a_hamiltonian_that_is_not_hermitian_is_refused_in_the_name_called(vt, base, suffix):
    name = base + TAG + suffix
    H = raising_chain(vt, suffix)
    with pytest.raises(ValueError) as refused:
        SOLVERS[base](getattr(vt, name), H, suffix)
    assert str(refused.value).startswith(name + ": H is not Hermitian on its basis: ")


@pytest.mark.parametrize("suffix", SUFFIXES)
def test_the_kept_verdict_is_told_in_the_name_of_each_later_call(vt, suffix):
    # one H for all: the first call decides and keeps the verdict, every later one is refused in its own name
    H = raising_chain(vt, suffix)
    for base in sorted(SOLVERS, reverse=True) + sorted(SOLVERS):
        name = base + TAG + suffix
        with pytest.raises(ValueError) as refused:
            SOLVERS[base](getattr(vt, name), H, suffix)
        assert str(refused.value).startswith(name + ": ")


def ring_sz0(vt, suffix, terms):
    """An operator of the given terms on the Sz = 0 sector of 6 spins."""
    return hamiltonian_class(vt, TAG, suffix)(vt.SpinHalfBasis(6, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                              opsum(vt, terms))


def heisenberg(L):
    return [(c, [(a, i), (b, (i + 1) % L)]) for i in range(L)
            for c, a, b in ((0.5, "Sp", "Sm"), (0.5, "Sm", "Sp"), (1.0, "Sz", "Sz"))]


# argument refusals that carry a name: base name → (call(vt, f, H, suffix), the text after "<name>: ")
ARGUMENTS = {
    "negative eta": ("correction_vector_spectral_",
                     lambda vt, f, H, s: f(H, ones(H, s), -1.0, 0.5, -0.2, 20), "eta must be zero or positive"),
    "NaN tol": ("correction_vector_spectral_",
                lambda vt, f, H, s: f(H, ones(H, s), -1.0, 0.5, 0.2, 20, float("nan")),
                "tol must be a number, not NaN"),
    "A and B both leave the sector": ("ftlm_dynamics_",
                                      lambda vt, f, H, s: f(H, 1.0, ring_sz0(vt, s, [(1.0, [("Sp", 0)])]),
                                                            ring_sz0(vt, s, [(1.0, [("Sm", 1)])]), [0.0, 0.5], 2, 5),
                                      "A and B both leave the symmetry sector of the basis"),
}


@pytest.mark.parametrize("suffix", SUFFIXES)
@pytest.mark.parametrize("case", sorted(ARGUMENTS))
def test_an_argument_refusal_names_the_call(vt, case, suffix):
    base, call, text = ARGUMENTS[case]
    name = base + TAG + suffix
    H = ring_sz0(vt, suffix, heisenberg(6))
    with pytest.raises(ValueError) as refused:
        call(vt, getattr(vt, name), H, suffix)
    assert str(refused.value).startswith(f"{name}: {text}")
