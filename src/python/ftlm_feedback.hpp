// The warning of the finite-temperature functions when their Boltzmann
// weights count as one level Ritz values that may be distinct levels, as the
// samples' error bounds show (thermo/level_merge_evidence.hpp): at the β
// asked that merge changes the result.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdio>
#include <string>

#include "python/solver_feedback.hpp"
#include "thermo/ftlm_records.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// Issues RuntimeWarning "<function>: at beta=<β> [and at <n> more grid points]
// the <lowest|highest> level merges Ritz values <split> apart that may be
// distinct levels; the result counts them as one (more n_steps or FP64 may
// resolve them)", attributed to the caller's line; nothing when
// merge.points is 0.
template <class Real>
void warn_level_merge(const std::string& function, const LevelMergeT<Real>& merge) {
  if (merge.points == 0) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", static_cast<double>(merge.beta));
  std::string message = function + ": at beta=" + text;
  if (merge.points > 1) message += " and at " + std::to_string(merge.points - 1) + " more grid points";
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(merge.split));
  message += std::string(" the ") + (merge.beta < Real(0) ? "highest" : "lowest") + " level merges Ritz values " +
             text + " apart that may be distinct levels; the result counts them as one (more n_steps or FP64 may "
             "resolve them)";
  warn(message);
}

}  // namespace vantrel::bindings
