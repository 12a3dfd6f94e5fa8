// Definitions of the finite-temperature Lanczos routines; included only by the
// files that instantiate them (one per precision).
//
// Every routine draws R random start vectors and runs the plain recurrence of
// thermo/sample_lanczos.hpp from each, at most m = min(n_steps, D) steps, one
// sample after another. A sample keeps its tridiagonal data: Ritz values E_k,
// first components s_k and Ritz vectors q_kj. What it holds of the dimension
// D while it is formed depends on whether there are observables:
//   without  the recurrence's three vectors v_{j−1}, v_j, w, and the start
//            vector's draw beside them: 4 vectors whatever m is. Only the
//            scalars α_j, β_j are needed for Σ_k s_k² f(E_k).
//   with     also the basis v_0 … v_{n−1} (n ≤ m), kept until every
//            observable is projected, M_o[i·n + j] = ⟨v_i|O|v_j⟩, and
//            min(m, 32) columns O v_j for the blocked projection
//            (thermo/projection.hpp): m + 3 + min(m, 32) vectors, and the
//            projection's partial sums, ⌈D/4096⌉ matrices of m × min(m, 32)
//            (m/512 vectors more). The draw happens before the basis exists,
//            in the room it will take.
// One sample's vectors exist at a time, so neither count grows with R. All of
// it, and the evaluation on the grid, is claimed before the first application
// of H (base/memory_request.hpp), so that what is claimed is what is held.
//
// The recurrence runs on H_u − s (hamiltonian/offset_frame.hpp): in single
// precision s is the centre of the diagonal's range, so that a constant the
// moves do not see (a field on a fixed-Sz sector) costs the products no bits;
// that frame holds its own diagonal, one vector of D more. Each sample keeps
// its Ritz values in the frame and s beside them (energy_shift); the
// estimators add s back, in double, only where an energy leaves them.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <utility>

#include "linalg/tridiagonal.hpp"
#include "thermo/ftlm.hpp"
#include "base/memory_request.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "thermo/projection.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel::thermo {

// Ritz pairs of T = tridiag(β, α, β): values ascending, vectors in the
// Lanczos basis, s_k = component 0 of vector k.
template <class Real, class Sample>
void fill_ritz_data(const std::vector<Real>& alphas, const std::vector<Real>& betas, Sample& out) {
  const int n = static_cast<int>(alphas.size());
  auto eig = detail::linalg::tridiag_eigensystem_full(alphas, betas, n);
  out.ritz_values = eig.eigenvalues;
  out.first_components.resize(n);
  for (int k = 0; k < n; ++k) out.first_components[k] = eig.eigenvectors[k][0];
  out.ritz_vectors = std::move(eig.eigenvectors);
}

// What `n_random` samples of at most m steps hold with n_obs projected
// observables: the records, and the vectors of the sample being formed (see
// the head of the file): 4 without observables, m + 3 + min(m, 32) and the
// projection's partial sums with; with `frame_diagonal`, the diagonal of
// the shifted H the recurrence runs on.
template <class Real>
void add_sample_memory(std::vector<detail::MemoryItem>& items, std::size_t R, std::size_t m, std::size_t D,
                       std::size_t n_obs, bool frame_diagonal) {
  using Complex = std::complex<Real>;
  if (frame_diagonal) items.push_back({"diagonal of the shifted H", {1, D}, sizeof(Kokkos::complex<Real>)});
  items.push_back({"sample records", {R}, sizeof(FTLMKrylovSampleT<Real>)});
  items.push_back({"Ritz values and first components of the samples", {R, m},
                   2 * sizeof(Real) + sizeof(std::vector<Real>)});
  items.push_back({"Ritz vectors of the samples", {R, m, m}, sizeof(Real)});
  items.push_back({"projected observables of the samples", {R, n_obs}, sizeof(ProjectedOperatorT<Real>)});
  items.push_back({"projected observable matrices of the samples", {R, n_obs, m, m}, sizeof(Complex)});
  if (n_obs == 0) {  // v_{j−1}, v_j, w and the start vector's draw
    items.push_back({"recurrence vectors and start vector of one sample", {4, D}, sizeof(Complex)});
    return;
  }
  items.push_back({"Lanczos basis of one sample", {m, D}, sizeof(Complex)});
  items.push_back({"recurrence vectors and projection columns", {3 + std::min(m, kProjectionColumns), D},
                   sizeof(Complex)});
  items.push_back({"partial sums of the projection", {projection_slices(D), m, std::min(m, kProjectionColumns)},
                   sizeof(kernels::Accumulator<Complex>)});
}

// "R samples of at most m Lanczos steps in a space of D states [with n observables]"
inline std::string sample_purpose(int R, int m, std::size_t D, std::size_t n_obs) {
  std::string text = std::to_string(R) + " samples of at most " + std::to_string(m) + " Lanczos steps in a space of " +
                     std::to_string(D) + " states";
  if (n_obs > 0) text += " with " + std::to_string(n_obs) + (n_obs == 1 ? " observable" : " observables");
  return text;
}

// The samples of `sample`, after claiming their memory together with
// `besides` (what the caller will hold besides) before the first application
// of H; `call` names a refusal.
template <class Real, class ExecSpace>
std::vector<FTLMKrylovSampleT<Real>> draw_samples(const char* call, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                                  const HamiltonianList<Real, ExecSpace>& observables, int n_random,
                                                  int n_steps, std::size_t seed,
                                                  std::vector<detail::MemoryItem> besides) {
  check_observable_dimensions(H, observables);
  if (n_random <= 0 || n_steps <= 0) return {};
  const std::size_t D = H.dimension();
  if (D == 0) return {};
  const int m = sample_step_cap(n_steps, D);
  const bool project = !observables.empty();  // the basis serves only the projection
  detail::MemoryRequest request{call, sample_purpose(n_random, m, D, observables.size())};
  const bool shifted = vantrel::detail::offset_shift(H) != 0;  // the frame's diagonal is held besides
  add_sample_memory<Real>(request.items, static_cast<std::size_t>(n_random), static_cast<std::size_t>(m), D,
                          observables.size(), shifted);
  for (detail::MemoryItem& item : besides) request.items.push_back(std::move(item));
  detail::claim_memory(request);

  SampleGenerator<Real> gen(seed);
  // the recurrence runs on H_u − s, H_u = 2^−k·H (s = 0 but in single precision)
  const vantrel::detail::OffsetFrame<Real, ExecSpace> frame = vantrel::detail::offset_frame(H.in_energy_unit());
  View<Real> v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  std::vector<View<Real>> columns = project ? projection_columns<Real>(m, D) : std::vector<View<Real>>{};
  std::vector<FTLMKrylovSampleT<Real>> samples(n_random);
  for (auto& s : samples) {
    draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
    std::vector<Real> alphas, betas;
    std::vector<View<Real>> basis;
    s.residual_norm = run_sample_lanczos(frame.H, m, v_prev, v_curr, w, alphas, betas, project ? &basis : nullptr);
    s.dimension = D;
    s.energy_exponent = H.energy_exponent();
    s.energy_shift = frame.shift;
    s.weight = 1;
    fill_ritz_data(alphas, betas, s);
    if (!project) continue;
    s.projected_operators.resize(observables.size());
    for (std::size_t o = 0; o < observables.size(); ++o)
      s.projected_operators[o].matrix = project_operator(observables[o], basis, columns);
  }
  return samples;
}

template <class Real, class ExecSpace>
std::vector<FTLMKrylovSampleT<Real>> sample(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                            const HamiltonianList<Real, ExecSpace>& observables, int n_random,
                                            int n_steps, std::size_t seed) {
  H.require_generator("ftlm_sample");
  return draw_samples("ftlm_sample", H, observables, n_random, n_steps, seed, {});
}

// Samples and their evaluation on the grid: the evaluation's memory is
// claimed with the samples', before any sampling, under the name `call`.
template <class Real, class ExecSpace>
FTLMSweepResultT<Real> sample_and_evaluate(const char* call, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                           const std::vector<Real>& beta_grid,
                                           const HamiltonianList<Real, ExecSpace>& observables, int n_random,
                                           int n_steps, std::size_t seed) {
  check_observable_dimensions(H, observables);
  check_beta_grid(beta_grid);
  std::vector<detail::MemoryItem> evaluation;
  if (n_random > 0) add_evaluation_memory<Real>(evaluation, beta_grid.size(), n_random, observables.size());
  return evaluate_sweep(draw_samples(call, H, observables, n_random, n_steps, seed, std::move(evaluation)), beta_grid,
                        H.dimension(), call);
}

// The streamed sweep of H, already admitted as a generator, for the call `call`.
template <class Real, class ExecSpace>
FTLMSweepResultT<Real> streamed_sweep(const char* call, const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                      const std::vector<Real>& beta_grid,
                                      const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                                      std::size_t seed) {
  if (n_random <= 0 || n_steps <= 0 || H.dimension() == 0 || beta_grid.empty()) {
    check_observable_dimensions(H, observables);
    check_beta_grid(beta_grid);
    return {};
  }
  // One pass over the samples: each sample's tridiagonal data and its
  // observables projected while that sample's basis is at hand (M_o does not
  // depend on the shift), then the weights shifted by the extreme Ritz values.
  // These are exactly the stored samples evaluated at once: a second pass would
  // rebuild the same vectors with n − 1 more applications of H.
  return sample_and_evaluate(call, H, beta_grid, observables, n_random, n_steps, seed);
}

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> sweep_streamed(const MatrixFreeHamiltonianT<Real, ExecSpace>& H,
                                      const std::vector<Real>& beta_grid,
                                      const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                                      std::size_t seed) {
  H.require_generator("ftlm_sweep_streamed");
  return streamed_sweep("ftlm_sweep_streamed", H, beta_grid, observables, n_random, n_steps, seed);
}

template <class Real, class ExecSpace>
FTLMResultT<Real> single_beta(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta,
                              const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                              std::size_t seed) {
  H.require_generator("ftlm");
  FTLMSweepResultT<Real> sw = streamed_sweep("ftlm", H, std::vector<Real>{beta}, observables, n_random, n_steps, seed);
  FTLMResultT<Real> res;
  res.dimension = H.dimension();
  res.beta = beta;
  if (sw.partition_functions.empty()) return res;
  res.partition_function = sw.partition_functions[0];
  res.free_energy = sw.free_energies[0];
  res.internal_energy = sw.internal_energies[0];
  res.specific_heat = sw.specific_heats[0];
  res.entropy = sw.entropies[0];
  res.effective_samples = sw.effective_samples[0];
  for (const auto& row : sw.observable_expectations) res.observable_expectations.push_back(row[0]);
  for (const auto& row : sw.observable_errors) res.observable_errors.push_back(row[0]);
  res.level_merge = sw.level_merge;
  return res;
}

template <class Real, class ExecSpace>
FTLMSweepResultT<Real> sweep(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const std::vector<Real>& beta_grid,
                             const HamiltonianList<Real, ExecSpace>& observables, int n_random, int n_steps,
                             std::size_t seed, FTLMWorkflow workflow) {
  H.require_generator("ftlm_sweep");
  if (workflow == FTLMWorkflow::Streamed)
    return streamed_sweep("ftlm_sweep", H, beta_grid, observables, n_random, n_steps, seed);
  return sample_and_evaluate("ftlm_sweep", H, beta_grid, observables, n_random, n_steps, seed);
}

}  // namespace vantrel::thermo

// Instantiates the routines for one precision and both back-ends.
#define VANTREL_INSTANTIATE_FTLM(R) VANTREL_INSTANTIATE_FTLM_SPACE(R, Kokkos::Serial) VANTREL_INSTANTIATE_FTLM_SPACE(R, Kokkos::OpenMP)
#define VANTREL_INSTANTIATE_FTLM_SPACE(R, E)                                                                   \
  template std::vector<FTLMKrylovSampleT<R>> sample<R, E>(const MatrixFreeHamiltonianT<R, E>&,                 \
                                                          const HamiltonianList<R, E>&, int, int, std::size_t); \
  template FTLMSweepResultT<R> sweep_streamed<R, E>(const MatrixFreeHamiltonianT<R, E>&, const std::vector<R>&, \
                                                    const HamiltonianList<R, E>&, int, int, std::size_t);      \
  template FTLMResultT<R> single_beta<R, E>(const MatrixFreeHamiltonianT<R, E>&, R, const HamiltonianList<R, E>&, \
                                            int, int, std::size_t);                                            \
  template FTLMSweepResultT<R> sweep<R, E>(const MatrixFreeHamiltonianT<R, E>&, const std::vector<R>&,          \
                                           const HamiltonianList<R, E>&, int, int, std::size_t, FTLMWorkflow);
