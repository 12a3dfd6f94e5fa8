#include "python/exit_report.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

namespace {
// True when a thread other than the calling one has a Python frame: a key of
// sys._current_frames() (thread id → its innermost frame) other than the
// caller's id. The caller itself, running the atexit handlers, may have none.
bool other_thread_runs_python() {
  const nb::dict frames = nb::borrow<nb::dict>(nb::module_::import_("sys").attr("_current_frames")());
  const unsigned long self = PyThread_get_thread_ident();
  for (const auto& [thread_id, frame] : frames) {
    if (nb::cast<unsigned long>(thread_id) != self) return true;
  }
  return false;
}
}  // namespace

void register_exit_report_check() {
  nb::module_::import_("atexit").attr("register")(nb::cpp_function([] {
    if (other_thread_runs_python()) nb::set_leak_warnings(false);
  }));
}

}  // namespace vantrel::bindings
