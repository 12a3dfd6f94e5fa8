// What the solver functions tell Python besides their results: a
// RuntimeWarning when a run stopped without converging (the returned values
// are then the last estimates), and the interrupt check that lets Ctrl-C stop
// a running solve with KeyboardInterrupt.
#pragma once

#include <nanobind/nanobind.h>

#include <string>

namespace vantrel::bindings {

namespace nb = nanobind;

// Issues RuntimeWarning "<function> did not converge within <steps> steps
// (tol=<tol>); <what> is the last estimate" attributed to the caller's line.
// A warning filter that turns it into an error raises that error instead.
void warn_not_converged(const std::string& function, int steps, double tol, const char* what);

// Installs the solvers' interrupt check: between steps it runs Python's
// pending signal handlers, and when one raises (KeyboardInterrupt on Ctrl-C)
// it throws that exception through the solver back to Python.
void install_interrupt_check();

}  // namespace vantrel::bindings
