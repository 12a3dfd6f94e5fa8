// The memory of a Krylov run whose size is known before its first step,
// claimed through base/memory_request.hpp so that a request the machine
// cannot hold fails at once (MemoryRefused, Python's MemoryError) instead of
// after the work, or by the system's out-of-memory killer:
//   time evolution  m basis vectors + 3 working vectors (+ min(m, 8) projection
//                   columns with observables) of D complex numbers, T's m × m
//                   eigenvectors, an m × m complex matrix per observable, and
//                   the results at the n_t times (the grid, S(t) and each
//                   observable's values);
//   continued fraction  3 working vectors of D complex numbers and 2m coefficients;
// m = min(n_steps, D). A single-precision run in a shifted frame
// (hamiltonian/offset_frame.hpp) also holds the diagonal of H − s, one vector.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/memory_request.hpp"
#include "dynamics/krylov_common.hpp"

namespace vantrel::detail::dynamics {

template <class Real>
void claim_time_evolution_memory(std::size_t m, std::size_t D, std::size_t n_observables, std::size_t n_times,
                                 bool frame_diagonal) {
  using Complex = std::complex<Real>;
  const std::size_t columns = n_observables > 0 ? std::min(m, kColumnsPerPass) : 0;
  std::vector<MemoryItem> items = {{"Krylov basis", {m, D}, sizeof(Complex)},
                                   {"working vectors", {3 + columns, D}, sizeof(Complex)},
                                   {"eigenvectors of the tridiagonal matrix", {m, m}, sizeof(Real)},
                                   {"projected observables", {n_observables, m, m}, sizeof(Complex)},
                                   {"time grid", {n_times}, sizeof(Real)},
                                   {"S(t) and the observables at each time", {1 + n_observables, n_times},
                                    sizeof(Complex)}};
  if (frame_diagonal) items.push_back({"diagonal of the shifted H", {1, D}, sizeof(Complex)});
  // times up to t need about W·t/2 + 30 vectors; there is no road without the basis
  claim_memory({"time_evolve",
                "a Krylov space of " + std::to_string(m) + " vectors of " + std::to_string(D) + " states",
                std::move(items),
                "a smaller n_steps resolves times up to about 2·(n_steps − 30)/W, W the spectral width of H"});
}

template <class Real>
void claim_continued_fraction_memory(std::size_t m, std::size_t D, bool frame_diagonal) {
  std::vector<MemoryItem> items = {{"recurrence vectors", {3, D}, sizeof(std::complex<Real>)},
                                   {"coefficients alpha and beta", {2, m}, sizeof(Real)}};
  if (frame_diagonal) items.push_back({"diagonal of the shifted H", {1, D}, sizeof(std::complex<Real>)});
  // three vectors are the least any Lanczos run holds: no cheaper road
  claim_memory({"continued_fraction_coeffs",
                std::to_string(m) + " Lanczos steps in a space of " + std::to_string(D) + " states",
                std::move(items)});
}

}  // namespace vantrel::detail::dynamics
