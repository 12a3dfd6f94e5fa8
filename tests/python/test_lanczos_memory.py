"""The stored Lanczos basis under an address-space limit, the way a user meets
it: a child interpreter limited to 3 GiB, a transverse-field Ising ring of
20 sites on the full space (2^20 states, 16 MiB per vector)."""
import subprocess
import sys
import textwrap

LIMITED_CHILD = textwrap.dedent("""
    import resource, warnings
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
    import _vantrel_cpp as vt
    H = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(20), vt.SpinHalfSite(),
                                         vt.models.TransverseFieldIsing1D(20, 1.0, 0.5, True))
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # converges: no warning
        E0, psi = vt.lanczos_ground_state_CPU_FP64(H, 10**6)
    print(repr(E0))
    try:
        vt.lanczos_ground_state_CPU_FP64(H, 10**6, 0.0)  # never converges: the basis grows to the limit
    except MemoryError as e:
        print(e)
""")


def tfim_ring_ground_energy(L, J, h):
    """H = −J Σ Sz_j Sz_{j+1} − h Σ Sx_j (S = σ/2, periodic) by the Jordan–Wigner solution: in σ units
    −(J/4)·Σ σzσz − (h/2)·Σ σx, whose ground state (even fermion parity, antiperiodic momenta) has energy
    −Σ_k ε_k/2 with ε_k = 2·√((J/4)² + (h/2)² − 2·(J/4)(h/2)·cos k), k = π(2n + 1)/L."""
    import numpy as np
    a, b = J / 4, h / 2
    k = np.pi * (2 * np.arange(L) + 1) / L
    return -np.sum(np.sqrt(a * a + b * b - 2 * a * b * np.cos(k)))


def test_a_basis_the_machine_cannot_hold_is_refused_at_its_step_and_a_large_cap_costs_nothing():
    result = subprocess.run([sys.executable, "-c", LIMITED_CHILD], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    energy, message = result.stdout.strip().split("\n")
    assert abs(float(energy) - tfim_ring_ground_energy(20, 1.0, 0.5)) < 1e-9
    assert message.startswith("lanczos_ground_state_CPU_FP64: not enough memory for the stored Lanczos basis at step ")
    assert "basis vectors (" in message and " × 1048576 × 16 bytes)" in message
    assert " GiB) in all: " in message
    assert message.endswith("lanczos_two_pass_CPU_FP64 finds the same ground state holding 6 vectors "
                            "(it applies H twice as often)")
    vectors = int(message.split("basis vectors (")[1].split(" ")[0])
    assert 50 < vectors < 192  # refused near the limit: 3 GiB holds at most 192 such vectors
