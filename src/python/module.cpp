// Entry point of the `_vantrel_cpp` extension. NB_MODULE provides the
// multi-phase module definition (one exec step, no sub-interpreter support),
// starts the binding runtime for the domain "vantrel" and turns a failed
// registration into ImportError: a pending Python error is chained under
// "Encountered an error while initializing the extension.", any other
// standard exception carries its own text. It also installs the check that
// lets Ctrl-C stop a running solve, and the exit check that keeps objects held
// by a thread still running at exit out of nanobind's leak report.
#include <nanobind/nanobind.h>

#include "python/docs_model.hpp"
#include "python/exit_report.hpp"
#include "python/registration.hpp"
#include "python/solver_feedback.hpp"

NB_MODULE(_vantrel_cpp, m) {
  m.doc() = vantrel::bindings::doc::module;
  // NumPy is imported with the module (where it is installed), so that
  // turning a result into an array never runs an import, which a Ctrl-C
  // arriving just as a solve returns would break into a TypeError.
  try {
    nanobind::module_::import_("numpy");
  } catch (const nanobind::python_error&) {  // not installed: arrays fail when first made
  }
  vantrel::register_model_bindings(m);
  vantrel::fp32::register_precision_bindings(m);
  vantrel::fp64::register_precision_bindings(m);
  vantrel::bindings::install_interrupt_check();
  vantrel::bindings::register_exit_report_check();
}
