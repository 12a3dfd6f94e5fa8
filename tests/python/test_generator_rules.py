"""Which operators may serve as the H of a solver or of dynamics: H must be
Hermitian on its basis and its terms must keep the quantum numbers that the
basis's sector fixes. Operators that are only measured (FTLM and time-evolution
observables) or that only act between evolutions (A and B of ftlm_dynamics) are
held to less. Numbers are checked against dense matrices built with NumPy."""
import functools
import math
import re

import numpy as np
import pytest

import dense_reference as ref
from hamiltonian_support import DTYPE, VARIANTS, hamiltonian_class, opsum, sector

ROUNDING = {"_FP32": 2e-5, "_FP64": 1e-10}


def ring_bonds(L):
    return [(b, (b + 1) % L) for b in range(L)]


def fermion_hops(L, t, creation_first=False):
    """Ring hopping -t (c†_i c_j + c†_j c_i); creation-first lists [Cdag j, C i] stand for c_i c†_j = -c†_j c_i."""
    terms = []
    for i, j in ring_bonds(L):
        if creation_first:
            terms += [(t, [("Cdag", j), ("C", i)]), (t, [("Cdag", i), ("C", j)])]
        else:
            terms += [(-t, [("C", j), ("Cdag", i)]), (-t, [("C", i), ("Cdag", j)])]
    return terms


def electron_hops(L, spins=("Up", "Dn")):
    return [(-1.0, [("C" + s, b), ("Cdag" + s, a)]) for a, b in ring_bonds(L) for s in spins] + \
           [(-1.0, [("C" + s, a), ("Cdag" + s, b)]) for a, b in ring_bonds(L) for s in spins]


def xy_heisenberg(L, Jz=0.7):
    """The ring written in Sx, Sy: each product alone changes Sz by ±2, the sum keeps it."""
    return [(1.0, [("Sx", a), ("Sx", b)]) for a, b in ring_bonds(L)] + \
           [(1.0, [("Sy", a), ("Sy", b)]) for a, b in ring_bonds(L)] + \
           [(Jz, [("Sz", a), ("Sz", b)]) for a, b in ring_bonds(L)]


def tfim_terms(L, J, h):
    """The ring −J Σ Sz_a Sz_b − h Σ Sx_j, in the order of models.TransverseFieldIsing1D."""
    return [(-J, [("Sz", a), ("Sz", b)]) for a, b in ring_bonds(L)] + [(-h, [("Sx", j)]) for j in range(L)]


@functools.lru_cache(maxsize=None)
def models(vt):
    """name → (basis, site, terms, dense local operator)."""
    spin = vt.SpinHalfSite()
    sz0 = lambda: vt.SpinHalfBasis(8, sector(vt, sz=[0.0]))
    heis = ref.heisenberg_terms(8, 1.0, 0.7, True)
    phase = np.exp(0.9j)
    return {
        # refused as generators
        "xxz without h.c.": (sz0(), spin, [t for a, b in ring_bonds(8) for t in
                                           [(0.5, [("Sp", a), ("Sm", b)]), (1.0, [("Sz", a), ("Sz", b)])]],
                             ref.spin_half_op),
        "imaginary field": (vt.SpinHalfBasis(4), spin, [(1j, [("Sz", 0)])], ref.spin_half_op),
        "hopping with an unconjugated phase": (vt.FermionBasis(6, sector(vt, n=[3])), vt.FermionSite(),
                                               [(-phase, [("C", j), ("Cdag", i)]) for i, j in ring_bonds(6)] +
                                               [(-phase, [("C", i), ("Cdag", j)]) for i, j in ring_bonds(6)],
                                               ref.fermion_op),
        "transverse-field Ising on Sz = 0": (sz0(), spin, tfim_terms(8, 1.0, 0.5), ref.spin_half_op),
        "pairing on a fixed particle number": (vt.FermionBasis(6, sector(vt, n=[3])), vt.FermionSite(),
                                               fermion_hops(6, 1.0) + [(0.3, [("C", 1), ("C", 0)]),
                                                                       (0.3, [("Cdag", 0), ("Cdag", 1)])],
                                               ref.fermion_op),
        "spin flip on fixed nup, ndn": (vt.HubbardBasis(3, sector(vt, nup=[2], ndn=[1])), vt.HubbardSite(),
                                        electron_hops(3) + [(0.4, [("CDn", 1), ("CdagUp", 1)]),
                                                            (0.4, [("CUp", 1), ("CdagDn", 1)])],
                                        ref.hubbard_op),
        # accepted, in the order a user may write them
        "heisenberg ring on Sz = 0": (sz0(), spin, heis, ref.spin_half_op),
        "hopping creation first": (vt.FermionBasis(6, sector(vt, n=[3])), vt.FermionSite(),
                                   fermion_hops(6, 1.0, creation_first=True) +
                                   [(0.6, [("N", j), ("N", (j + 1) % 6)]) for j in range(6)], ref.fermion_op),
        "complex hopping beside its conjugate": (vt.FermionBasis(6, sector(vt, n=[3])), vt.FermionSite(),
                                                 [(-phase, [("C", j), ("Cdag", i)]) for i, j in ring_bonds(6)] +
                                                 [(-np.conj(phase), [("C", i), ("Cdag", j)]) for i, j in ring_bonds(6)],
                                                 ref.fermion_op),
        "complex exchange beside its conjugate": (sz0(), spin, [t for a, b in ring_bonds(8) for t in
                                                                [(0.5 * phase, [("Sp", a), ("Sm", b)]),
                                                                 (0.7, [("Sz", a), ("Sz", b)]),
                                                                 (0.5 * np.conj(phase), [("Sm", a), ("Sp", b)])]],
                                                  ref.spin_half_op),
        "repeated terms": (sz0(), spin, heis + [(0.2, [("Sp", 0), ("Sm", 3)]), (0.2, [("Sp", 0), ("Sm", 3)]),
                                                (0.4, [("Sm", 0), ("Sp", 3)])], ref.spin_half_op),
        "terms that cancel": (sz0(), spin, heis + [(0.7, [("Sp", 2), ("Sm", 5)]), (1j, [("Sz", 4)]),
                                                   (-0.7, [("Sp", 2), ("Sm", 5)]), (-1j, [("Sz", 4)])],
                              ref.spin_half_op),
        "Sx Sx + Sy Sy on Sz = 0": (sz0(), spin, xy_heisenberg(8), ref.spin_half_op),
        # S+S+ and S−S− each cancel one element of Sx Sx exactly, and must stay while Sx Sx stays
        "Sx Sx less its S+S+ and S-S- parts on Sz = 0": (sz0(), spin, [t for a, b in ring_bonds(8) for t in
                                                                     [(1.0, [("Sx", a), ("Sx", b)]),
                                                                      (-0.25, [("Sp", a), ("Sp", b)]),
                                                                      (-0.25, [("Sm", a), ("Sm", b)]),
                                                                      (0.7, [("Sz", a), ("Sz", b)])]],
                                                         ref.spin_half_op),
        "Sy fields on the full basis": (vt.SpinHalfBasis(5), spin, ref.heisenberg_terms(5, 1.0, 0.4, True) +
                                        [(0.3, [("Sy", k)]) for k in range(5)] + [(0.2, [("Sx", 1), ("Sy", 3)])],
                                        ref.spin_half_op),
        "hubbard on fixed nup, ndn": (vt.HubbardBasis(3, sector(vt, nup=[2], ndn=[1])), vt.HubbardSite(),
                                      electron_hops(3) + [(4.0, [("Nupdn", j)]) for j in range(3)],
                                      ref.hubbard_op),
        "t-J projected hopping": (vt.TJBasis(4, sector(vt, nup=[2], ndn=[1])), vt.TJSite(),
                                  electron_hops(4) + [(0.5, [("CUp", b), ("CdagDn", b), ("CDn", a), ("CdagUp", a)])
                                                      for a, b in ring_bonds(4)] +
                                  [(0.5, [("CUp", a), ("CdagDn", a), ("CDn", b), ("CdagUp", b)])
                                   for a, b in ring_bonds(4)], ref.hubbard_op),
        # c†↑c†↓ and c↓c↑ on one site are zero on a t-J basis: they change nup and ndn, but of no basis state
        "t-J hopping beside pair terms that vanish on it": (vt.TJBasis(3, sector(vt, nup=[1], ndn=[1])), vt.TJSite(),
                                                             electron_hops(3) +
                                                             [(0.3, [("CdagUp", 0), ("CdagDn", 0)]),
                                                              (0.3, [("CDn", 0), ("CUp", 0)])], ref.hubbard_op),
    }


# name → the parts of the message
REFUSED = {
    "xxz without h.c.": ["not Hermitian", 'term 0 (0.5, "Sp", 0, "Sm", 1) has no Hermitian conjugate'],
    "imaginary field": ["not Hermitian", 'term 0 (1j, "Sz", 0) has non-real diagonal elements'],
    "hopping with an unconjugated phase": ["not Hermitian", "B ||Hy||"],
    "transverse-field Ising on Sz = 0": ["leaves the symmetry sector", 'term 8 (-0.5, "Sx", 0) changes Sz from 0 to',
                                         "SpinHalfBasis(N=8, sz=[0])"],
    "pairing on a fixed particle number": ["leaves the symmetry sector", 'term 12 (0.3, "C", 1, "C", 0) changes n '
                                           "from 3 to 1", "FermionBasis(N=6, n=[3])"],
    "spin flip on fixed nup, ndn": ["leaves the symmetry sector", 'term 12 (0.4, "CDn", 1, "CdagUp", 1) changes nup '
                                    "from 2 to 3", "HubbardBasis(N=3, nup=[2], ndn=[1])"],
}
ACCEPTED = ["heisenberg ring on Sz = 0", "hopping creation first", "complex hopping beside its conjugate",
            "complex exchange beside its conjugate", "repeated terms", "terms that cancel", "Sx Sx + Sy Sy on Sz = 0",
            "Sx Sx less its S+S+ and S-S- parts on Sz = 0",
            "Sy fields on the full basis", "hubbard on fixed nup, ndn", "t-J projected hopping",
            "t-J hopping beside pair terms that vanish on it"]


def build(vt, tag, suffix, name, scale=1.0):
    basis, site, terms, _ = models(vt)[name]
    return hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, [(scale * c, f) for c, f in terms]))


@functools.lru_cache(maxsize=None)
def dense_of(vt, name):
    basis, _, terms, local_op = models(vt)[name]
    n_sites = basis.nsites()
    return ref.dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis))


def start(H, suffix):
    rng = np.random.default_rng(3)
    v = rng.normal(size=H.dimension()) + 1j * rng.normal(size=H.dimension())
    return (v / np.linalg.norm(v)).astype(DTYPE[suffix])


# every function that uses H as the generator: name → call(vt, tag, suffix, H)
GENERATOR_CALLS = {
    "lanczos": lambda vt, t, s, H: getattr(vt, "lanczos_ground_state_" + t + s)(H),
    "lanczos_two_pass": lambda vt, t, s, H: getattr(vt, "lanczos_two_pass_" + t + s)(H),
    "davidson_lowest": lambda vt, t, s, H: getattr(vt, "davidson_lowest_" + t + s)(H),
    "ftlm": lambda vt, t, s, H: getattr(vt, "ftlm_" + t + s)(H, 1.0, n_random=2, n_steps=5),
    "ftlm_sweep": lambda vt, t, s, H: getattr(vt, "ftlm_sweep_" + t + s)(H, [1.0], n_random=2, n_steps=5),
    "ftlm_sample": lambda vt, t, s, H: getattr(vt, "ftlm_sample_" + t + s)(H, n_random=2, n_steps=5),
    "ftlm_sweep_streamed": lambda vt, t, s, H: getattr(vt, "ftlm_sweep_streamed_" + t + s)(H, [1.0], n_random=2,
                                                                                          n_steps=5),
    "continued_fraction_coeffs": lambda vt, t, s, H: getattr(vt, "continued_fraction_coeffs_" + t + s)(
        H, start(H, s), 10),
    "correction_vector_spectral": lambda vt, t, s, H: getattr(vt, "correction_vector_spectral_" + t + s)(
        H, start(H, s), -1.0, 0.5, 0.2, 20),
    "time_evolve": lambda vt, t, s, H: getattr(vt, "time_evolve_" + t + s)(H, start(H, s), [0.0, 0.5]),
    "ftlm_dynamics": lambda vt, t, s, H: getattr(vt, "ftlm_dynamics_" + t + s)(H, 1.0, H, H, [0.0], 2, 5),
}
# what a call's message is led by: the function as the user called it
NAMED_CALLS = {"lanczos": "lanczos_ground_state_", "lanczos_two_pass": "lanczos_two_pass_",
               "davidson_lowest": "davidson_lowest_"}


def role(call, tag, suffix):
    return NAMED_CALLS.get(call, call + "_") + tag + suffix


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("name", sorted(REFUSED))
@pytest.mark.parametrize("call", sorted(GENERATOR_CALLS))
def test_every_generator_refuses_what_cannot_be_a_hamiltonian(vt, tag, suffix, name, call):
    H = build(vt, tag, suffix, name)
    with pytest.raises(ValueError) as refused:
        GENERATOR_CALLS[call](vt, tag, suffix, H)
    message = str(refused.value)
    assert message.startswith(role(call, tag, suffix) + ": ")
    for part in REFUSED[name]:
        assert part in message


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("name", ACCEPTED)
def test_hermitian_sums_in_every_order_give_the_dense_ground_state(vt, tag, suffix, name):
    dense = dense_of(vt, name)
    assert np.allclose(dense, dense.conj().T, atol=1e-14)  # the reference itself is Hermitian
    exact = np.linalg.eigvalsh(dense)[0]
    H = build(vt, tag, suffix, name)
    E0, _ = getattr(vt, "lanczos_ground_state_" + tag + suffix)(H, maxiter=300)
    assert E0 == pytest.approx(exact, rel=ROUNDING[suffix], abs=ROUNDING[suffix])
    davidson = getattr(vt, "davidson_lowest_" + tag + suffix)(H, tol=1e-6 if suffix == "_FP64" else 1e-4)
    assert davidson.eigenvalues[0] == pytest.approx(exact, rel=1e2 * ROUNDING[suffix], abs=1e2 * ROUNDING[suffix])


@pytest.mark.parametrize("suffix, scales", [("_FP32", [1e-30, 1e30]), ("_FP64", [1e-290, 1e290])])
def test_the_decision_does_not_depend_on_the_unit_of_energy(vt, suffix, scales):
    for scale in scales:
        for name in ("heisenberg ring on Sz = 0", "complex hopping beside its conjugate", "Sx Sx + Sy Sy on Sz = 0"):
            getattr(vt, "time_evolve_CPU" + suffix)(build(vt, "CPU", suffix, name, scale), start(build(
                vt, "CPU", suffix, name), suffix), [0.0])
        for name in ("xxz without h.c.", "imaginary field", "hopping with an unconjugated phase"):
            with pytest.raises(ValueError, match="not Hermitian"):
                getattr(vt, "time_evolve_CPU" + suffix)(build(vt, "CPU", suffix, name, scale), start(build(
                    vt, "CPU", suffix, name), suffix), [0.0])


def test_a_small_anti_hermitian_part_is_refused_at_the_precision_of_the_energies(vt):
    # H + i·δ·(Sz_0 − 1/2·1): the anti-Hermitian part shifts real energies at order δ²
    for suffix, delta in (("_FP32", 0.1), ("_FP64", 1e-5)):
        basis, site, terms, _ = models(vt)["heisenberg ring on Sz = 0"]
        H = hamiltonian_class(vt, "CPU", suffix)(basis, site, opsum(vt, terms + [(1j * delta, [("Sz", 0)])]))
        with pytest.raises(ValueError, match="not Hermitian"):
            getattr(vt, "lanczos_ground_state_CPU" + suffix)(H)


def ring_with_mismatch(L, kind, lam):
    """The Heisenberg ring with bond 0's h.c. coefficient 0.5·(1 + λ), or with an added iλ·Sz_0."""
    terms = ref.heisenberg_terms(L, 1.0, 1.0, True)
    if kind == "h.c. of bond 0 times 1 + λ":
        terms[1] = (0.5 * (1 + lam), terms[1][1])
    else:
        terms = terms + [(1j * lam, [("Sz", 0)])]
    return terms


@pytest.mark.parametrize("tag, suffix", VARIANTS)
@pytest.mark.parametrize("kind", ["h.c. of bond 0 times 1 + λ", "an added iλ Sz_0"])
@pytest.mark.parametrize("lam", [1e-2, 1e-4, 1e-6])
def test_both_precisions_refuse_an_anti_hermitian_part_of_a_millionth(vt, tag, suffix, kind, lam):
    L = 12
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    terms = ring_with_mismatch(L, kind, lam)
    # the reference: with its coefficients rounded to the precision, H − H† is of order λ
    rounded = [(complex(np.asarray(c, DTYPE[suffix])), f) for c, f in terms]
    dense = ref.dense_hamiltonian(rounded, ref.spin_half_op, L, ref.words_of(basis))
    assert np.abs(dense - dense.conj().T).max() > 0.2 * lam
    H = hamiltonian_class(vt, tag, suffix)(basis, vt.SpinHalfSite(), opsum(vt, terms))
    for function in ("lanczos_ground_state_", "lanczos_two_pass_"):  # the refusal names the function called
        with pytest.raises(ValueError, match="^" + function + tag + suffix + ": H is not Hermitian") as refused:
            getattr(vt, function + tag + suffix)(H)
    if kind == "an added iλ Sz_0":
        assert re.search(r'term 36 \([^)]*j, "Sz", 0\) has non-real diagonal elements', str(refused.value))


def large_hermitian_ring(L):
    """Sx Sx + Sy Sy + 0.7 Sz Sz on the bonds, complex next-nearest exchange beside its conjugate, a repeated
    bond and a pair that cancels."""
    phase = 0.1 * np.exp(0.37j)
    terms = xy_heisenberg(L)
    for a in range(L):
        b = (a + 2) % L
        terms += [(phase, [("Sp", a), ("Sm", b)]), (np.conj(phase), [("Sm", a), ("Sp", b)])]
    return terms + [(0.1, [("Sp", 0), ("Sm", 5)]), (0.1, [("Sp", 0), ("Sm", 5)]), (0.2, [("Sm", 0), ("Sp", 5)]),
                    (0.3, [("Sz", 2), ("Sz", 7)]), (-0.3, [("Sz", 2), ("Sz", 7)])]


@pytest.mark.parametrize("L", [16, 20])
def test_single_precision_accepts_large_hermitian_rings_and_refuses_them_a_millionth_off(vt, L):
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    psi = np.zeros(basis.size(), np.complex64)
    psi[0] = 1
    evolve = vt.time_evolve_CPU_FP32
    build = lambda terms: vt.MatrixFreeHamiltonianCPU_FP32(basis, vt.SpinHalfSite(), opsum(vt, terms))
    terms = large_hermitian_ring(L)
    assert evolve(build(terms), psi, [0.0]).survival_probabilities[0] == pytest.approx(1.0)
    terms[-3] = (0.2 * (1 + 1e-6), terms[-3][1])
    with pytest.raises(ValueError, match="not Hermitian"):
        evolve(build(terms), psi, [0.0])


def thermal_value(dense_h, dense_o, beta):
    energies, vectors = np.linalg.eigh(dense_h)
    weights = np.exp(-beta * (energies - energies[0]))
    diagonal = np.einsum("in,ij,jn->n", vectors.conj(), dense_o, vectors)
    return (weights * diagonal).sum() / weights.sum()


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_an_observable_that_leaves_the_sector_gives_its_projected_thermal_value(vt, tag, suffix):
    # <Sx0 Sx1> on Sz = 0: only the Sz-keeping half (S+S− + S−S+)/4 has elements inside the sector
    basis, site, terms, _ = models(vt)["heisenberg ring on Sz = 0"]
    H = build(vt, tag, suffix, "heisenberg ring on Sz = 0")
    sxsx = [(1.0, [("Sx", 0), ("Sx", 1)])]
    O = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, sxsx))
    beta = 1.0
    r = getattr(vt, "ftlm_sweep_" + tag + suffix)(H, [beta], [O], n_random=60, n_steps=70, seed=11)
    words = ref.words_of(basis)
    exact = thermal_value(dense_of(vt, "heisenberg ring on Sz = 0"),
                          ref.dense_hamiltonian(sxsx, ref.spin_half_op, 8, words), beta)
    value, error = r.observable_expectations[0][0], r.observable_errors[0][0]
    assert 0 < error < 0.02
    assert abs(value - exact) <= 4 * error + 1e2 * ROUNDING[suffix]
    # time evolution measures it as well
    evolved = getattr(vt, "time_evolve_" + tag + suffix)(H, start(H, suffix), [0.0], [O])
    psi = start(H, suffix).astype(np.complex128)
    assert evolved.observable_expectations[0][0] == pytest.approx(
        psi.conj() @ ref.dense_hamiltonian(sxsx, ref.spin_half_op, 8, words) @ psi, abs=1e2 * ROUNDING[suffix])


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_ftlm_dynamics_needs_a_or_b_to_keep_the_sector(vt, tag, suffix):
    basis, site, _, _ = models(vt)["heisenberg ring on Sz = 0"]
    H = build(vt, tag, suffix, "heisenberg ring on Sz = 0")
    op = lambda terms: hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    raise_0, lower_1, sz_0 = op([(1.0, [("Sp", 0)])]), op([(1.0, [("Sm", 1)])]), op([(1.0, [("Sz", 0)])])
    run = getattr(vt, "ftlm_dynamics_" + tag + suffix)
    with pytest.raises(ValueError) as refused:
        run(H, 1.0, raise_0, lower_1, [0.0, 0.5], 3, 10)
    message = str(refused.value)
    assert message.startswith(f"ftlm_dynamics_{tag}{suffix}: A and B both leave the symmetry sector")
    assert 'A: term 0 (1, "Sp", 0) changes Sz from 0 to 1' in message
    assert 'B: term 0 (1, "Sm", 1) changes Sz from 0 to -1' in message and "SpinHalfBasis(N=8, sz=[0])" in message
    # with one of them keeping Sz, the trace over the sector is exact: here every ⟨n|A(t) B|n⟩ vanishes
    for A, B in ((sz_0, lower_1), (raise_0, sz_0)):
        r = run(H, 1.0, A, B, [0.0, 0.5], 3, 10)
        assert np.abs(r.correlations).max() <= 1e2 * ROUNDING[suffix]


@pytest.mark.parametrize("tag, suffix", VARIANTS)
def test_the_ising_builder_needs_the_full_basis(vt, tag, suffix):
    ising = vt.models.TransverseFieldIsing1D(8, 1, 0.5, True)
    cls = hamiltonian_class(vt, tag, suffix)
    with pytest.raises(ValueError, match=r"leaves the symmetry sector.*changes Sz.*sz=\[0\]"):
        getattr(vt, "lanczos_ground_state_" + tag + suffix)(cls(vt.SpinHalfBasis(8, sector(vt, sz=[0.0])),
                                                              vt.SpinHalfSite(), ising))
    full = vt.SpinHalfBasis(8)
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(tfim_terms(8, 1.0, 0.5), ref.spin_half_op, 8,
                                                     ref.words_of(full)))[0]
    E0, _ = getattr(vt, "lanczos_ground_state_" + tag + suffix)(cls(full, vt.SpinHalfSite(), ising))
    assert E0 == pytest.approx(exact, rel=ROUNDING[suffix]) and exact == pytest.approx(-2.5629, abs=1e-4)


def test_the_verdict_is_kept_and_an_empty_basis_is_never_refused(vt):
    H = build(vt, "CPU", "_FP64", "xxz without h.c.")
    for _ in range(2):
        with pytest.raises(ValueError, match="not Hermitian"):
            vt.lanczos_ground_state_CPU_FP64(H)
    # N = 3 spins have no Sz = 0 state: nothing to leave and nothing to test
    empty = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(3, sector(vt, sz=[0.0])), vt.SpinHalfSite(),
                                             opsum(vt, [(1.0, [("Sx", 0)]), (1j, [("Sp", 1)])]))
    with pytest.warns(RuntimeWarning, match="has dimension 0"):
        assert vt.lanczos_ground_state_CPU_FP64(empty)[0] == 0.0
    # the operator itself stays usable: apply is not a generator role
    assert np.allclose(H.apply(np.ones(H.dimension(), dtype=np.complex128)),
                       dense_of(vt, "xxz without h.c.") @ np.ones(H.dimension()))
    assert math.isfinite(vt.ftlm_CPU_FP64(build(vt, "CPU", "_FP64", "heisenberg ring on Sz = 0"), 1.0,
                                          n_random=2, n_steps=5).internal_energy)


# A raising factor, n↑ projectors (S−S+ on site 1, amplitude 1, so that no
# product underflows) and Sz fillers: a term without conjugate of n factors.
def unconjugated_term(n):
    return [("Sp", 0)] + [("Sm", 1), ("Sp", 1)] * ((n - 2) // 2) + [("Sz", 3)] * (1 + n % 2)


# factors → how the message quotes term 18 (its first and last four factors beyond eight)
LONG_TERMS = [
    (8, 'term 18 (1, "Sp", 0, "Sm", 1, "Sp", 1, "Sm", 1, "Sp", 1, "Sm", 1, "Sp", 1, "Sz", 3)'),
    (9, 'term 18 (1, "Sp", 0, "Sm", 1, "Sp", 1, "Sm", 1, ..., "Sm", 1, "Sp", 1, "Sz", 3, "Sz", 3; 9 factors)'),
    (100002, 'term 18 (1, "Sp", 0, "Sm", 1, "Sp", 1, "Sm", 1, ..., "Sp", 1, "Sm", 1, "Sp", 1, "Sz", 3; '
             "100002 factors)"),
]


@pytest.mark.parametrize("n, quoted", LONG_TERMS)
def test_long_terms_are_quoted_by_their_ends_and_length(vt, n, quoted):
    terms = ref.heisenberg_terms(6, 1.0, 1.0, True) + [(1.0, unconjugated_term(n))]
    assert len(terms[-1][1]) == n
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(6), vt.SpinHalfSite(), opsum(vt, terms))
    with pytest.raises(ValueError) as refused:
        vt.lanczos_ground_state_CPU_FP64(H)
    message = str(refused.value)
    assert quoted + " has no Hermitian conjugate" in message
    assert len(message) < 700  # 900,439 characters when every factor was quoted


@pytest.mark.parametrize("function", ["lanczos_ground_state", "lanczos_two_pass", "davidson_lowest", "ftlm",
                                      "ftlm_sweep", "ftlm_sweep_streamed", "ftlm_sample",
                                      "continued_fraction_coeffs", "correction_vector_spectral", "time_evolve",
                                      "ftlm_dynamics"])
def test_help_texts_state_both_rules(vt, function):
    text = getattr(vt, function + "_CPU_FP64").__doc__
    assert "H is not Hermitian on its basis" in text and "quantum number that the basis's sector fixes" in text
    assert "ValueError" in text
