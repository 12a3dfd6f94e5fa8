// What the module reports when the interpreter exits. nanobind lists the
// instances of this module's classes still alive when its type records are
// torn down ("leaked N instances ... reference counting issue"). A thread
// still running Python code at exit (a daemon thread in the middle of a solve,
// say) never unwinds its frames, so the objects they hold are abandoned, not
// leaked; the report would only alarm. It is therefore switched off for an
// exit that leaves such a thread behind and kept for every other exit, where
// an object left alive does point to a reference-counting fault.
#pragma once

#include <nanobind/nanobind.h>

namespace vantrel::bindings {

// Registers the exit check with `atexit`. Its handlers run after the
// interpreter has joined the non-daemon threads, so any other thread with a
// Python frame at that point is one that exit abandons.
void register_exit_report_check();

}  // namespace vantrel::bindings
