// Help texts of the solver functions and the runtime functions. Each text
// serves all four registrations of its function (two back-end tags, two
// precision suffixes); the name's tag and suffix select back-end and precision.
#pragma once

#include "python/docs_model.hpp"

namespace vantrel::bindings::doc {

// Shared wording of the Hamiltonian parameter and of its refusal, kept in
// one place.
#define VANTREL_DOC_H                                                               \
  "H : MatrixFreeHamiltonian<tag><suffix>\n"                                        \
  "    The Hamiltonian; only the class of this function's tag and suffix is\n"      \
  "    accepted. It must be Hermitian on its basis (every term with its\n"         \
  "    h.c.), and its terms must keep the quantum numbers that the basis's\n"      \
  "    sector fixes (total Sz, n, nup, ndn); both are checked once per\n"          \
  "    Hamiltonian, at the cost of two applications of H (in double\n"             \
  "    arithmetic for _FP32, so both precisions refuse the same models, down\n"    \
  "    to a mismatch of 1e-6 of H and below). Terms that act on no basis\n"        \
  "    state are not counted. Ctrl-C stops these checks, as any step of the\n"    \
  "    solve, within about a second (KeyboardInterrupt; an interrupted check\n"   \
  "    is made afresh).\n"
// Refusal text for the ValueError entry of every text that takes H. It has no heading line of its
// own and opens with four spaces of indentation, so it must come straight after a "ValueError\n"
// literal. The literals that follow it continue that same entry with further indented lines. It
// ends in "\n", so the next literal starts a line of its own. evaluate_spectral_function and
// ftlm_evaluate_sweep take no H and spell out their ValueError entries without it.
#define VANTREL_DOC_H_REFUSED                                                       \
  "    H is not Hermitian on its basis (the message gives the size of the\n"       \
  "    mismatch and, where it can, the term without a conjugate), or a term of\n"  \
  "    H changes a quantum number that the basis's sector fixes (the message\n"    \
  "    names the term, the quantum number and the sector).\n"

// Help text for the Lanczos solver that keeps its Krylov vectors. The leading "\n" leaves the
// first docstring line empty, so the summary starts on the second. Sections follow the numpydoc
// layout of a heading plus a dashed underline of equal length. VANTREL_DOC_H is joined by
// adjacent-literal concatenation right after the Parameters heading, so H is listed first. Names
// such as lanczos_two_pass_ are written without tag or suffix, so one text fits all four
// registrations. The MemoryError entry points to that function because its 6 vectors do not grow
// with the step count.
inline constexpr const char* lanczos_ground_state =
    "\nGround-state energy and vector of H by Lanczos, keeping the Krylov basis.\n\n"
    "Runs the Lanczos recurrence from a fixed-seed random start vector (every\n"
    "call starts from the same vector) and forms the Ritz vector from the\n"
    "stored Lanczos vectors. It converges when the lowest Ritz value moves by\n"
    "less than ``tol`` (on H's move scale) between two steps, or by less than\n"
    "the Ritz values' own rounding (16 eps x the bound of the tridiagonal\n"
    "matrix), and the residual of its Ritz pair is at most\n"
    "max(sqrt(tol) x (d_min - E), tol, 8 eps x max|E|) (d_min the lowest\n"
    "diagonal element of H: a plateau of the energy is no convergence); it\n"
    "also stops at an invariant subspace or after ``maxiter`` steps. The\n"
    "energy is then good to about ``tol``, unless two levels lie closer than\n"
    "the residual: a single Krylov vector does not resolve such a pair, and\n"
    "the energy may then lie above the lowest by up to their spacing\n"
    "(``davidson_lowest_`` with n_eig=2 resolves both).\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "maxiter : int, default 200\n"
    "    Cap on the number of Lanczos steps (the run makes at most\n"
    "    min(maxiter, dimension) steps).\n"
    "tol : float, default 1e-12\n"
    "    Convergence tolerance on the ground-state energy, in energy units\n"
    "    for couplings of order one (read on H's own scale otherwise: see the\n"
    "    README, Units and conventions).\n\n"
    "Returns\n-------\n"
    "tuple[float, numpy.ndarray]\n"
    "    (E0, psi0): the energy and the normalised ground-state vector\n"
    "    (complex64 for ``_FP32``, complex128 for ``_FP64``) of length\n"
    "    ``H.dimension()``. A dimension-0 H gives (0.0, empty array). E0 is\n"
    "    the lowest Ritz value in ``_FP64`` and the energy <psi0|H|psi0> of the\n"
    "    returned vector, with H applied and summed in double arithmetic, in\n"
    "    ``_FP32`` (never below the exact ground state).\n\n"
    "Cost: one application of H per step; memory of one dimension-long vector\n"
    "per step (up to maxiter of them, taken only as the steps are made).\n"
    "``lanczos_two_pass_`` needs no stored vectors at twice the applications.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When the run stopped at ``maxiter`` unconverged; the last estimate is\n"
    "    returned. In ``_FP32``, when the returned vector's residual leaves its\n"
    "    energy above what the run allows (float rounding, or ``tol`` on H's\n"
    "    scale) after up to 3 runs restarted from it, giving its energy, the\n"
    "    bound, its residual and the run's Ritz value.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    \"vector::reserve\" for a negative ``maxiter``; \"tol must be a number,\n"
    "    not NaN\" or \"tol must be finite\" for a NaN or infinite ``tol``.\n"
    "MemoryError\n"
    "    Before the run, when the process cannot hold its working vectors\n"
    "    (its address-space limit, or the physical memory available), naming\n"
    "    them and the total; at the step whose next stored vector it cannot\n"
    "    hold, naming the basis (vectors x dimension x bytes), the total and\n"
    "    ``lanczos_two_pass_``, which holds 6 vectors.\n";

// Help text for the two-pass Lanczos variant. It restates the convergence rule of
// lanczos_ground_state word for word, including max(sqrt(tol) x (d_min - E), tol, 8 eps x max|E|),
// so the two descriptions must be edited together. Unlike the one-pass text, it lists no
// MemoryError raised partway through a run, and no dimension-0 return. This matches its stated
// memory of a few vectors, independent of the number of steps. Its FP32 warning is described only
// by reference to the one-pass warning.
inline constexpr const char* lanczos_two_pass =
    "\nGround-state energy and vector of H by two-pass Lanczos, without storing\n"
    "the Krylov basis.\n\n"
    "The first pass is the Lanczos recurrence of ``lanczos_ground_state_`` (same\n"
    "fixed-seed start vector and convergence rule: the energy moves by less\n"
    "than ``tol`` or its own rounding, and the Ritz residual is within\n"
    "max(sqrt(tol) x (d_min - E), tol, 8 eps x max|E|)) keeping only its\n"
    "coefficients; the second pass replays the recurrence and sums the\n"
    "ground-state vector. Two levels closer than the residual are not told\n"
    "apart (``davidson_lowest_`` with n_eig=2 resolves them).\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "maxiter : int, default 200\n"
    "    Cap on the number of Lanczos steps.\n"
    "tol : float, default 1e-12\n"
    "    Convergence tolerance on the ground-state energy, in energy units\n"
    "    for couplings of order one (read on H's own scale otherwise: see the\n"
    "    README, Units and conventions).\n\n"
    "Returns\n-------\n"
    "tuple[float, numpy.ndarray]\n"
    "    (E0, psi0): the energy and the normalised ground-state vector\n"
    "    (complex64 for ``_FP32``, complex128 for ``_FP64``); in ``_FP32`` E0\n"
    "    is the energy <psi0|H|psi0> of the returned vector, with H applied\n"
    "    and summed in double arithmetic: never below the exact ground state.\n\n"
    "Cost: about two applications of H per step; memory of a few\n"
    "dimension-long vectors, independent of the number of steps.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When the run stopped at ``maxiter`` unconverged; in ``_FP32`` also as\n"
    "    ``lanczos_ground_state_`` warns of a vector that does not settle.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    \"vector::reserve\" for a negative ``maxiter``; \"tol must be a number,\n"
    "    not NaN\" or \"tol must be finite\" for a NaN or infinite ``tol``.\n"
    "MemoryError\n"
    "    Before the run, when the process cannot hold its working vectors\n"
    "    (its address-space limit, or the physical memory available), naming\n"
    "    them and the total.\n";

// Help text for block Davidson. Example of the max_subspace floor: with n_eig=1, 2 x (n_eig + 1) =
// 4, so passing 0, -5 or 3 acts as 4. With n_eig=3 the floor is 8, still below the default of 20.
// The suggested size max(20, 8 x n_eig) gives 20 for n_eig=2 and 32 for n_eig=4. The memory
// formula for the defaults (max_subspace 20, n_eig 1) gives 2 x 20 + 8 x 2 = 56 dimension-long
// vectors, all claimed before the first step.
inline constexpr const char* davidson_lowest =
    "\nLowest eigenpairs of H by block Davidson with the diagonal as\n"
    "preconditioner.\n\n"
    "Starts from the unit vectors at the smallest diagonal entries, grows the\n"
    "search space by preconditioned residuals, restarts it from the lowest\n"
    "Ritz vectors and the previous step's ones when it would exceed\n"
    "``max_subspace``, and stops when every wanted residual norm is at most\n"
    "``tol`` or after 100 steps. Before it reports convergence it checks\n"
    "that the levels are the lowest: it expands once more by every wanted\n"
    "pair's correction and a random vector and goes on if a wanted value\n"
    "moves by more than ``tol`` (so a near-degenerate partner is not\n"
    "replaced by the next level). The eigenvalues are the Rayleigh quotients\n"
    "of the returned vectors.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "n_eig : int, default 1\n"
    "    Number of eigenpairs wanted (at most the dimension are returned);\n"
    "    0 or a negative value returns none, with a RuntimeWarning.\n"
    "max_subspace : int, default 20\n"
    "    Cap on the search-space size before a restart; about\n"
    "    max(20, 8 x n_eig). Values below 2 x (n_eig + 1), zero and negative\n"
    "    ones included, count as that.\n"
    "tol : float, default 1e-08\n"
    "    Tolerance on the residual norm ||H v - theta v||, in energy units\n"
    "    for couplings of order one (read on H's own scale otherwise: see the\n"
    "    README, Units and conventions). In ``_FP32`` the default is below\n"
    "    what single precision reaches: pass about 1e-4.\n\n"
    "Returns\n-------\n"
    "DavidsonResult<suffix>\n"
    "    ``eigenvalues`` (ascending) and ``eigenvectors``.\n\n"
    "Cost: one application of H per new search vector; memory of about\n"
    "2 x max_subspace + 8 x (n_eig + 1) dimension-long vectors, claimed\n"
    "before the first step.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When the run stopped unconverged; the last estimates are returned,\n"
    "    and the message names what to change: ``max_subspace`` up to\n"
    "    max(20, 8 x n_eig) (or beyond it), in ``_FP32`` a ``tol`` of 1e-4.\n"
    "    When ``n_eig`` is 0 or negative (empty lists).\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    A NaN or infinite ``tol``; H that is not Hermitian (the message\n"
    "    names the function called).\n"
    "MemoryError\n"
    "    The subspace, restart block and returned vectors cannot be held\n"
    "    (raised before any work); the message names the call, each part as\n"
    "    vectors x length x bytes, the bytes in all, and the cheaper road (a\n"
    "    smaller ``max_subspace``, or a smaller ``n_eig`` when 2 x (n_eig + 1)\n"
    "    sets the subspace).\n";

// Help text for the continued-fraction coefficients. The Returns entry gives k alphas and k - 1
// betas. That is one of the two length pairings accepted by evaluate_spectral_function, so output
// from here can be passed straight on. In the FP32 warning, 2^6 is a factor of 64 and 2^-24 is the
// float rounding step. For an offset of 1000, alphas near it may be rounded by up to about 1000 x
// 2^-24, roughly 6e-5. The MemoryError entry counts three vectors, matching the Cost line.
inline constexpr const char* continued_fraction_coeffs =
    "\nLanczos continued-fraction coefficients of the state phi0.\n\n"
    "Runs the Lanczos recurrence from v0 = phi0 / ||phi0|| for the spectral\n"
    "function A(omega) = -(1/pi) ||phi0||^2 Im <v0|(omega + E0 + i eta - H)^-1|v0>,\n"
    "which ``evaluate_spectral_function<suffix>`` evaluates at any frequency.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "phi0 : numpy.ndarray\n"
    "    Start state, length ``H.dimension()``, not necessarily normalised\n"
    "    (complex64 for ``_FP32``, complex128 for ``_FP64``); typically O|psi0>.\n"
    "n_iter : int, default 100\n"
    "    Cap on the number of Lanczos steps.\n\n"
    "Returns\n-------\n"
    "tuple[numpy.ndarray, numpy.ndarray, float]\n"
    "    (alphas, betas, norm_phi0): the diagonal (k entries) and off-diagonal\n"
    "    (k - 1 entries) of the tridiagonal matrix, real arrays (float32 or\n"
    "    float64) in energy units, and ||phi0||. A zero phi0 gives empty\n"
    "    arrays.\n\n"
    "Cost: one application of H per step; three dimension-long vectors.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When ``n_iter`` is 0: empty arrays, so A(omega) = 0 everywhere.\n"
    "    ``_FP32``: when H's diagonal carries an offset beyond 2^6 times the\n"
    "    scale of its moves and of its diagonal about the offset (a large\n"
    "    field on a fixed-magnetisation sector). The recurrence runs on H\n"
    "    minus the offset and loses nothing to it, but the returned float\n"
    "    alphas near the offset are rounded by up to 2^-24 of it; the\n"
    "    ``_FP64`` function keeps them to double.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    \"phi0 vector size does not match Hamiltonian dimension\", or\n"
    "    \"vector::reserve\" for a negative ``n_iter``.\n"
    "MemoryError\n"
    "    The three recurrence vectors cannot be held (raised before the first\n"
    "    step); the message names the call, the bytes in all and each part\n"
    "    with its counts.\n";

// Help text for evaluating the spectrum from stored coefficients. It takes no Hamiltonian, so
// neither VANTREL_DOC_H nor the shared refusal text is spliced in, and the ValueError entry lists
// its own messages. Length example: five alphas are accepted with four betas, or with five betas
// where the fifth is ignored; six betas are refused. The eta rule separates zero, which is allowed
// and gives the undamped fraction, from negative or NaN values, which are refused.
inline constexpr const char* evaluate_spectral_function =
    "\nSpectral function at one frequency from continued-fraction coefficients:\n\n"
    "    A(omega) = -(1/pi) norm_phi0^2 Im G(omega + E0 + i eta),\n\n"
    "G being the continued fraction of ``alphas`` and ``betas`` (the output of\n"
    "``continued_fraction_coeffs_<tag><suffix>``). Every pole is broadened\n"
    "into a Lorentzian of half-width ``eta``.\n\n"
    "Parameters\n----------\n"
    "alphas : numpy.ndarray\n"
    "    Diagonal coefficients, real (float32 for ``_FP32``, float64 for\n"
    "    ``_FP64``); read in place.\n"
    "betas : numpy.ndarray\n"
    "    Off-diagonal coefficients, one fewer than ``alphas`` or as many (the\n"
    "    last is then unused).\n"
    "norm_phi0 : float\n"
    "    ||phi0||, the weight of the spectrum.\n"
    "omega : float\n"
    "    Frequency, in energy units, measured from E0.\n"
    "E0 : float\n"
    "    Reference energy, typically the ground-state energy.\n"
    "eta : float, default 0.1\n"
    "    Broadening, in energy units (> 0; 0 gives the undamped fraction).\n\n"
    "Returns\n-------\n"
    "float\n"
    "    A(omega), in inverse energy units. Empty coefficient arrays give 0.0.\n\n"
    "Raises\n------\n"
    "ValueError\n"
    "    \"alphas array length must match betas array length or betas array\n"
    "    length + 1\", \"evaluate_spectral_function: eta must be zero or\n"
    "    positive\" for a negative (or NaN) ``eta``, or \"evaluate_spectral_function:\n"
    "    omega must be a number, not NaN\" for a NaN ``omega``, likewise\n"
    "    ``norm_phi0``, ``E0`` and each coefficient read (``alphas[j]``,\n"
    "    ``betas[j]``).\n";

// Help text for the correction-vector solver. It describes two tolerance tests: the running
// residual ratio ||r|| / ||eta chi|| ends the iteration, and the single double-precision check
// |<x|r>| / <x|M|x> < tol sets the converged flag. So a run can stop and still report False.
// Worked FP32 bound: E0 = -10, omega = 2, eta = 0.1 gives 1e-7 x |-8| / 0.1 = 8e-6 of extra error
// in A. That is about the size of the suggested 1e-5 tolerance.
inline constexpr const char* correction_vector_spectral =
    "\nSpectral function at one frequency by the correction-vector method.\n\n"
    "Solves ((H - E0 - omega)^2 + eta^2) x = eta |chi>, chi = op_psi0, by\n"
    "conjugate gradients (H applied twice per iteration) and returns\n"
    "A(omega) = (1/pi) Re <chi|x>; x = -Im (omega + E0 + i eta - H)^-1 |chi>.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "op_psi0 : numpy.ndarray\n"
    "    |chi> = O|psi0>, length ``H.dimension()`` (complex64 for ``_FP32``,\n"
    "    complex128 for ``_FP64``).\n"
    "E0 : float\n"
    "    Ground-state energy, in energy units.\n"
    "omega : float\n"
    "    Frequency, in energy units, measured from E0.\n"
    "eta : float, default 0.1\n"
    "    Broadening, in energy units (> 0). Shown widened from single\n"
    "    precision in ``_FP32``.\n"
    "max_iter : int, default 500\n"
    "    Cap on conjugate-gradient iterations.\n"
    "tol : float, default 1e-08\n"
    "    Relative tolerance. The iteration stops when its residual\n"
    "    r = eta chi - M x, M = (H - E0 - omega)^2 + eta^2, has\n"
    "    ||r|| / ||eta chi|| < tol; the returned x is then checked once, with\n"
    "    r recomputed from it and H applied in double arithmetic, and counts\n"
    "    as converged only when |<x|r>| / <x|M|x> < tol: the relative error\n"
    "    of x along itself, which is that of A(omega) to first order. (The\n"
    "    true ||r|| of any x rounded to the working precision is about\n"
    "    eps ||M|| ||x||, above tol ||eta chi|| near a pole even where x is\n"
    "    right.) In ``_FP32`` the default is below what single precision\n"
    "    reaches: pass about 1e-5. H, E0 and omega are held in single\n"
    "    precision there too, which can move A by up to about\n"
    "    1e-7 |E0 + omega| / eta more.\n\n"
    "Returns\n-------\n"
    "tuple[numpy.ndarray, float, int, bool]\n"
    "    (x, A(omega), iterations, converged): the correction vector (complex\n"
    "    array), the spectral function in inverse energy units, the\n"
    "    iterations applied and whether the returned x meets ``tol``.\n\n"
    "Cost: two applications of H per iteration; a few dimension-long vectors.\n"
    "The check adds one product H x in double (in ``_FP32`` with H's terms\n"
    "compiled in double).\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When the run stopped unconverged (at ``max_iter``, a breakdown of\n"
    "    the conjugate gradients, or a returned x that fails the check of\n"
    "    ``tol``); the last estimate is returned.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    \"op_psi0 vector size does not match Hamiltonian dimension\"; a NaN or\n"
    "    infinite ``tol``; an ``E0``, ``omega`` or ``eta`` that is NaN (\"omega is\n"
    "    not a number\"), infinite (\"eta is infinite\") or, in ``_FP32``,\n"
    "    beyond the single-precision range.\n";

// Help text for single-temperature FTLM. It is stated to equal point 0 of a streamed sweep over
// [beta]; the fixed seed 42 here matches the sweep's default seed, which keeps that statement
// true. The beta paragraph repeats the one in VANTREL_DOC_SWEEP_PARAMETERS and should change with
// it. Width of the merging band, for example: n_steps 100, double eps about 2.2e-16 and max|E| 10
// give 4 x 100 x 2.2e-16 x 10, about 8.9e-13.
inline constexpr const char* ftlm =
    "\nThermodynamics at one inverse temperature by the finite-temperature\n"
    "Lanczos method (seed 42, no observables).\n\n"
    "Averages <r|exp(-beta H)|r> over ``n_random`` random vectors |r>, each\n"
    "followed by ``n_steps`` Lanczos steps; the same as point 0 of\n"
    "``ftlm_sweep_streamed_<tag><suffix>(H, [beta])``.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "beta : float\n"
    "    Inverse temperature 1/T, in inverse energy units (k_B = 1). Ritz\n"
    "    values within 4 x n_steps x eps x max|E| of the lowest (the highest\n"
    "    for beta < 0) count as one level, so a huge beta gives that level's\n"
    "    limit: U = F = E0, C = 0, S = ln of its degeneracy as estimated;\n"
    "    a level that most samples resolve within that band (beyond their\n"
    "    Ritz error bounds) stays apart, and one that only some resolve is\n"
    "    merged, with a RuntimeWarning where a tenth of the samples show two\n"
    "    levels apart beyond their error bounds and |beta| x spread > 0.05.\n"
    "n_random : int, default 50\n"
    "    Number of random vectors.\n"
    "n_steps : int, default 100\n"
    "    Lanczos steps per random vector.\n\n"
    "Returns\n-------\n"
    "FTLMResult<suffix>\n"
    "    Z, F, U, C, S (whole system) and the effective sample count.\n\n"
    "Cost: n_random x n_steps applications of H.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When ``n_random`` or ``n_steps`` is 0 or negative (the message names\n"
    "    it): Z = F = U = C = S = 0.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    ``beta`` is not a finite number (NaN or +-inf; in ``_FP32`` also\n"
    "    beyond the single-precision range).\n"
    "MemoryError\n"
    "    The samples' tables cannot be held (raised before any work); the message\n"
    "    names the call, the samples, the bytes in all and each table with\n"
    "    its counts.\n";

// Parameter entries shared by both sweep texts, from beta_grid to seed. It has no heading and is
// placed right after VANTREL_DOC_H, whose trailing "\n" puts beta_grid on a fresh line. It ends in
// "\n" with no blank line, so each user inserts a "\n" literal before the results macro to leave
// the blank line numpydoc expects between sections. It must be used before the #undef that follows
// solver_notes.
#define VANTREL_DOC_SWEEP_PARAMETERS                                                              \
  "beta_grid : list[float]\n"                                                                     \
  "    Inverse temperatures 1/T (any order, duplicates allowed), in inverse\n"                   \
  "    energy units (k_B = 1). Ritz values within 4 x n_steps x eps x max|E|\n"                 \
  "    of the lowest (the highest for beta < 0) count as one level, so a\n"                      \
  "    huge beta gives that level's limit: U = F = E0, C = 0, S = ln of its\n"                   \
  "    degeneracy as estimated; a level that most samples resolve within\n"                     \
  "    that band (beyond their Ritz error bounds) stays apart, and one that\n"                   \
  "    only some resolve is merged, with a RuntimeWarning where a tenth of\n"                    \
  "    the samples show two levels apart beyond their error bounds and\n"                        \
  "    |beta| x spread > 0.05.\n"                                                                \
  "observables : list[MatrixFreeHamiltonian<tag><suffix>], default []\n"                          \
  "    Operators O whose thermal expectations <O> are wanted, built on the\n"                     \
  "    same basis as H. They may be non-Hermitian and may change the sector's\n"                 \
  "    quantum numbers: the part inside the basis gives the exact <O>.\n"                         \
  "n_random : int, default 50\n"                                                                  \
  "    Number of random vectors; the error bars shrink like 1/sqrt(n_random).\n"                  \
  "n_steps : int, default 100\n"                                                                  \
  "    Lanczos steps per random vector.\n"                                                        \
  "seed : int, default 42\n"                                                                      \
  "    Seed of the random vectors (unsigned 64-bit); equal seeds draw equal\n"                    \
  "    vectors on both back-ends.\n"

// Returns, Cost, Warns and Raises sections shared by both sweep texts, ending the string. It opens
// with the Returns heading, so the literal before it must end in a blank line. It nests
// VANTREL_DOC_H_REFUSED, which expands at each use site, so that macro must stay defined until the
// last sweep text; the #undef order after solver_notes keeps this. The Cost example: n_random 50
// and n_steps 100 give about 5,000 applications of H, plus 100 more per observable and sample.
#define VANTREL_DOC_SWEEP_RESULT_AND_ERRORS                                                       \
  "Returns\n-------\n"                                                                            \
  "FTLMSweepResult<suffix>\n"                                                                     \
  "    Z, F, U, C, S (whole system) per grid point, and <O> with error bars.\n\n"                 \
  "Cost: about n_random x n_steps applications of H (one pass over the\n"                         \
  "samples), plus\n"                                                                             \
  "n_steps applications per observable and sample; holds one Krylov basis\n"                      \
  "(n_steps dimension-long vectors) at a time, none without observables.\n\n"                    \
  "Warns\n-----\n"                                                                                \
  "RuntimeWarning\n"                                                                             \
  "    When ``n_random`` or ``n_steps`` is 0 or negative (the message names\n"                  \
  "    it): every list of the result is empty.\n\n"                                              \
  "Raises\n------\n"                                                                              \
  "ValueError\n" VANTREL_DOC_H_REFUSED                                                            \
  "    A grid entry that is not a finite number, or an observable built on\n"                    \
  "    another basis than H's (other dimension, kind or states).\n"                                \
  "MemoryError\n"                                                                                 \
  "    The call's tables cannot be held (raised before any work); the\n"                        \
  "    message names the call, the samples, the bytes in all and each table\n"                \
  "    with its counts.\n"

// Help text registered for the plain sweep. Apart from the summary, it is built only from the
// shared macros, so its parameters, results and errors cannot drift from those of
// ftlm_sweep_streamed. The summary line names that function as equivalent. The bare "\n" between
// the two macros supplies the blank line between the parameter list and the Returns heading.
inline constexpr const char* ftlm_sweep =
    "\nThermodynamics on a grid of inverse temperatures by the finite-temperature\n"
    "Lanczos method, streamed over the random samples; the same as\n"
    "``ftlm_sweep_streamed_<tag><suffix>``.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H VANTREL_DOC_SWEEP_PARAMETERS "\n" VANTREL_DOC_SWEEP_RESULT_AND_ERRORS;

// Help text for the streamed sweep. The summary describes the single pass: each sample's data is
// kept while its basis is at hand, and the weights are referred to the extreme level once all
// samples are drawn. For beta > 0 that level is the lowest, so each E - E_min is zero or positive
// and each exponent -beta (E - E_min) is at most zero. The rest comes from the same macros as
// ftlm_sweep.
inline constexpr const char* ftlm_sweep_streamed =
    "\nThermodynamics on a grid of inverse temperatures by the finite-temperature\n"
    "Lanczos method, in one pass over the random samples: each sample's\n"
    "Lanczos data and projected observables are kept while its basis is at\n"
    "hand, and the weights are taken relative to the samples' extreme level\n"
    "once all are drawn.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H VANTREL_DOC_SWEEP_PARAMETERS "\n" VANTREL_DOC_SWEEP_RESULT_AND_ERRORS;

// Help text for drawing samples to store. It lists its parameters in full rather than using
// VANTREL_DOC_SWEEP_PARAMETERS, because it takes no beta grid. Storage example from its Cost line:
// n_steps 100, n_random 50 and two observables keep 100^2 x 50 x 2 = 1,000,000 numbers for the
// observables alone. Its MemoryError entry describes a check made before any work, so this size is
// refused up front rather than partway through the run.
inline constexpr const char* ftlm_sample =
    "\nDraw and store finite-temperature Lanczos samples for later evaluation.\n\n"
    "Each random vector's Lanczos run keeps its Ritz values and vectors and\n"
    "every observable projected into its Krylov space; evaluate them on any\n"
    "grid with ``ftlm_evaluate_sweep_<tag><suffix>`` without applying H again.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "observables : list[MatrixFreeHamiltonian<tag><suffix>], default []\n"
    "    Operators O built on the same basis as H; they may be non-Hermitian\n"
    "    and may change the sector's quantum numbers.\n"
    "n_random : int, default 50\n"
    "    Number of random vectors.\n"
    "n_steps : int, default 100\n"
    "    Lanczos steps per random vector.\n"
    "seed : int, default 42\n"
    "    Seed of the random vectors (unsigned 64-bit).\n\n"
    "Returns\n-------\n"
    "FTLMSamples<suffix>\n"
    "    The stored samples (n_random of them; none for n_random <= 0).\n\n"
    "Cost: n_random x n_steps applications of H plus n_steps per observable\n"
    "and sample; stores n_steps^2 numbers per sample and observable.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When ``n_random`` or ``n_steps`` is 0 or negative (the message names\n"
    "    it): no sample is stored.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    An observable built on another basis than H's (other dimension,\n"
    "    kind or states).\n"
    "MemoryError\n"
    "    The samples cannot be held (raised before any work); the message\n"
    "    names the call, the samples, the bytes in all and each table with\n"
    "    its counts.\n";

// Help text for evaluating stored samples. It takes no Hamiltonian, so neither the H entry nor the
// refusal text is spliced in, and the Raises section has only the grid check. Samples from either
// tag are accepted, but only with the same suffix. Cost example: 50 samples of 100 steps give
// about 50 x 100^2 = 500,000 operations per grid point, with no application of H.
inline constexpr const char* ftlm_evaluate_sweep =
    "\nThermodynamics on a grid of inverse temperatures from stored samples.\n\n"
    "Parameters\n----------\n"
    "samples : FTLMSamples<suffix>\n"
    "    Samples from ``ftlm_sample_`` of the same suffix (either tag); they\n"
    "    are only read and can be evaluated again on other grids.\n"
    "beta_grid : list[float]\n"
    "    Inverse temperatures 1/T, in inverse energy units (k_B = 1).\n\n"
    "Returns\n-------\n"
    "FTLMSweepResult<suffix>\n"
    "    The same estimates as a streamed sweep with the same arguments,\n"
    "    with the same RuntimeWarning where the lowest (highest) level merges\n"
    "    a split only some samples resolve.\n\n"
    "Cost: no application of H; O(samples x n_steps^2) per grid point.\n\n"
    "Raises\n------\n"
    "ValueError\n"
    "    A grid entry that is not a finite number.\n";

// Help text for Krylov time evolution. Worked n_steps rule: spectral width W = 10 and t_max = 20
// give 10 x 20 / 2 + 30 = 130 steps. Worked warning thresholds: with eps = 1e-5 in FP64, an
// observable may be off by 2 ||O|| x 1e-5 + ||O|| x 1e-10, which warns because 1e-5 > 1e-8. With
// S(t) alone the bound is eps^2 = 1e-10, which stays below 1e-8 and gives no warning.
inline constexpr const char* time_evolve =
    "\nReal-time evolution psi(t) = exp(-iHt) psi0 by one Krylov space (hbar = 1).\n\n"
    "Builds a fully reorthogonalised Krylov basis of at most ``n_steps`` vectors\n"
    "from psi0 and evaluates every time of the grid from it.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "psi0 : numpy.ndarray\n"
    "    Start state, length ``H.dimension()``, not necessarily normalised\n"
    "    (complex64 for ``_FP32``, complex128 for ``_FP64``).\n"
    "time_grid : list[float]\n"
    "    Times t, in inverse energy units.\n"
    "observables : list[MatrixFreeHamiltonian<tag><suffix>], default []\n"
    "    Operators O whose expectations <psi(t)|O|psi(t)> are wanted; they may\n"
    "    be non-Hermitian and may change the sector's quantum numbers.\n"
    "n_steps : int, default 30\n"
    "    Size cap of the Krylov space. Choose n_steps >= W x t_max / 2 + 30\n"
    "    (measured), W = E_max - E_min the spectral width of H and t_max the\n"
    "    largest |t|.\n\n"
    "Returns\n-------\n"
    "RealTimeResult<suffix>\n"
    "    Survival amplitudes S(t) and observable expectations per time.\n\n"
    "Cost: n_steps applications of H plus n_steps per observable; memory of\n"
    "n_steps dimension-long vectors.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When the space is too small for the largest |t|: the evolved state is\n"
    "    off by at most eps = beta_k * int_0^|t| |c_{k-1}(u)| du (its weight on\n"
    "    the last Krylov vector), an observable by 2 ||O|| eps + ||O|| eps^2 and\n"
    "    S(t) by eps^2. It warns when eps (with observables) or eps^2 (S(t)\n"
    "    alone) exceeds 1e-8 in ``_FP64``, 1e-4 in ``_FP32``; the values\n"
    "    computed are returned. When ``n_steps`` is 0: every S(t) and\n"
    "    expectation is 0.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    \"psi0 vector size does not match Hamiltonian dimension\", an\n"
    "    observable of another dimension, \"vector::reserve\" for a\n"
    "    negative ``n_steps``, or a time that is NaN (\"time t is not a\n"
    "    number\"), infinite, or in ``_FP32`` beyond the single-precision\n"
    "    range.\n"
    "MemoryError\n"
    "    The Krylov basis, the tridiagonal eigenvectors and the projected\n"
    "    observables cannot be held (raised before the first step); the\n"
    "    message names the call, the bytes in all, each part with its counts\n"
    "    and the cheaper road.\n";

// Help text for the finite-temperature correlation C(t). The B entry allows A or B to leave the
// sector but not both, and the Raises section repeats that as a ValueError, so the two places must
// stay in step. Cost example: n_random 50 and n_steps 100 give about 3 x 50 x 100 = 15,000
// applications of H, 5,000 of A and 50 of B. The beta wording points to the thermodynamics texts
// instead of repeating the band formula.
inline constexpr const char* ftlm_dynamics =
    "\nFinite-temperature time correlation by the finite-temperature Lanczos\n"
    "method:\n\n"
    "    C(t) = Tr[exp(-beta H) A(t) B] / Z,  A(t) = exp(iHt) A exp(-iHt)\n\n"
    "(hbar = 1, k_B = 1), averaged over random vectors with an error bar from\n"
    "their scatter. The random vectors are those of the thermodynamics for the\n"
    "same seed.\n\n"
    "Parameters\n----------\n" VANTREL_DOC_H
    "beta : float\n"
    "    Inverse temperature 1/T, in inverse energy units. The weights are\n"
    "    those of the thermodynamics: a huge beta gives the average over the\n"
    "    lowest level (the highest for beta < 0), with the same RuntimeWarning\n"
    "    where that level merges a split only some samples resolve.\n"
    "A : MatrixFreeHamiltonian<tag><suffix>\n"
    "    Operator A, on the same basis as H; it may be non-Hermitian (S+ is a\n"
    "    normal choice).\n"
    "B : MatrixFreeHamiltonian<tag><suffix>\n"
    "    Operator B, on the same basis as H (may be the same object as A or H);\n"
    "    it may be non-Hermitian. A or B may change the quantum numbers of the\n"
    "    basis's sector, not both: the trace then needs states outside the\n"
    "    basis.\n"
    "time_grid : list[float]\n"
    "    Times t, in inverse energy units.\n"
    "n_random : int, default 50\n"
    "    Number of random vectors.\n"
    "n_steps : int, default 100\n"
    "    Lanczos steps per Krylov space.\n"
    "seed : int, default 42\n"
    "    Seed of the random vectors (unsigned 64-bit).\n\n"
    "Returns\n-------\n"
    "FTLMDynamicsResult<suffix>\n"
    "    C(t) and its errors per time.\n\n"
    "Cost: about 3 x n_random x n_steps applications of H plus n_random x\n"
    "n_steps of A and one of B per sample; two Krylov bases held at a time.\n\n"
    "Warns\n-----\n"
    "RuntimeWarning\n"
    "    When ``n_random`` or ``n_steps`` is 0 or negative (the message names\n"
    "    it): beta 0 and empty lists.\n\n"
    "Raises\n------\n"
    "ValueError\n" VANTREL_DOC_H_REFUSED
    "    ``beta`` or a time not a finite number (in ``_FP32`` also beyond\n"
    "    the single-precision range); A or B built on another basis than\n"
    "    H's (other dimension, kind or states); A and B that both change a\n"
    "    quantum number fixed by the basis's sector.\n"
    "MemoryError\n"
    "    The per-sample tables cannot be held (raised before any work); the message\n"
    "    names the call, the samples, the bytes in all and each table with\n"
    "    its counts.\n";

// What every solver shares, appended to each solver's help text as it is
// registered (define_solver.hpp).
inline constexpr const char* solver_notes =
    "Notes\n-----\n"
    "An H of dimension 0 (a sector that no state meets) gives the zero-filled\n"
    "result and a RuntimeWarning naming the basis and its sector.\n\n"
    "The call holds the interpreter lock until it returns: other Python\n"
    "threads wait, a watchdog's ``_thread.interrupt_main()`` takes effect only\n"
    "after it, Ctrl-C stops it only in the main thread, and the program cannot\n"
    "exit while a daemon thread is inside it. Run solves in the main thread, and\n"
    "side by side in processes (``concurrent.futures.ProcessPoolExecutor``,\n"
    "``multiprocessing``; build H in the worker, it cannot be pickled).\n";

#undef VANTREL_DOC_SWEEP_RESULT_AND_ERRORS
#undef VANTREL_DOC_SWEEP_PARAMETERS
#undef VANTREL_DOC_H_REFUSED
#undef VANTREL_DOC_H

// ------------------------------------------------------------------ runtime

inline constexpr const char* initialize = R"(
Start the parallel (Kokkos) runtime with a device id, unless it runs already.

Without this call the runtime starts with default settings when the first
Hamiltonian is built; the thread count comes from ``KOKKOS_NUM_THREADS``.
Both precisions share the one runtime.

Parameters
----------
device : str, default "cpu"
    Device string as for ``Device``: "cpu" or "" mean id 0, otherwise the
    number after the first colon. Parsed on every call, also when the
    runtime already runs (the id is then ignored).

)" VANTREL_DOC_DEVICE_STRING_RAISES;

// One-line help text with a fixed value. It is an ordinary literal, so the quotes around openmp
// are escaped.
inline constexpr const char* backend = "Name of the parallel back-end of this build: \"openmp\".";
// One-line help text stating a fixed False answer, with no sections.
inline constexpr const char* is_gpu_build = "False: this build has host back-ends only.";

}  // namespace vantrel::bindings::doc
