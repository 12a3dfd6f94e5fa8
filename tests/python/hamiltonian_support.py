"""Building the Hamiltonian classes in tests: the variants (back-end ×
precision), sectors, operator sums from term lists [(coeff, [(op, site), ...])],
random input vectors and a table of small models with the building blocks of their dense
references."""
import numpy as np

import dense_reference as ref

VARIANTS = [("Serial", "_FP32"), ("CPU", "_FP32"), ("Serial", "_FP64"), ("CPU", "_FP64")]
DTYPE = {"_FP32": np.complex64, "_FP64": np.complex128}


def hamiltonian_class(vt, tag, suffix):
    return getattr(vt, "MatrixFreeHamiltonian" + tag + suffix)


def sector(vt, **lists):
    s = vt.Sector()
    for name, values in lists.items():
        setattr(s, name, values)
    return s


def heisenberg_ring(vt, L, J=1.0, tag="CPU", suffix="_FP64"):
    """The Heisenberg ring of L sites, J = Jz, periodic, on the Sz = 0 sector."""
    basis = vt.SpinHalfBasis(L, sector(vt, sz=[0.0]))
    return hamiltonian_class(vt, tag, suffix)(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(L, J, J, True))


def opsum(vt, terms):
    s = vt.OpSum()
    for coeff, factors in terms:
        s += (coeff, *[x for f in factors for x in f])
    return s


# Each model: vt → (basis, site, terms, local operator of the dense reference, sites).
def _heisenberg_ring_sz0(vt):
    return vt.SpinHalfBasis(8, sector(vt, sz=[0.0])), vt.SpinHalfSite(), ref.heisenberg_terms(8, 1.0, 0.7, True), \
        ref.spin_half_op, 8


def _spin_products(vt):
    terms = [(0.3 - 0.2j, [("Sp", 0), ("Sz", 0)]), (1.1, [("Sy", 1), ("Sx", 2)]), (-0.4j, [("Sm", 3)]),
             (0.9, [("Sz", 2), ("Sp", 1), ("Sm", 2)]), (0.5, [("Sx", 0)])]
    return vt.SpinHalfBasis(4), vt.SpinHalfSite(), terms, ref.spin_half_op, 4


def _fermion_chain_n3(vt):
    terms = [(-1.0, [("C", j + 1), ("Cdag", j)]) for j in range(5)] + \
            [(-1.0, [("C", j), ("Cdag", j + 1)]) for j in range(5)] + \
            [(-0.8, [("C", 0), ("Cdag", 5)]), (-0.8, [("C", 5), ("Cdag", 0)])] + \
            [(0.6, [("N", j), ("N", j + 1)]) for j in range(5)] + [(0.25j, [("Cdag", 1), ("C", 4)])]
    return vt.FermionBasis(6, sector(vt, n=[3])), vt.FermionSite(), terms, ref.fermion_op, 6


def _hubbard_2up_1dn(vt):
    hop = []
    for a, b in ((0, 1), (1, 2), (2, 0)):
        for s in ("Up", "Dn"):
            hop += [(-1.0, [("C" + s, b), ("Cdag" + s, a)]), (-1.0, [("C" + s, a), ("Cdag" + s, b)])]
    terms = hop + [(4.0, [("Nupdn", j)]) for j in range(3)] + [(0.3, [("Nup", 1)]), (-0.2, [("Ndn", 2)])]
    return vt.HubbardBasis(3, sector(vt, nup=[2], ndn=[1])), vt.HubbardSite(), terms, ref.hubbard_op, 3


def _sz0_with_sector_leaving_terms(vt):
    # the single raising operators and the Sx lead out of the sector (columns not in the basis, beyond the
    # largest word, or in a run of words lacking them): those terms drop out of the restricted matrix
    terms = ref.heisenberg_terms(8, 1.0, 0.7, True) + \
        [(0.4, [("Sp", 2)]), (0.3, [("Sx", 5)]), (0.2 - 0.1j, [("Sp", 0), ("Sp", 7)])]
    return vt.SpinHalfBasis(8, sector(vt, sz=[0.0])), vt.SpinHalfSite(), terms, ref.spin_half_op, 8


def _sz0_exchange_distinct_coefficients(vt):
    # the two exchange terms of a bond never act on the same state, so the kernel may test them together;
    # each must still bring its own coefficient (distinct here), also when a term repeats or stands alone
    terms = []
    for b in range(8):
        c = (b + 1) % 8
        terms += [(0.3 + 0.1j * b, [("Sp", b), ("Sm", c)]), (-0.7 + 0.05 * b - 0.2j, [("Sm", b), ("Sp", c)])]
    terms += [(0.45, [("Sp", 3), ("Sm", 6)]), (0.45, [("Sp", 3), ("Sm", 6)]), (1.5j, [("Sm", 6), ("Sp", 3)]),
              (0.8, [("Sz", 1), ("Sz", 4)]), (-0.25, [("Sm", 0), ("Sp", 5)])]
    return vt.SpinHalfBasis(8, sector(vt, sz=[0.0])), vt.SpinHalfSite(), terms, ref.spin_half_op, 8


# name → builder; iterating gives the names, in this order
MODELS = {
    "heisenberg-ring-sz0": _heisenberg_ring_sz0,
    "spin-products": _spin_products,
    "fermion-chain-n3": _fermion_chain_n3,
    "hubbard-2up-1dn": _hubbard_2up_1dn,
    "sz0-with-sector-leaving-terms": _sz0_with_sector_leaving_terms,
    "sz0-exchange-distinct-coefficients": _sz0_exchange_distinct_coefficients,
}


def model(vt, name):
    """(basis, site, terms, local operator of the dense reference, sites) of the model `name`."""
    return MODELS[name](vt)


def random_vector(n, suffix, seed=7):
    rng = np.random.default_rng(seed)
    return (rng.normal(size=n) + 1j * rng.normal(size=n)).astype(DTYPE[suffix])
