// Registration of a solver function: every function whose first parameter is
// the Hamiltonian goes through def_solver, so that each call first warns when
// H has no states (the solver still runs and returns its zero-filled result).
// The solver is a plain function, either f(H, args...) or, when it names itself
// in its own warnings, f(name, H, args...); the registered callable has the
// parameters (H, args...) with f's types and the given names and defaults, and
// its help text is the solver's own followed by doc::solver_notes, which
// states what every solver shares. A memory refusal from anywhere inside the
// solve names the function as the user called it.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <utility>

#include "base/memory_request.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "python/docs_solvers.hpp"
#include "python/solver_feedback.hpp"

namespace vantrel::bindings {

namespace nb = nanobind;

// Registers (H, args...) → solve(H, args...) behind the empty-space warning.
template <class Result, class Hamiltonian, class... Args, class Solve, class... Extra>
void def_checked(nb::module_& m, const std::string& name, Solve solve, const char* doc, const Extra&... extra) {
  const std::string help = std::string(doc) + "\n" + doc::solver_notes;  // nanobind keeps its own copy
  m.def(
      name.c_str(),
      [name, solve](const Hamiltonian& H, Args... args) -> Result {
        warn_if_no_states(name, *H.basis());
        try {
          return solve(H, std::forward<Args>(args)...);
        } catch (const detail::MemoryRefused& refused) {  // named as the user called it
          detail::MemoryRequest request = refused.request();
          request.call = name;
          throw detail::MemoryRefused(std::move(request));
        }
      },
      extra..., help.c_str());
}

template <class Result, class Real, class ExecSpace, class... Args, class... Extra>
void def_solver(nb::module_& m, const std::string& name,
                Result (*solve)(const MatrixFreeHamiltonianT<Real, ExecSpace>&, Args...), const char* doc,
                const Extra&... extra) {
  def_checked<Result, MatrixFreeHamiltonianT<Real, ExecSpace>, Args...>(m, name, solve, doc, extra...);
}

template <class Result, class Real, class ExecSpace, class... Args, class... Extra>
void def_solver(nb::module_& m, const std::string& name,
                Result (*solve)(const std::string&, const MatrixFreeHamiltonianT<Real, ExecSpace>&, Args...),
                const char* doc, const Extra&... extra) {
  using Hamiltonian = MatrixFreeHamiltonianT<Real, ExecSpace>;
  const auto named_solve = [name, solve](const Hamiltonian& H, Args... args) -> Result {
    return solve(name, H, std::forward<Args>(args)...);
  };
  def_checked<Result, Hamiltonian, Args...>(m, name, named_solve, doc, extra...);
}

}  // namespace vantrel::bindings
