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


# What a call claims against what it holds, and refusals that offer only roads that exist. Each case runs in a
# child interpreter; `room(mib)` limits its address space to what it has mapped plus mib MiB.
ROOM = textwrap.dedent("""
    import resource, warnings
    import numpy as np
    import _vantrel_cpp as vt
    warnings.simplefilter("ignore", RuntimeWarning)
    def room(mib):
        with open("/proc/self/status") as f:
            size = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) << 10
        resource.setrlimit(resource.RLIMIT_AS, (size + (mib << 20), resource.RLIM_INFINITY))
    def peak(reset=False):
        # the resident high-water mark (VmHWM), set back to the current size first when asked
        if reset:
            with open("/proc/self/clear_refs", "w") as f:
                f.write("5")
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) << 10
    def sz_sector(value):
        s = vt.Sector()
        s.sz = [value]
        return s
""")


def run_child(body):
    result = subprocess.run([sys.executable, "-c", ROOM + textwrap.dedent(body)], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip().split("\n")


def claimed_bytes(message):
    return int(message.split(" bytes (")[0].rsplit(" ", 1)[1])


def test_both_lanczos_functions_hold_what_they_claim_and_offer_two_pass_only_for_a_stored_basis():
    """Transverse-field Ising ring L = 22 on the full space (2^22 states: 64 MiB per FP64 vector, 32 MiB per FP32
    one, so every vector is mapped and unmapped on its own). In one child per precision: the claims of the
    Hermiticity check and of the run (three recurrence vectors, the Ritz vector and its returned copy), read from
    their refusals; the peak growth of the first call, which holds the larger of the two; and the refusal of a
    stored basis, the only one that offers lanczos_two_pass_."""
    D = 1 << 22
    growth = {}
    for fp, amplitude in (("FP64", 16), ("FP32", 8)):
        vector_mib = D * amplitude >> 20
        lines = run_child(f"""
            H = vt.MatrixFreeHamiltonianCPU_{fp}(vt.SpinHalfBasis(22), vt.SpinHalfSite(),
                                                 vt.models.TransverseFieldIsing1D(22, 1.0, 0.5, True))
            def refusal(call, *args):
                try:
                    call(H, *args)
                except MemoryError as e:
                    return str(e)
                return "held"
            two_pass, ground_state = vt.lanczos_two_pass_CPU_{fp}, vt.lanczos_ground_state_CPU_{fp}
            room(1)
            print(refusal(two_pass, 2))                     # the Hermiticity check's claim
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            before = peak(reset=True)
            two_pass(H, 2)
            print(peak() - before)                          # the larger of the check and the run
            room(3 * {vector_mib})
            print(refusal(two_pass, 2))                     # the run's claim
            print(refusal(ground_state, 2))
            room(13 * {vector_mib} // 2)
            print(refusal(ground_state, 10**6, 0.0))        # the stored basis, at one of its first vectors
        """)
        check, held, run_two_pass, run_ground_state, basis = lines
        assert check.startswith(f"lanczos_two_pass_CPU_{fp}: not enough memory for the Hermiticity check of H")
        assert run_two_pass.startswith(f"lanczos_two_pass_CPU_{fp}: not enough memory for the recurrence and its "
                                       "Ritz vectors: ")
        assert run_ground_state.startswith(f"lanczos_ground_state_CPU_{fp}: not enough memory for the recurrence "
                                           "and its Ritz vectors: ")
        assert claimed_bytes(run_two_pass) == claimed_bytes(run_ground_state) == 5 * D * amplitude
        for refused in (check, run_two_pass, run_ground_state):
            assert "lanczos_two_pass_CPU" not in refused.split(" in all: ")[1]
        assert basis.startswith(f"lanczos_ground_state_CPU_{fp}: not enough memory for the stored Lanczos basis at "
                                "step ")
        assert basis.endswith(f"lanczos_two_pass_CPU_{fp} finds the same ground state holding 6 vectors "
                              "(it applies H twice as often)")
        claim = max(claimed_bytes(check), claimed_bytes(run_two_pass))
        assert 0.9 * claim <= int(held) <= claim + D * amplitude
        growth[fp] = int(held)
    assert growth["FP32"] <= 0.6 * growth["FP64"]  # single precision keeps its memory saving


def test_davidson_claims_no_more_than_the_space_holds_and_apply_names_its_refusal():
    lines = run_child("""
        basis = vt.SpinHalfBasis(8, sz_sector(0))  # 70 states
        H = vt.MatrixFreeHamiltonianCPU_FP64(basis, vt.SpinHalfSite(), vt.models.Heisenberg1D(8, 1.0, 1.0, True))
        r = vt.davidson_lowest_CPU_FP64(H, 2, 10**6)
        print(r.eigenvalues[0], r.eigenvalues[1])
        big = vt.MatrixFreeHamiltonianCPU_FP64(vt.SpinHalfBasis(22), vt.SpinHalfSite(),
                                               vt.models.TransverseFieldIsing1D(22, 1.0, 0.5, True))
        x = np.ones(big.dimension(), complex)
        room(16)
        try:
            big.apply(x)
        except MemoryError as e:
            print(e)
    """)
    import numpy as np
    import _vantrel_cpp as vt
    import dense_reference as ref
    zero_sz = vt.Sector()
    zero_sz.sz = [0]
    words = ref.words_of(vt.SpinHalfBasis(8, zero_sz))
    exact = np.linalg.eigvalsh(ref.dense_hamiltonian(ref.heisenberg_terms(8, pbc=True), ref.spin_half_op, 8, words))
    values = [float(v) for v in lines[0].split()]
    assert np.allclose(values, exact[:2], atol=1e-10)
    assert lines[1] == ("MatrixFreeHamiltonianCPU_FP64.apply: not enough memory for the product H·x: "
                        "67108864 bytes (0.0625 GiB) in all: the result array (4194304 × 16 bytes)")
