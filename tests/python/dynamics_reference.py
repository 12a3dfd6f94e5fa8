"""Dense references for the dynamics tests: the Heisenberg ring of the
Hamiltonian tests as a dense matrix, Lehmann sums and Krylov-free answers."""
import numpy as np

import dense_reference as ref
from hamiltonian_support import DTYPE, hamiltonian_class, model, opsum

RING = "heisenberg-ring-sz0"  # 8 sites, Sz = 0, Jz = 0.7: 70 states
# a power of two whose square overflows the precision: scaled start vectors with finite amplitudes but an
# unrepresentable sum of squares
HUGE_SCALE = {"_FP32": 2.0 ** 64, "_FP64": 2.0 ** 512}


def ring(vt, tag, suffix):
    """(H, dense matrix, basis, site) of the ring."""
    basis, site, terms, local_op, n_sites = model(vt, RING)
    H = hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms))
    return H, ref.cached_dense_hamiltonian(terms, local_op, n_sites, ref.words_of(basis)), basis, site


def operator(vt, tag, suffix, basis, site, terms):
    """A Hamiltonian object of `terms` [(coeff, [(op, site), ...])] on `basis`, and its dense matrix."""
    dense = ref.cached_dense_hamiltonian(terms, ref.spin_half_op, basis.nsites(), ref.words_of(basis))
    return hamiltonian_class(vt, tag, suffix)(basis, site, opsum(vt, terms)), dense


def sz_q_terms(q, n_sites=8):
    """Sz(q) = Σ_j e^{iqj} Sz_j."""
    return [(np.exp(1j * q * j), [("Sz", j)]) for j in range(n_sites)]


def ground_state(dense):
    energies, vectors = np.linalg.eigh(dense)
    return energies[0], vectors[:, 0]


def lehmann_spectrum(dense, phi, omegas, E0, eta):
    """A(ω) = Σ_n |⟨n|φ⟩|² (η/π) / ((ω + E0 − E_n)² + η²)."""
    energies, vectors = np.linalg.eigh(dense)
    weights = np.abs(vectors.conj().T @ phi) ** 2
    omegas = np.atleast_1d(omegas)[:, None]
    return (weights * eta / np.pi / ((omegas + E0 - energies) ** 2 + eta ** 2)).sum(axis=1)


def correction_vector(dense, chi, E0, omega, eta):
    """x = η·((H − E0 − ω)² + η²)⁻¹ χ, solved densely."""
    shifted = dense - (E0 + omega) * np.eye(len(dense))
    return np.linalg.solve(shifted @ shifted + eta ** 2 * np.eye(len(dense)), eta * chi)


def random_state(n, seed=3):
    rng = np.random.default_rng(seed)
    return rng.normal(size=n) + 1j * rng.normal(size=n)


def as_input(v, suffix):
    return np.ascontiguousarray(v, dtype=DTYPE[suffix])


def krylov_space(dense, phi, n):
    """The first n orthonormal Krylov vectors of φ as columns of V (each new vector orthogonalised twice against
    all earlier ones, so the basis is orthonormal to rounding), and the projected matrix T = Vᴴ H V."""
    V = [phi / np.linalg.norm(phi)]
    for _ in range(n - 1):
        w = dense @ V[-1]
        for _sweep in range(2):
            for v in V:
                w = w - v * np.vdot(v, w)
        V.append(w / np.linalg.norm(w))
    V = np.array(V).T
    return V, V.conj().T @ dense @ V


def conjugate_gradients(dense, chi, shift, eta, max_iter, tol, eps_squared):
    """((H − shift)² + η²)x = ηχ by conjugate gradients from x = 0, stopped as the correction vector stops:
    after the update that brings ‖r‖/‖ηχ‖ below tol (converged), at max_iter updates, or before an update
    whose ⟨p|Mp⟩ is at most ε²·⟨p|p⟩ in magnitude (energies of order one). Returns (x, updates, converged, relative residual per update)."""
    shifted = dense - shift * np.eye(len(dense))
    M = shifted @ shifted + eta ** 2 * np.eye(len(dense))
    b = eta * chi
    nb = np.linalg.norm(b)
    x, r = np.zeros_like(b), b.copy()
    p, rr = r.copy(), np.vdot(r, r).real
    updates, residuals = 0, []
    while updates < max_iter:
        Mp = M @ p
        pMp = np.vdot(p, Mp).real
        if not abs(pMp) > eps_squared * np.vdot(p, p).real:
            break
        a = rr / pMp
        x, r = x + a * p, r - a * Mp
        rr_next = max(np.vdot(r, r).real, 0.0)
        updates += 1
        residuals.append(np.sqrt(rr_next) / nb)
        if residuals[-1] < tol:
            return x, updates, True, residuals
        p = (rr_next / rr) * p + r
        rr = rr_next
    return x, updates, False, residuals


def thermal_correlation(dense, A, B, beta, times):
    """C(t) = Σ_mn e^{−βE_m} e^{i(E_m − E_n)t} A_mn B_nm / Z of a dense H."""
    energies, vectors = np.linalg.eigh(dense)
    a, b = vectors.conj().T @ A @ vectors, vectors.conj().T @ B @ vectors
    boltzmann = np.exp(-beta * (energies - energies[0]))
    phases = np.exp(1j * np.subtract.outer(energies, energies)[None] * np.asarray(times)[:, None, None])
    return (boltzmann[None, :, None] * phases * a[None] * b.T[None]).sum(axis=(1, 2)) / boltzmann.sum()
