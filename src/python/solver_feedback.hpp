// What the solver functions tell Python besides their results: a
// RuntimeWarning when a run stopped without converging (the returned values
// are then the last estimates) or was given an H without states (the values
// are then the zero-filled results), and the interrupt check that lets Ctrl-C stop
// a running solve with KeyboardInterrupt.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

#include "model/basis.hpp"
#include "solvers/lanczos.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// Issues RuntimeWarning `message`, attributed to the caller's line; a warning
// filter that turns it into an error raises that error instead.
void warn(const std::string& message);

// Issues RuntimeWarning "<function> did not converge within <steps> steps
// (tol=<tol>); <what> is the last estimate" attributed to the caller's line,
// followed by "; <remedy>" when a remedy is given.
// A warning filter that turns it into an error raises that error instead.
void warn_not_converged(const std::string& function, int steps, double tol, const char* what,
                        const std::string& remedy = {});

// Issues RuntimeWarning "<function>: the returned ground state did not settle
// in single precision (…)" with the vector's energy, its error bound and
// residual and the run's Ritz value, when `check` is not settled; nothing
// otherwise.
void warn_if_unsettled(const std::string& function, const GroundVectorCheck& check);
// "its energy … (taken in double), residual …, the run's Ritz value …" of a
// single-precision ground-state vector.
std::string vector_figures(const GroundVectorCheck& check);

// Issues RuntimeWarning "<function>: H has dimension 0: <basis label> holds no
// states; the results are zeros and empty arrays", attributed to the caller's
// line, when `basis` is empty; nothing otherwise.
void warn_if_no_states(const std::string& function, const Basis& basis);

// Issues RuntimeWarning "<function>: <parameter> = <value> is not positive;
// the results are zeros and empty arrays", attributed to the caller's line,
// when `value` <= 0 and `basis` holds states (an empty one has had its own
// warning); nothing otherwise. Returns whether it warned.
bool warn_if_count_not_positive(const std::string& function, const Basis& basis, const char* parameter,
                                long long value);

// The finite-temperature functions' form: warns for n_random, else for n_steps.
void warn_if_no_samples(const std::string& function, const Basis& basis, int n_random, int n_steps);

// Installs the solvers' interrupt check: between steps it runs Python's
// pending signal handlers, and when one raises (KeyboardInterrupt on Ctrl-C)
// it throws that exception through the solver back to Python.
void install_interrupt_check();

}  // namespace vantrel::bindings
