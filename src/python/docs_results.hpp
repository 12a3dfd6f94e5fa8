// Help texts of the Hamiltonian classes and the result classes. One text
// serves every back-end tag and precision suffix; where the element type
// matters the text names both (complex64 for "_FP32", complex128 for "_FP64").
#pragma once

namespace vantrel::bindings::doc {

// -------------------------------------------------------------- Hamiltonian

inline constexpr const char* hamiltonian = R"(
Matrix-free Hamiltonian H of a lattice model, for one back-end and precision.

The class name carries the back-end tag (``Serial``: H is applied on the
calling thread; ``CPU``: in parallel on the OpenMP thread pool) and the
precision suffix (``_FP32``: complex64 vectors; ``_FP64``: complex128). The
solver functions with the same tag and suffix accept it; the four classes are
unrelated, so an instance of one is refused (TypeError) by the others'
functions.

H keeps its diagonal and the compiled off-diagonal terms; its matrix is never
stored. It shares the basis and the site (they stay alive as long as H) and
keeps its own copy of the operator sum.)";

// Bits-per-site check, traced: HubbardBasis (2 bits) with SpinHalfSite (1 bit) raises ValueError.
// Coefficient range example: 1e40 (about 2^133) is refused in single precision but accepted in
// double. 1 + 1e-200j passes in either precision, since only the larger part, 1, is checked.
// ("Sp", 0, "Sp", 0) is zero on every spin-1/2 state, so it is dropped and checked only for NaN or
// infinity.
inline constexpr const char* hamiltonian_init = R"(
Build H from a basis, a site model and an operator sum.

Parameters
----------
basis : Basis
    Any of the five basis classes.
site : Site
    A site model with the basis's bits per site. Only those are compared:
    a ``FermionBasis`` with a ``SpinHalfSite`` (one bit each) is accepted and
    describes hard-core bosons.
ops : OpSum
    The terms of H (an ``OpSum`` or a ``models`` chain); copied.
device : Device, default Device()
    Device selector; recorded only (host back-ends).

Cost: one pass over every term for every basis state (the diagonal), plus
compiling each term twice and testing the compiled terms against basis states
until each has met one (a small share of the basis when every term acts);
memory of one dimension-long real diagonal and the compiled terms. Starts the
parallel runtime on first use. The tables' memory (the diagonal and its pass's
buffer, the state lookup's run tables) is claimed before the work; Ctrl-C
stops the build within about a second (KeyboardInterrupt, no Hamiltonian is
made).

Raises
------
ValueError
    Basis and site with different bits per site ("Basis and Site dimension
    mismatch ..."), a factor on a site outside the lattice, or a coefficient that is
    NaN, infinite or outside the couplings of the precision (the larger of
    its |Re| and |Im| 0 or within 2^-110 ... 2^110 in single, 2^-1000 ...
    2^1000 in double precision; the smaller part is free), naming the term.
    Within that range every solver gives the same results in any unit of
    energy (it works on H rescaled by a power of two and scales its results
    back). A term that acts on no basis state (zero on every one, such as
    ("Sp", 0, "Sp", 0) on spin 1/2, or cancelled exactly by other terms) is
    left out of H: it sets no unit and meets no limit; only a NaN or infinite
    coefficient is refused.
RuntimeError
    An operator name the site does not define, or a site model without a
    compiled form (``SpinSSite``).
MemoryError
    The tables do not fit in memory, raised before the work; the message
    names the class, the number of states, the total and each table as
    vectors x length x bytes.)";

// Conversion example: a float64 array passed to an _FP32 class is converted to complex64 first, so
// the caller's array is never written.
inline constexpr const char* hamiltonian_apply = R"(
Compute y = H x.

Parameters
----------
x : numpy.ndarray
    One-dimensional array of length ``dimension()`` (complex64 for ``_FP32``,
    complex128 for ``_FP64``; other dtypes and non-contiguous arrays are
    converted). Read only, never written. Positional only.

Returns
-------
numpy.ndarray
    A new array holding H x, of the class's complex dtype.

Cost: one pass over the basis with every compiled term, O(dimension x terms).
A product long enough to take milliseconds answers Ctrl-C
(KeyboardInterrupt) within a chunk of rows.

Raises
------
ValueError
    "Input array size does not match Hamiltonian dimension".
TypeError
    An argument that is not a one-dimensional array.)";

// Equals the size() of the basis the Hamiltonian shares.
inline constexpr const char* hamiltonian_dimension = "Hilbert-space dimension: the number of basis states (int).";

// hamiltonian_init says the diagonal is stored as real; this text promises a complex array, of the
// class's dtype, in return.
inline constexpr const char* hamiltonian_diagonal = R"(
The diagonal <s_i|H|s_i> over the basis states s_i, as a new complex array
(complex64 for ``_FP32``, complex128 for ``_FP64``) of length
``dimension()``.)";

// ------------------------------------------------------------ result records

inline constexpr const char* correction_vector_result = R"(
Record of a correction-vector calculation at one frequency. The solver
``correction_vector_spectral_<tag><suffix>`` returns its fields as a tuple;
this class only offers an empty record (all fields zero).)";

// This is the only constructor offered, so every record built from Python is empty.
inline constexpr const char* correction_vector_result_init = "Make an empty record: no vector, A = 0, 0 iterations, not converged.";
// A(omega) = (1/pi) Re <chi|x>; it is in inverse energy units because x scales as 1/energy.
inline constexpr const char* cv_spectral_function = "A(omega) = (1/pi) Re <chi|x>, in inverse energy units (float).";
inline constexpr const char* cv_iterations = "Conjugate-gradient iterations applied (int).";
inline constexpr const char* cv_converged = "True when the returned x meets ``tol`` as ``correction_vector_spectral_<tag><suffix>`` checks it (bool).";
// Fresh copy per read: setting r.correction_vector[0] = 0 leaves the record's vector unchanged.
inline constexpr const char* cv_correction_vector = R"(
The correction vector x as a new complex array (complex64 for ``_FP32``,
complex128 for ``_FP64``); every read returns a fresh copy.)";

inline constexpr const char* davidson_result = R"(
Lowest eigenpairs found by ``davidson_lowest_<tag><suffix>``. Lists are
copies: changing a read list changes nothing.)";

inline constexpr const char* davidson_eigenvalues = "The lowest eigenvalues, ascending, in energy units (list[float]).";
// Stored as Python lists, so k eigenvectors hold k x dimension complex objects.
inline constexpr const char* davidson_eigenvectors = R"(
The eigenvectors, one list of ``H.dimension()`` complex amplitudes per
eigenvalue, in the same order (list[list[complex]]).)";

inline constexpr const char* real_time_result = R"(
Krylov time evolution from ``time_evolve_<tag><suffix>`` (hbar = 1). Lists
are copies: changing a read list changes nothing.)";

inline constexpr const char* rt_time_grid = "The times t, as given, in inverse energy units (list[float]).";
// Dividing by ||psi0||^2 makes S(0) = 1 for any nonzero psi0; |S(t)|^2 is the return probability.
inline constexpr const char* rt_survival = R"(
Survival amplitude S(t) = <psi0|exp(-iHt)|psi0> / ||psi0||^2 at each time: the
complex amplitude, not its squared modulus (list[complex]).)";
// Indexing example: observables[1][0] is the second observable at the first time.
inline constexpr const char* rt_observables = R"(
<psi(t)|O|psi(t)> in the normalised evolved state, indexed
[observable][time] (list[list[complex]]).)";

// At t = 0, A(0) = A, so C(0) is the thermal expectation <A B>.
inline constexpr const char* ftlm_dynamics_result = R"(
Finite-temperature time correlation from ``ftlm_dynamics_<tag><suffix>``:
C(t) = Tr[exp(-beta H) A(t) B] / Z with A(t) = exp(iHt) A exp(-iHt) (hbar = 1,
k_B = 1). Lists are copies.)";

inline constexpr const char* fd_beta = "Inverse temperature beta, in inverse energy units (float).";
inline constexpr const char* fd_time_grid = "The times t, as given, in inverse energy units (list[float]).";
inline constexpr const char* fd_correlations = "C(t) at each time (list[complex]).";
inline constexpr const char* fd_correlation_errors = "Statistical error of each C(t) from the scatter between random samples (list[float]).";

inline constexpr const char* ftlm_result = R"(
Finite-temperature Lanczos thermodynamics at one inverse temperature, from
``ftlm_<tag><suffix>``. k_B = 1; energies in the units of the operator-sum
coefficients; all values are for the whole system (not per site).)";

// Entry b of each list pairs with beta_grid[b]; for example, z[2] is Z at beta_grid[2].
inline constexpr const char* ftlm_sweep_result = R"(
Finite-temperature Lanczos thermodynamics on a grid of inverse
temperatures, from ``ftlm_sweep_``, ``ftlm_sweep_streamed_`` or
``ftlm_evaluate_sweep_`` (with tag and suffix). Entry b of every per-point
list belongs to ``beta_grid[b]``. k_B = 1; whole-system values. Lists are
copies.)";

inline constexpr const char* ftlm_beta = "Inverse temperature beta = 1/T, in inverse energy units (float).";
// Overflow example: Z behaves like exp(-beta E0), which exceeds the double range once -beta E0 is
// above about 709.
inline constexpr const char* ftlm_z = "Partition function Z = Tr exp(-beta H) (float; inf when it overflows).";
// Returns 0 at beta <= 0 because -ln(Z)/beta has no value at beta = 0.
inline constexpr const char* ftlm_f = "Free energy F = -ln(Z) / beta, in energy units (float; 0 for beta <= 0).";
inline constexpr const char* ftlm_u = "Internal energy U = <H>, in energy units (float).";
inline constexpr const char* ftlm_c = "Specific heat C = beta^2 (<H^2> - <H>^2) of the whole system, k_B = 1 (float).";
inline constexpr const char* ftlm_s = "Entropy S of the whole system, k_B = 1 (float).";
inline constexpr const char* ftlm_obs = "Thermal expectation <O> of each observable, in the order given (list[complex]).";
inline constexpr const char* ftlm_obs_err = "Statistical error bar of each expectation, same order (list[float]).";
inline constexpr const char* ftlm_dimension = "Hilbert-space dimension D used by the estimators (int).";
// Kish's number is (sum w)^2 / sum w^2. It equals the sample count when all weights are equal and
// is smaller otherwise.
inline constexpr const char* ftlm_eff = "Kish's effective number of random samples (float).";

inline constexpr const char* sweep_beta_grid = "The inverse temperatures, in the order given (list[float]).";
inline constexpr const char* sweep_z = "Partition function Z per grid point (list[float]; inf where it overflows).";
inline constexpr const char* sweep_f = "Free energy F = -ln(Z) / beta per grid point, energy units (list[float]).";
inline constexpr const char* sweep_u = "Internal energy U = <H> per grid point, energy units (list[float]).";
inline constexpr const char* sweep_c = "Specific heat C = beta^2 (<H^2> - <H>^2) per grid point, whole system (list[float]).";
// At beta = 0, Z = D, so S = ln D. Example: 10 unconstrained spins 1/2 give D = 1024 and S = 10 ln
// 2, about 6.93.
inline constexpr const char* sweep_s = R"(
Entropy S per grid point, whole system, k_B = 1 (list[float]): the closed
form S = ln Z + beta U at each point, independent of the other grid points;
ln(D) at beta = 0, the logarithm of the estimated ground-state degeneracy at
large beta, and 0 where the estimate would be negative.)";
inline constexpr const char* sweep_obs = "Thermal expectations indexed [observable][grid point] (list[list[complex]]).";
// Same layout as sweep_obs: obs_err[k][b] is the error bar of obs[k][b].
inline constexpr const char* sweep_obs_err = "Error bars indexed [observable][grid point] (list[list[float]]).";
inline constexpr const char* sweep_eff = "Kish's effective number of random samples per grid point (list[float]).";

// Sampling is done once, and the stored samples can then be evaluated on several beta grids; they
// must be evaluated by the function with the matching suffix.
inline constexpr const char* ftlm_samples = R"(
Stored random-vector samples of the finite-temperature Lanczos method, made
by ``ftlm_sample_<tag><suffix>`` and evaluated on any grid of inverse
temperatures by ``ftlm_evaluate_sweep_<tag><suffix>`` of the same suffix.
Opaque: only the number of samples can be read.)";

inline constexpr const char* ftlm_samples_len = "Number of stored samples (int).";

}  // namespace vantrel::bindings::doc
