"""Dense matrices of lattice operators, built independently with NumPy and SciPy
(sparse Kronecker products, restricted to the basis, then made dense).

A basis word's bit k is site k (spin 1/2, spinless fermions) or mode k
(electrons: bit 2k up, 2k+1 down). A Kronecker product puts its first factor on the most
significant bit, so the factor of bit k sits at position n_bits - 1 - k and
matrix index == word.

A term coeff * [f1, f2, ...] stands for coeff * ... f2 f1 (f1 acts first).
Fermionic modes get Jordan-Wigner strings: c_m = (prod_{j<m} Z_j) a_m with
Z = diag(1, -1) on the occupation of mode j.
"""
from functools import reduce

import numpy as np
from scipy import sparse

I2 = np.eye(2)
LOWER = np.array([[0.0, 1.0], [0.0, 0.0]])  # |0><1|: empties a bit
RAISE = LOWER.T                              # |1><0|: fills a bit
NUMBER = np.diag([0.0, 1.0])
PARITY = np.diag([1.0, -1.0])

SPIN_HALF = {
    "Sz": np.diag([-0.5, 0.5]),
    "Sp": RAISE,
    "Sm": LOWER,
    "Sx": 0.5 * (RAISE + LOWER),
    "Sy": -0.5j * (RAISE - LOWER),
}


def on_bit(local, bit, n_bits, string=False):
    """`local` on bit `bit`; with `string`, Z on every lower bit."""
    factors = []
    for k in reversed(range(n_bits)):
        if k == bit:
            factors.append(local)
        elif string and k < bit:
            factors.append(PARITY)
        else:
            factors.append(I2)
    return reduce(lambda a, b: sparse.kron(a, b, format="csr"), factors)


def spin_half_op(name, site, n_sites):
    return on_bit(SPIN_HALF[name], site, n_sites)


def fermion_op(name, site, n_sites):
    return {
        "N": lambda: on_bit(NUMBER, site, n_sites),
        "C": lambda: on_bit(LOWER, site, n_sites, string=True),
        "Cdag": lambda: on_bit(RAISE, site, n_sites, string=True),
    }[name]()


def hubbard_op(name, site, n_sites):
    n_bits = 2 * n_sites
    up, dn = 2 * site, 2 * site + 1
    return {
        "Nup": lambda: on_bit(NUMBER, up, n_bits),
        "Ndn": lambda: on_bit(NUMBER, dn, n_bits),
        "Nupdn": lambda: on_bit(NUMBER, up, n_bits) @ on_bit(NUMBER, dn, n_bits),
        "CUp": lambda: on_bit(LOWER, up, n_bits, string=True),
        "CDn": lambda: on_bit(LOWER, dn, n_bits, string=True),
        "CdagUp": lambda: on_bit(RAISE, up, n_bits, string=True),
        "CdagDn": lambda: on_bit(RAISE, dn, n_bits, string=True),
    }[name]()


def dense_hamiltonian(terms, local_op, n_sites, words):
    """Sum of coeff * (... f2 f1) over `terms` [(coeff, [(op, site), ...])],
    restricted to the rows and columns of the basis `words`."""
    return sparse_hamiltonian(terms, local_op, n_sites, words).toarray()


def sparse_hamiltonian(terms, local_op, n_sites, words):
    """dense_hamiltonian as a sparse (CSR) matrix, for bases too large to hold densely."""
    full = None
    for coeff, factors in terms:
        product = reduce(lambda acc, f: local_op(f[0], f[1], n_sites) @ acc, factors,
                         sparse.identity(local_op(factors[0][0], factors[0][1], n_sites).shape[0], format="csr"))
        full = coeff * product if full is None else full + coeff * product
    idx = np.asarray(words, dtype=np.int64)
    return full.tocsr()[idx][:, idx]


_dense_once = {}


def cached_dense_hamiltonian(terms, local_op, n_sites, words):
    """dense_hamiltonian, built once per model (terms, local operators, sites,
    basis words) for the whole test session and shared read-only."""
    key = (repr(terms), local_op, n_sites, tuple(words))
    if key not in _dense_once:
        dense = dense_hamiltonian(terms, local_op, n_sites, words)
        dense.setflags(write=False)
        _dense_once[key] = dense
    return _dense_once[key]


def heisenberg_terms(L, J=1.0, Jz=1.0, pbc=False):
    bonds = range(L if pbc else L - 1)
    terms = []
    for b in bonds:
        c = (b + 1) % L
        terms += [(0.5 * J, [("Sp", b), ("Sm", c)]), (0.5 * J, [("Sm", b), ("Sp", c)]),
                  (Jz, [("Sz", b), ("Sz", c)])]
    return terms


def words_of(basis):
    return [basis.state(i) for i in range(basis.size())]


def move_scale(dense):
    """H's move scale σ_m, the README's tolerance scale: the larger of the largest off-diagonal element and the
    largest change |D_i − D_j| of the diagonal between two states a nonzero element joins (each as max(|Re|, |Im|));
    the largest diagonal element when nothing is off the diagonal."""
    parts = lambda z: np.maximum(np.abs(np.real(z)), np.abs(np.imag(z)))
    diagonal = np.diag(dense)
    off = dense - np.diag(diagonal)
    rows, cols = np.nonzero(off)
    if len(rows) == 0:
        return parts(diagonal).max() if len(diagonal) else 0.0
    return max(parts(off).max(), parts(diagonal[rows] - diagonal[cols]).max())
