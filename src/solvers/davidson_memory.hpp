// The memory of a Davidson run, claimed before its start block is formed
// (base/memory_request.hpp), so that a request the process cannot hold is
// refused at once instead of after minutes of growth. With k wanted pairs,
// b carried (k + 1 with the guard), the cap M on |V| and r the most vectors
// a thick restart keeps (davidson_expansion.hpp), a run holds at most, in
// vectors of the dimension D (M read as min(M, D): V is orthonormal):
//   V and HV                                     2M
//   the restart block V·Q and HV·Q               2r   (while V and HV are read)
//   the residuals, corrections in their place    b
//   the returned eigenvectors                    k
//   the diagonal of H − s·1                      1    (single precision, s ≠ 0: hamiltonian/offset_frame.hpp)
// and, besides, the partial sums of the one pass over the space, one set of
// b·(2M + b + 1) sums per slice of the elements, in the accumulator of
// linalg/accumulator.hpp (davidson_residual_pass.hpp; the widest of the
// blocked products), and the projected matrix with its
// Jacobi copies, about 5·M² entries in double. The finish takes its vectors
// from the pool, which by then holds at least 2k free ones (2r + b ≥ 3b): a
// run that ends at a restarting step first returns its unused restart block.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solvers/davidson_expansion.hpp"
#include "solvers/davidson_pairs.hpp"
#include "solvers/davidson_residual_pass.hpp"
#include "base/memory_request.hpp"

namespace vantrel::detail::davidson {

// The counts of a run as the start block will set them: the guard is carried
// whenever k < D (the random start vectors then add a direction).
inline PairCounts expected_pair_counts(std::int64_t k, std::size_t dim, int max_subspace) {
  const std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(k, 0));
  const std::size_t start = wanted + (wanted < dim ? 1 : 0);
  return pair_counts(k, start, max_subspace);
}

// The cheaper road of the refusal: a smaller max_subspace when it sets M,
// else fewer eigenpairs (M ≥ 2b whatever max_subspace is).
inline std::string cheaper_road(const PairCounts& pairs, int max_subspace) {
  const bool subspace_sets_cap = std::int64_t(max_subspace) >= 2 * pairs.carried;  // M = max_subspace (+ 1)
  const bool guarded = pairs.carried > pairs.wanted;
  return std::string(subspace_sets_cap ? "a smaller max_subspace" : "a smaller n_eig") +
         " holds fewer vectors: the subspace holds " +
         (guarded ? "max(max_subspace, 2·(n_eig + 1)) + 1" : "max(max_subspace, 2·n_eig)") + " = " +
         std::to_string(pairs.cap) + " of them";
}

// Claims the memory of a run of k pairs in D states (see the head of the file),
// with the diagonal of a shifted frame when `frame_diagonal`.
template <class Real>
void claim_run_memory(std::int64_t k, std::size_t dim, int max_subspace, bool frame_diagonal) {
  if (k <= 0 || dim == 0) return;
  const PairCounts pairs = expected_pair_counts(k, dim, max_subspace);
  // an orthonormal V never holds more than D vectors, whatever the cap
  const std::size_t M = std::min<std::size_t>(std::size_t(pairs.cap), dim), b = std::size_t(pairs.carried);
  const RestartSizes kept = restart_sizes(pairs, std::int64_t(M));
  const std::size_t r = std::size_t(kept.ritz + kept.previous);
  const std::size_t slices = (dim + pass::kSlice - 1) / pass::kSlice;
  const std::size_t element = sizeof(Scalar<Real>);
  std::vector<MemoryItem> items = {
      {"search space V and its image H·V", {2 * M, dim}, element},
      {"thick-restart block V·Q and H·V·Q", {2 * r, dim}, element},
      {"residuals and corrections", {b, dim}, element},
      {"returned eigenvectors", {std::size_t(k), dim}, element},
      {"partial sums of the residual pass", {slices, b, 2 * M + b + 1},  // b·(2M + b + 1) a slice
       sizeof(kernels::Accumulator<Scalar<Real>>)},
      {"projected matrix and its Jacobi eigensystem", {5 * M, M}, sizeof(std::complex<double>)}};
  if (frame_diagonal) items.push_back({"diagonal of the shifted H", {1, dim}, element});
  claim_memory({"davidson_lowest", "", std::move(items), cheaper_road(pairs, max_subspace)});
}

}  // namespace vantrel::detail::davidson
