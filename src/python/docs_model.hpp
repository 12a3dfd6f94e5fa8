// Help texts of the precision-free model layer: the module, the submodule
// `models`, the operator records and sums, the sites, sectors, the device
// selector and the bases. Each text is written once; a text shared by several
// classes (the five bases) says so instead of naming one of them.
#pragma once

namespace vantrel::bindings::doc {

// Help text for the compiled module as a whole. Every R"( here is followed by a line break, so
// each raw text begins with an empty line. The tag and suffix scheme it sets out (Serial or CPU,
// _FP64 or _FP32) gives four Hamiltonian classes, and the results texts write that scheme as
// <tag><suffix>.
inline constexpr const char* module = R"(
Compiled core of vantrel: matrix-free Hamiltonians of finite lattice models
and Krylov methods on them.

Build a model from a basis (``SpinHalfBasis``, ``FermionBasis``,
``HubbardBasis``, ``TJBasis``), a site model (``SpinHalfSite``, ...) and an
``OpSum``; build a Hamiltonian ``MatrixFreeHamiltonian<tag><suffix>`` from
them and hand it to the solver functions of the same tag and suffix:

- tag ``Serial`` applies H on the calling thread, ``CPU`` in parallel on the
  OpenMP thread pool;
- suffix ``_FP64`` works in double precision (complex128 / float64 arrays),
  ``_FP32`` in single precision (complex64 / float32).

Ctrl-C raises KeyboardInterrupt within about a second wherever a call runs
for seconds (building a basis or a Hamiltonian, a large ``H.apply``, the
checks of a first solve, every solver step); the interrupted basis or
Hamiltonian is not created.

Conventions: energies are in the units of the operator-sum coefficients;
time evolution uses hbar = 1, so times are in inverse energy units; the
thermodynamics uses k_B = 1 and beta = 1/T in inverse energy units; the
specific heat C and the entropy S are whole-system values, not per site.
Every call holds the Python interpreter lock for its whole duration, so
other Python threads wait and Ctrl-C reaches a call only in the main thread:
run solves in the main thread, and side by side in processes (README,
Threads). At exit, objects held by a thread still running are not reported
as leaked.)";

// Describes the two chains whose texts, heisenberg and ising, follow below. Both are spin-1/2
// sums, so their L limit of 63 is the same as the SpinHalfBasis limit on N.
inline constexpr const char* models = R"(
Ready-made operator sums of one-dimensional spin-1/2 chains.

Both classes are ``OpSum`` objects filled by their constructor; more terms
can be added with ``+=``. Use them with ``SpinHalfBasis`` and
``SpinHalfSite``.)";

// ---------------------------------------------------------------- operators

inline constexpr const char* operator_factor = R"(
One local operator of a term: an operator name acting on one site.

The name is checked only when a Hamiltonian is built, against the operator
names of its site model (see ``SpinHalfSite``, ``FermionSite``, ...).)";

// The site is documented as a 32-bit signed int. That is the same range whose overflow op_sum_iadd
// reports as "std::bad_cast" when a tuple carries the site.
inline constexpr const char* operator_factor_init = R"(
Make the factor ``op`` acting on ``site``.

Parameters
----------
op : str
    Operator name, for example ``"Sz"``, ``"Sp"``, ``"Cdag"``, ``"CdagUp"``.
site : int
    Site index, counted from 0 (32-bit signed).)";

// One-line field texts are plain literals rather than raw strings, so they carry no leading line
// break.
inline constexpr const char* factor_op = "Operator name (str).";
inline constexpr const char* factor_site = "Site index the operator acts on, counted from 0 (int).";

// Order rule, traced: the factors [Sp(0), Sm(1)] stand for Sm(1) Sp(0). Sp raises site 0 first,
// then Sm lowers site 1. term_factors and op_sum_iadd state the same first-acting-first
// convention, so any change to it must be made in all three texts.
inline constexpr const char* operator_term = R"(
One term of an operator sum: a complex coefficient times an ordered product
of ``OperatorFactor`` objects.

The first factor of ``factors`` acts first on a state, so the factors
[F1, F2, ...] stand for the product ... F2 F1.)";

// A default term has a zero coefficient and no factors. Because op_sum keeps zero coefficients,
// appending it still adds one to size().
inline constexpr const char* operator_term_init = "Make a term with coefficient 0j and no factors.";

// Conversion example: the int 2 becomes 2+0j, and the float 0.5 becomes 0.5+0j.
inline constexpr const char* term_coeff = R"(
Complex coefficient of the term, in the energy units of the model (complex;
floats and ints are accepted and converted).)";

// Live views versus a new list, traced. After f = term.factors, the line f[0].site = 3 changes the
// term. The line f.append(x) changes only f, because each read builds a fresh list.
inline constexpr const char* term_factors = R"(
The factors of the term, first-acting first (list[OperatorFactor]).

Reading returns a new list whose items are live views of the term's own
factors: setting a field of an item changes the term. Assigning a list
replaces all factors with copies of the given ones.)";

// LocalOp("Sz", 2) adds the same term as the tuple (1, "Sz", 2): coefficient 1 and a single
// factor.
inline constexpr const char* local_op = R"(
A named local operator on one site; ``ops += LocalOp(name, site)`` adds the
term 1 * name(site) to an ``OpSum``.)";

inline constexpr const char* local_op_init = R"(
Make the local operator ``name`` on ``site``.

Parameters
----------
name : str
    Operator name as the site model defines it.
site : int
    Site index, counted from 0.)";

inline constexpr const char* local_op_name = "Operator name (str).";
inline constexpr const char* local_op_site = "Site index, counted from 0 (int).";

// Appending an expression of terms [T1, T2] with += adds copies of T1 and then T2, keeping that
// order.
inline constexpr const char* op_sum_expr = R"(
A list of terms that ``ops += expr`` appends to an ``OpSum`` in order.)";

// Positional only: the first term must be passed without the keyword term=.
inline constexpr const char* op_sum_expr_init = R"(
Make an expression holding one copy of ``term``.

Parameters
----------
term : OperatorTerm
    The first term; further terms are set through ``terms``. Positional
    only.)";

// Follows the same live-view and copy rule as term_factors, one level up, with terms in place of
// factors.
inline constexpr const char* expr_terms = R"(
The expression's terms (list[OperatorTerm]).

Reading returns a new list whose items are live views of the expression's
own terms; assigning a list replaces all terms with copies of the given
ones.)";

// No merging, traced: appending (1, "Sz", 0) twice leaves size() at 2. A Hamiltonian built after
// that keeps both terms, and later += calls do not reach it.
inline constexpr const char* op_sum = R"(
An operator sum: an ordered list of terms, each a complex coefficient times a
product of local operators.

Fill it with ``+=`` (see ``__iadd__``) or ``add_term``. Terms are kept exactly
as added: equal terms are not merged and zero coefficients are not dropped.
A Hamiltonian copies the sum when it is built, so later changes to the sum do
not change an existing Hamiltonian.)";

inline constexpr const char* op_sum_init = "Make an empty operator sum.";

inline constexpr const char* op_sum_add_term = R"(
Append a copy of ``term``.

Parameters
----------
term : OperatorTerm
    The term to append. Positional only.)";

// Tuple parsing, traced. (0.5, "Sp", 0, "Sm", 1) has length 5 and gives 0.5 * Sm(1) Sp(0). Lengths
// 4 and 1 raise ValueError. A site of 2**31 raises RuntimeError "std::bad_cast". Because the sum
// is unchanged after any error, a tuple that fails part-way adds none of its factors. Returning
// the same object means that HeisenbergChain += ... still yields a HeisenbergChain.
inline constexpr const char* op_sum_iadd = R"(
Append terms in place and return this same sum object (its class, OpSum
or a ``models`` chain, is unchanged).

The right-hand side is one of:

- a tuple ``(coeff, op1, site1, op2, site2, ...)`` of odd length >= 3: the
  term coeff * ... op2(site2) op1(site1); **op1 acts first**. ``coeff`` is a
  number (complex, float or int), each ``op`` a str and each ``site`` an int;
- a ``LocalOp``: the term 1 * name(site);
- an ``OperatorTerm``: a copy of that term;
- an ``OpSumExpr``: a copy of each of its terms, in order.

Operator names and sites are not checked here; the Hamiltonian checks them
when it is built.

Raises
------
ValueError
    A tuple of even length or shorter than 3.
RuntimeError
    "std::bad_cast": a tuple item of the wrong kind (a coefficient that is
    not a number, an operator name that is not a str, or a site that is not
    an int in the 32-bit range). The sum is unchanged after any error.
TypeError
    Any other right-hand side (a list, another OpSum, a number).)";

inline constexpr const char* op_sum_clear = "Remove every term.";
inline constexpr const char* op_sum_size = "Number of terms (int).";
// Unlike term_factors and expr_terms, which hand out live views of items, this returns copies of
// the terms. Editing them leaves the sum untouched.
inline constexpr const char* op_sum_terms = R"(
Copies of the terms, in the order they were added (list[OperatorTerm]).
Changing a returned term does not change the sum.)";

// -------------------------------------------------------------------- sites

inline constexpr const char* site = R"(
Base class of the local site models; it cannot be built itself.

A site model defines the operator names of an ``OpSum`` and how they act on
one site. It must match the basis: spin-1/2 and fermion sites use one bit per
site, Hubbard and t-J sites two.)";

// Sz is +-1/2 because S = sigma/2. On two sites, state 0b01 has site 0 up and site 1 down.
inline constexpr const char* spin_half_site = R"(
Spin-1/2 site model (S = sigma/2), for ``SpinHalfBasis``.

Operators: ``"Sz"`` (+-1/2), ``"Sp"`` (S+), ``"Sm"`` (S-), ``"Sx"`` and
``"Sy"``. Bit k of a basis state set means site k is up.)";

// Sx = (S+ + S-)/2, which is why it is written as 0.5*Sp + 0.5*Sm. The RuntimeError repeats the
// "no compiled form" case listed in hamiltonian_init.
inline constexpr const char* spin_s_site = R"(
Spin-S site model with local dimension d = 2S + 1, for ``SpinSBasis``.

Operators: ``"Sz"``, ``"Sp"`` and ``"Sm"`` (write Sx as 0.5*Sp + 0.5*Sm). It
has no compiled form, so a Hamiltonian built with a non-empty operator sum on
it raises RuntimeError.)";

// Rounding examples: S = 1 gives d = 3, and S = 1.2 gives 3.4, which rounds to 3. The site accepts
// 1.2, but spin_s_basis_init accepts only multiples of 1/2.
inline constexpr const char* spin_s_site_init = R"(
Make a spin-S site.

Parameters
----------
S : float, default 0.5
    The spin; d = 2S + 1 is rounded to the nearest integer.

Raises
------
RuntimeError
    S <= 0 (or not a number), or 2S + 1 beyond the int range.)";

inline constexpr const char* spin_s_spin = "The spin S (float).";
inline constexpr const char* spin_s_dimension = "Local dimension d = 2S + 1 (int): levels per site.";

// Sign example: in state 0b101 (sites 0 and 2 occupied), C on site 2 passes one occupied site
// below it and picks up -1.
inline constexpr const char* fermion_site = R"(
Spinless-fermion site model, for ``FermionBasis``.

Operators: ``"N"`` (number), ``"C"`` (annihilate), ``"Cdag"`` (create) and
``"Id"`` (identity). Fermion signs follow the site order: an operator on site
k picks up (-1) for every occupied site below k.)";

// Mode 2k is site k up and mode 2k+1 is site k down, matching the bit layout in hubbard_basis.
// Example: with modes 0, 1 and 2 occupied, CDn on site 1 (mode 3) passes three occupied modes, so
// its sign is -1.
inline constexpr const char* hubbard_site = R"(
Hubbard (spin-1/2 electron) site model, for ``HubbardBasis``.

Operators: ``"Nup"``, ``"Ndn"``, ``"Nupdn"`` (double occupancy), ``"CUp"``,
``"CDn"``, ``"CdagUp"``, ``"CdagDn"``. Fermion signs follow the mode order
site 0 up, site 0 down, site 1 up, ...)";

// Example: CdagUp on a site that already holds a down electron gives zero rather than a doubly
// occupied site.
inline constexpr const char* tj_site = R"(
t-J site model (electrons without double occupancy), for ``TJBasis``.

Operators: ``"Nup"``, ``"Ndn"``, ``"CUp"``, ``"CDn"``, ``"CdagUp"``,
``"CdagDn"``; a creation operator never makes a doubly occupied site. Fermion
signs as for ``HubbardSite``.)";

// Serves every site model without parameters; SpinSSite has its own constructor text because it
// takes S.
inline constexpr const char* site_init = "Make the site model (it has no parameters).";

// ------------------------------------------------------------------ sector

inline constexpr const char* sector = R"(
Symmetry-sector constraints of a basis; an empty list means unconstrained.

Each basis reads only its own fields: ``sz`` (total Sz, spin bases), ``nup``
and ``ndn`` (up and down electron numbers, Hubbard and t-J), ``n`` (particle
number, spinless fermions); ``nb`` is carried but read by no basis. A basis
copies the sector when it is built.)";

inline constexpr const char* sector_init = "Make a sector with every list empty (no constraint).";
// Total Sz of N spins 1/2 is a multiple of 1/2. For N = 3 the possible values are +-1/2 and +-3/2,
// so any other value keeps no state.
inline constexpr const char* sector_sz = R"(
Allowed values of the total Sz (list[float]), finite numbers: a spin basis
refuses NaN or +-inf with ValueError. Reading returns a copy; assign a list
to change it.)";
inline constexpr const char* sector_nup = "Allowed numbers of up electrons (list[int]); a copy on reading.";
inline constexpr const char* sector_ndn = "Allowed numbers of down electrons (list[int]); a copy on reading.";
inline constexpr const char* sector_n = "Allowed particle numbers of spinless fermions (list[int]); a copy on reading.";
inline constexpr const char* sector_nb = "Carried with the sector; no basis reads it (list[int]).";
// The five lists are sz, nup, ndn, n and nb. A sector with only nb set therefore reports False
// here, yet it constrains no basis.
inline constexpr const char* sector_unconstrained = "True when all five lists are empty.";

// ------------------------------------------------------------------ device

// The errors of a device string, shared by Device and the runtime start functions.
#define VANTREL_DOC_DEVICE_STRING_RAISES \
  "Raises\n------\nValueError\n    \"stoi\": the text after the colon does not start with a number.\nIndexError\n    \"stoi\": the number is outside the 32-bit int range."

// The id is stored but selects no hardware, consistent with device_gpu_count being 0.
inline constexpr const char* device = R"(
Device selector: one integer ``id``. This build has host back-ends only, so
the id is recorded but selects nothing.)";

// The closing )" is followed by the Raises macro, and the adjacent literals join into one text;
// the empty last line of the raw string separates the two. Examples: "cpu:3" gives 3, " x: 7abc"
// gives 7 because stoi skips blanks and ignores the trailing text, "gpu" gives 0 because it has no
// colon, and "cpu:" raises ValueError.
inline constexpr const char* device_init = R"(
Make a device selector.

- ``Device()``: id 0.
- ``Device(device_string)``: ``"cpu"`` or ``""`` give 0; otherwise, if the
  text has a colon, the number after the first colon (read like C++
  ``std::stoi``: leading blanks and a sign allowed, trailing text ignored);
  text without a colon gives 0.
- ``Device(device_id)``: that id.

)" VANTREL_DOC_DEVICE_STRING_RAISES;

// These four texts describe fixed answers of a host-only build.
inline constexpr const char* device_id = "The device id (int).";
inline constexpr const char* device_is_gpu_build = "False: this build has no GPU back-end.";
inline constexpr const char* device_backend_name = "Name of the parallel back-end: \"openmp\".";
inline constexpr const char* device_gpu_count = "Number of GPUs this build can use: 0.";

// ------------------------------------------------------------------ models

inline constexpr const char* heisenberg = R"(
XXZ Heisenberg chain of spins 1/2 (S = sigma/2):

    H = sum_b [ J/2 (S+_b S-_c + S-_b S+_c) + Jz Sz_b Sz_c ],  c = b + 1,

over the bonds (0,1), ..., (L-2, L-1), plus (L-1, 0) when ``pbc``.)";

// Bond count, traced: L = 4 with pbc gives (0,1), (1,2), (2,3) and (3,0); without pbc it gives the
// first three. The J/2 (S+S- + S-S+) part equals J (SxSx + SySy).
inline constexpr const char* heisenberg_init = R"(
Build the chain's operator sum.

Parameters
----------
L : int
    Number of sites, at most 63 (more than any basis holds raises
    ValueError at once); L <= 0 gives the empty sum.
J : float, default 1.0
    Transverse (XY) exchange, in energy units.
Jz : float, default 1.0
    Longitudinal exchange, in energy units.
pbc : bool, default False
    Periodic chain (adds the bond L-1, 0). Only True or False.)";

// Why the critical point is at h = J/2: in Pauli units, -J Sz Sz = -(J/4) sigma^z sigma^z and -h
// Sx = -(h/2) sigma^x. The known Ising critical point, J/4 = h/2, gives h = J/2.
inline constexpr const char* ising = R"(
Transverse-field Ising chain of spins 1/2 (S = sigma/2):

    H = -J sum_b Sz_b Sz_c - h sum_j Sx_j,  c = b + 1,

over the bonds (0,1), ..., (L-2, L-1), plus (L-1, 0) when ``pbc``; critical
at h = J/2 in these units.)";

inline constexpr const char* ising_init = R"(
Build the chain's operator sum.

Parameters
----------
L : int
    Number of sites, at most 63 (more than any basis holds raises
    ValueError at once); L <= 0 gives the empty sum.
J : float, default 1.0
    Ising coupling, in energy units.
h : float, default 1.0
    Transverse field, in energy units.
pbc : bool, default False
    Periodic chain (adds the bond L-1, 0). Only True or False.)";

// ------------------------------------------------------------------- bases

inline constexpr const char* basis = R"(
Base class of the Hilbert-space bases; it cannot be built itself.

A basis is the ordered list of basis states of a lattice (optionally
restricted to a symmetry sector), fixed when it is built. A state is an
unsigned 64-bit integer; its index is its position in increasing order.)";

// Without a constraint the state equals its index, so nothing is listed. With N = 2 and sz = [0],
// the states are 1 and 2 (0b01 and 0b10), at indices 0 and 1.
inline constexpr const char* spin_half_basis = R"(
Basis of N spins 1/2: bit k of a state is site k (set = up). With a ``sz``
constraint it lists the states whose total Sz is one of the given values;
without one it is every integer below 2^N (kept implicit, no memory).)";

// Example: N = 3 with n = [1] keeps the states 1, 2 and 4.
inline constexpr const char* fermion_basis = R"(
Basis of N spinless-fermion modes: bit k of a state is site k (set =
occupied). A constraint ``n`` keeps the states with one of the given
particle numbers.)";

// Only the first value of nup and of ndn is used here, whereas tj_basis keeps every listed number.
// N = 31 uses 62 bits, which is why the limit is 31.
inline constexpr const char* hubbard_basis = R"(
Basis of N Hubbard sites: bit 2k is site k up, bit 2k+1 site k down. The
constraints ``nup`` and ``ndn`` fix the up and down electron numbers (the
first value of each list is used).)";

inline constexpr const char* tj_basis = R"(
Basis of N t-J sites (no doubly occupied site): bit 2k is site k up, bit
2k+1 site k down. The constraints ``nup`` and ``ndn`` keep the states with
one of the listed up and down electron numbers.)";

// Digit example: with N = 2 and S = 1 (d = 3), state 5 = 1*3 + 2. Site 0 has level 2 (Sz = 1) and
// site 1 has level 1 (Sz = 0).
inline constexpr const char* spin_s_basis = R"(
Basis of N spins S: a state is a base-d number (d = 2S + 1) whose digit k is
the level of site k, Sz = digit - S. A ``sz`` constraint keeps the states of
that total Sz (the first value is used).)";

// Memory example: a listed basis of 1,000,000 states takes 8,000,000 bytes. The limits 63 and 31
// keep 1 or 2 bits per site within 64 bits.
inline constexpr const char* basis_init = R"(
Enumerate the basis states of ``N`` sites in ``sector``.

Parameters
----------
N : int
    Number of sites: 1 to 63 for spin-1/2 and fermions, 1 to 31 for Hubbard
    and t-J.
sector : Sector, default Sector()
    Constraints; an empty sector keeps every state.

Cost: time and memory proportional to the number of candidate states
(8 bytes per kept state). The list is reserved before it is filled, so a
list that does not fit is refused at once; Ctrl-C stops the enumeration
within milliseconds (KeyboardInterrupt, no basis is made).

Raises
------
RuntimeError
    N outside the allowed range.
ValueError
    A ``sz`` value that is NaN or infinite (spin-1/2 basis), or
    "vector::reserve": a basis too large to list.
MemoryError
    The list does not fit in memory; the message names the basis, its
    sector, the number of states and their bytes.)";

// d^N limit example: for S = 1, 3^40 (about 1.2e19) fits in 64 bits, while 3^41 (about 3.6e19)
// does not.
inline constexpr const char* spin_s_basis_init = R"(
Enumerate the basis states of ``N`` spins ``S`` in ``sector``.

Parameters
----------
N : int
    Number of sites (>= 1; d^N must fit in 64 bits).
S : float, default 0.5
    The spin, a positive multiple of 1/2 (0.5, 1.0, 1.5, ...); d = 2S + 1
    levels per site.
sector : Sector, default Sector()
    Constraint on the total Sz (a finite number); an empty sector keeps
    every state.

Raises
------
RuntimeError
    N < 1.
ValueError
    S not a positive multiple of 1/2, a ``sz`` value that is NaN or
    infinite, or "vector::reserve" for a basis too large to list.
MemoryError
    The list does not fit in memory (refused before the enumeration, which
    Ctrl-C stops within milliseconds).)";

inline constexpr const char* basis_size = "Number of basis states, the Hilbert-space dimension (int).";
// Because indices follow increasing order, state(i) < state(i+1) for every valid i.
inline constexpr const char* basis_state = R"(
The basis state (an unsigned 64-bit integer) at index ``i``.

Parameters
----------
i : int
    Index, 0 <= i < size(). Positional only.

Raises
------
IndexError
    ``i`` >= size().)";

// index raises RuntimeError for a non-basis state; contains answers the same question without
// raising.
inline constexpr const char* basis_index = R"(
The index of basis state ``state``.

Parameters
----------
state : int
    A basis state (unsigned 64-bit). Positional only.

Raises
------
RuntimeError
    "State not present in basis".)";

inline constexpr const char* basis_contains = R"(
True when ``state`` (an unsigned 64-bit integer) is a basis state.
Positional only.)";

inline constexpr const char* basis_nsites = "Number of sites N the basis was built with (int).";
inline constexpr const char* spin_s_basis_spin = "The spin S (float).";
inline constexpr const char* spin_s_basis_dimension = "Levels per site d = 2S + 1 (int).";

}  // namespace vantrel::bindings::doc
