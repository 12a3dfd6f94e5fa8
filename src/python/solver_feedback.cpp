/*
 * Builds the RuntimeWarning texts that the solver bindings issue for unconverged runs, unsettled
 * single-precision ground states, empty bases and non-positive sample counts, all through warn,
 * and installs the Python signal check that the solvers call between steps. Because warnings go
 * through PyErr_WarnEx, a filter that turns them into errors surfaces as nb::python_error.
 */
#include "python/solver_feedback.hpp"

#include <cstdio>

#include "base/interrupt.hpp"

namespace vantrel::bindings {

void warn(const std::string& message) {
  if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw nb::python_error();
}

void warn_not_converged(const std::string& function, int steps, double tol, const char* what,
                        const std::string& remedy) {
  char tol_text[32];
  // %.3g keeps the tolerance short: 1e-10 prints as 1e-10 and 0.000123456 as 0.000123, and 32
  // bytes hold any double in this format.
  std::snprintf(tol_text, sizeof tol_text, "%.3g", tol);
  std::string message = function + " did not converge within " + std::to_string(steps) + " steps (tol=" +
                        tol_text + "); " + what + " the last estimate";
  if (!remedy.empty()) message += "; " + remedy;
  warn(message);
}

std::string vector_figures(const GroundVectorCheck& check) {
  char numbers[192];
  std::snprintf(numbers, sizeof numbers,
                "its energy %.10g (taken in double), residual %.3g, the run's Ritz value %.10g", check.energy,
                check.residual, check.ritz_value);
  return numbers;
}

void warn_if_unsettled(const std::string& function, const GroundVectorCheck& check) {
  if (check.settled()) return;
  char bound[160];
  // Pluralises the count, so 1 gives "1 restart" while 0 or 2 give "restarts".
  std::snprintf(bound, sizeof bound, "; it may lie up to %.3g above the ground state after %d restart%s from it",
                check.error_bound, check.refinements, check.refinements == 1 ? "" : "s");
  const std::string message = function + ": the returned ground state did not settle in single precision: " +
                              vector_figures(check) + bound + "; the _FP64 function gives it to double precision";
  warn(message);
}

void warn_if_no_states(const std::string& function, const Basis& basis) {
  if (basis.size() != 0) return;
  const std::string message = function + ": H has dimension 0: " + basis.label() +
                              " holds no states; the results are zeros and empty arrays";
  warn(message);
}

bool warn_if_count_not_positive(const std::string& function, const Basis& basis, const char* parameter,
                                long long value) {
  // An empty basis returns false because warn_if_no_states has already reported it, and a positive
  // count also returns false.
  if (value > 0 || basis.size() == 0) return false;
  const std::string message = function + ": " + parameter + " = " + std::to_string(value) +
                              " is not positive; the results are zeros and empty arrays";
  warn(message);
  return true;
}

// n_steps is checked only when n_random did not warn, so each call issues at most one count
// warning.
void warn_if_no_samples(const std::string& function, const Basis& basis, int n_random, int n_steps) {
  if (!warn_if_count_not_positive(function, basis, "n_random", n_random))
    warn_if_count_not_positive(function, basis, "n_steps", n_steps);
}

namespace {
// Runs on the solver's calling thread, which holds the interpreter lock.
void raise_pending_signal() {
  // PyErr_CheckSignals runs the pending handlers, and a nonzero result means one raised, such as
  // KeyboardInterrupt. Throwing lets that exception unwind through the solver back to Python.
  if (PyErr_CheckSignals() != 0) throw nb::python_error();
}
}  // namespace

void install_interrupt_check() { detail::set_interrupt_check(&raise_pending_signal); }

}  // namespace vantrel::bindings
