"""What the solver functions report besides their results: a RuntimeWarning
when a run stops unconverged, and Ctrl-C stopping a running solve."""
import os
import re
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest


def heisenberg_ring(vt, cls, L=10):
    sector = vt.Sector()
    sector.sz = [0.0]
    return cls(vt.SpinHalfBasis(L, sector), vt.SpinHalfSite(), vt.models.Heisenberg1D(L, 1.0, 1.0, True))


LANCZOS = ["lanczos_ground_state_", "lanczos_two_pass_"]
VARIANTS = [("Serial", "_FP64", np.complex128), ("CPU", "_FP32", np.complex64)]


@pytest.mark.parametrize("tag,suffix,dtype", VARIANTS)
@pytest.mark.parametrize("base", LANCZOS)
def test_lanczos_cut_short_warns_and_returns_its_last_estimate(vt, base, tag, suffix, dtype):
    H = heisenberg_ring(vt, getattr(vt, "MatrixFreeHamiltonian" + tag + suffix))
    name = base + tag + suffix
    with pytest.warns(RuntimeWarning, match=rf"^{name} did not converge within 3 steps \(tol=1e-12\)") as caught:
        energy, psi = getattr(vt, name)(H, maxiter=3)
    assert type(energy) is float and psi.dtype == dtype and psi.shape == (H.dimension(),)
    assert energy > -4.5  # far above the ground energy -4.5154 after three steps
    if suffix == "_FP32":  # single precision also gives the vector's energy and residual and the run's Ritz value
        psi = psi.astype(np.complex128) / np.linalg.norm(psi)
        Hpsi = H.apply(psi.astype(np.complex64)).astype(np.complex128)
        numbers = re.search(r"its energy (\S+) \(taken in double\), residual (\S+), the run's Ritz value (\S+)",
                            str(caught[0].message))
        assert numbers, str(caught[0].message)
        assert float(numbers.group(1)) == pytest.approx(energy, rel=1e-9)
        assert float(numbers.group(2)) == pytest.approx(np.linalg.norm(Hpsi - energy * psi), rel=1e-2)
        assert float(numbers.group(3)) <= energy + 1e-5


@pytest.mark.parametrize("tag,suffix,dtype", VARIANTS)
def test_davidson_at_its_step_limit_warns_with_the_steps_taken(vt, tag, suffix, dtype):
    H = heisenberg_ring(vt, getattr(vt, "MatrixFreeHamiltonian" + tag + suffix), L=8)
    name = "davidson_lowest_" + tag + suffix
    with pytest.warns(RuntimeWarning, match=rf"^{name} did not converge within 100 steps \(tol=0\)"):
        result = getattr(vt, name)(H, 2, 20, 0.0)
    assert type(result) is getattr(vt, "DavidsonResult" + suffix)
    assert len(result.eigenvalues) == 2 and len(result.eigenvectors[0]) == H.dimension()


# Davidson's warning names what to change: below the rule
# max_subspace = max(20, 8 n_eig) the rule's value, above it a larger one; in
# single precision also a tol that float reaches. Following the advice converges.
@pytest.mark.parametrize("suffix,max_subspace,tol,remedy,mended", [
    ("_FP64", 20, 1e-8, "raise max_subspace to max(20, 8 x n_eig) = 64", (64, 1e-8)),
    ("_FP32", 20, 1e-4, "raise max_subspace to max(20, 8 x n_eig) = 64", (64, 1e-4)),
    ("_FP32", 64, 1e-8, "raise max_subspace above 64, or pass tol=1e-4: single precision does not reach a smaller "
                        "one", (64, 1e-4)),
])
def test_davidson_warning_names_its_remedy(vt, suffix, max_subspace, tol, remedy, mended):
    H = heisenberg_ring(vt, getattr(vt, "MatrixFreeHamiltonianCPU" + suffix), L=14)
    name = "davidson_lowest_CPU" + suffix
    with pytest.warns(RuntimeWarning) as caught:
        getattr(vt, name)(H, 8, max_subspace, tol)
    assert len(caught) == 1 and str(caught[0].message).startswith(f"{name} did not converge within 100 steps")
    assert str(caught[0].message).endswith("each returned eigenpair is the last estimate; " + remedy)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        getattr(vt, name)(H, 8, *mended)


def test_converged_runs_stay_silent(vt):
    H = heisenberg_ring(vt, vt.MatrixFreeHamiltonianCPU_FP64)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vt.lanczos_ground_state_CPU_FP64(H)[0] == pytest.approx(-4.515446354492, abs=1e-9)
        assert vt.lanczos_two_pass_CPU_FP64(H)[0] == pytest.approx(-4.515446354492, abs=1e-9)
        vt.davidson_lowest_CPU_FP64(H, n_eig=2)


# Every solver given an H without states, each with the zero result it still
# returns: (name, call(f, H, empty vector), check of the result).
EMPTY_SPACE_SOLVES = [
    ("lanczos_ground_state_", lambda f, H, e: f(H), lambda r: r[0] == 0.0 and r[1].shape == (0,)),
    ("lanczos_two_pass_", lambda f, H, e: f(H), lambda r: r[0] == 0.0 and r[1].shape == (0,)),
    ("davidson_lowest_", lambda f, H, e: f(H, 2), lambda r: r.eigenvalues == [] and r.eigenvectors == []),
    ("continued_fraction_coeffs_", lambda f, H, e: f(H, e),
     lambda r: r[0].shape == r[1].shape == (0,) and r[2] == 0.0),
    ("ftlm_", lambda f, H, e: f(H, 2.0),
     lambda r: r.dimension == 0 and r.partition_function == r.internal_energy == r.entropy == 0.0),
    ("ftlm_sweep_", lambda f, H, e: f(H, [1.0, 2.0], [H]), lambda r: r.dimension == 0 and r.beta_grid == []),
    ("ftlm_sample_", lambda f, H, e: f(H), lambda r: r.num_samples == 0),
    ("ftlm_sweep_streamed_", lambda f, H, e: f(H, [1.0, 2.0]), lambda r: r.dimension == 0 and r.beta_grid == []),
    ("time_evolve_", lambda f, H, e: f(H, e, [0.0, 1.0], [H]),
     lambda r: r.survival_probabilities == [] and r.observable_expectations == []),
    ("ftlm_dynamics_", lambda f, H, e: f(H, 2.0, H, H, [0.0, 1.0]), lambda r: r.correlations == []),
    ("correction_vector_spectral_", lambda f, H, e: f(H, e, 0.0, 1.0),
     lambda r: r[0].shape == (0,) and r[1] == 0.0 and r[2] == 0),
]
EVERY_VARIANT = VARIANTS + [("Serial", "_FP32", np.complex64), ("CPU", "_FP64", np.complex128)]


@pytest.mark.parametrize("tag,suffix,dtype", EVERY_VARIANT)
@pytest.mark.parametrize("base,call,is_zero_result", EMPTY_SPACE_SOLVES, ids=[c[0] for c in EMPTY_SPACE_SOLVES])
def test_an_empty_space_warns_and_gives_the_zero_result(vt, base, call, is_zero_result, tag, suffix, dtype):
    sector = vt.Sector()
    sector.sz = [0.0]  # no word of 9 spins has Sz = 0
    H = getattr(vt, "MatrixFreeHamiltonian" + tag + suffix)(vt.SpinHalfBasis(9, sector), vt.SpinHalfSite(),
                                                             vt.models.Heisenberg1D(9, 1.0, 1.0, True))
    name = base + tag + suffix
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call(getattr(vt, name), H, np.zeros(0, dtype))
    assert [(w.category, str(w.message)) for w in caught] == [
        (RuntimeWarning, f"{name}: H has dimension 0: SpinHalfBasis(N=9, sz=[0]) holds no states; "
                         "the results are zeros and empty arrays")]
    assert caught[0].filename == __file__  # attributed to the caller's line
    assert is_zero_result(result)


# Empty sectors of every basis, each named as the user built it.
EMPTY_BASES = [
    ("SpinHalfBasis", (8,), {"sz": [0.3]}, "SpinHalfSite", (), "SpinHalfBasis(N=8, sz=[0.3])"),
    ("FermionBasis", (3,), {"n": [5]}, "FermionSite", (), "FermionBasis(N=3, n=[5])"),
    ("HubbardBasis", (2,), {"nup": [3]}, "HubbardSite", (), "HubbardBasis(N=2, nup=[3], ndn=[])"),
    ("TJBasis", (3,), {"nup": [2], "ndn": [2]}, "TJSite", (), "TJBasis(N=3, nup=[2], ndn=[2])"),
    ("SpinSBasis", (2, 1.0), {"sz": [0.5]}, "SpinSSite", (1.0,), "SpinSBasis(N=2, S=1, sz=[0.5])"),
]


@pytest.mark.parametrize("basis_class,args,fields,site_class,site_args,label", EMPTY_BASES,
                         ids=[b[0] for b in EMPTY_BASES])
def test_the_warning_names_the_basis_and_its_sector(vt, basis_class, args, fields, site_class, site_args, label):
    sector = vt.Sector()
    for field, values in fields.items():
        setattr(sector, field, values)
    basis = getattr(vt, basis_class)(*args, sector)
    H = vt.MatrixFreeHamiltonianCPU_FP64(basis, getattr(vt, site_class)(*site_args), vt.OpSum())
    assert basis.size() == 0
    with pytest.warns(RuntimeWarning) as caught:
        assert vt.lanczos_ground_state_CPU_FP64(H)[0] == 0.0
    assert len(caught) == 1 and f": H has dimension 0: {label} holds no states;" in str(caught[0].message)


def test_warning_filter_set_to_error_raises_it(vt):
    H = heisenberg_ring(vt, vt.MatrixFreeHamiltonianSerial_FP64)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="did not converge"):
            vt.lanczos_ground_state_Serial_FP64(H, maxiter=2)


# A solve of many seconds (tol 0 never converges; TwoPass keeps no vectors),
# interrupted by SIGINT shortly after it starts. The module must stay usable.
LONG_SOLVE = textwrap.dedent("""
    import sys, time
    import _vantrel_cpp as vt
    sector = vt.Sector(); sector.sz = [0.0]
    H = vt.MatrixFreeHamiltonian{tag}_FP64(vt.SpinHalfBasis(18, sector), vt.SpinHalfSite(),
                                           vt.models.Heisenberg1D(18, 1.0, 1.0, True))
    print("ready", flush=True)
    start = time.monotonic()
    try:
        {call}
    except KeyboardInterrupt:
        print(f"interrupted after {{time.monotonic() - start:.2f}} s", flush=True)
    small = vt.MatrixFreeHamiltonian{tag}_FP64(vt.SpinHalfBasis(4), vt.SpinHalfSite(), vt.models.Heisenberg1D(4))
    print(round(vt.lanczos_ground_state_{tag}_FP64(small)[0], 6))
""")


@pytest.mark.parametrize("tag,call", [
    ("CPU", "vt.lanczos_two_pass_CPU_FP64(H, maxiter=48620, tol=0.0)"),
    ("Serial", "vt.davidson_lowest_Serial_FP64(H, n_eig=8, max_subspace=80, tol=0.0)"),
    ("CPU", "vt.correction_vector_spectral_CPU_FP64(H, H.diagonal() + 1j * __import__('numpy').arange(H.dimension()), "
            "-8.0, 1.0, 1e-3, 2**31 - 1, 0.0)"),
    ("Serial", "vt.time_evolve_Serial_FP64(H, H.diagonal() + 1j * __import__('numpy').arange(H.dimension()), [1.0], "
               "[], 1000)"),  # 1000 reorthogonalised steps take tens of seconds; 48620 would be refused at once
    ("CPU", "vt.ftlm_dynamics_CPU_FP64(H, 1.0, H, H, [1.0], 100000, 100)"),
])
def test_ctrl_c_stops_a_running_solve_with_keyboard_interrupt(tag, call):
    proc = subprocess.Popen([sys.executable, "-c", LONG_SOLVE.format(tag=tag, call=call)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True,
                            env={**os.environ, "KOKKOS_NUM_THREADS": "2"})
    try:
        assert proc.stdout.readline() == "ready\n"
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert proc.returncode == 0, err
    assert time.monotonic() - sent < 10
    lines = out.splitlines()
    # SIGINT came about 1 s into the solve; one step later the solve has stopped
    assert lines[0].startswith("interrupted after") and float(lines[0].split()[2]) < 3
    assert lines[1] == "-1.616025"  # the module still works: E0 = -(3 + 2√3)/4 of the open 4-site chain
