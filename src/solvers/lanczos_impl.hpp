// Definition of the Lanczos driver; included only by the files that
// instantiate it (one per precision). The driver is a sequence of named steps:
//   wanted_pairs          pairs returned: the ground state, or n_eig for DKGS
//   prepare_start_vector  q_1 = v/‖v‖ from the given or a seeded random v
//   run_steps             the step loop (solvers/lanczos_step.hpp) with its
//                         breakdown, step bound and convergence test
//                         (solvers/lanczos_convergence.hpp)
//   ritz_vectors          Σ_k s[k]·q_{k+1} from the kept q's, or from a replay
//                         of the recurrence (replay_ritz_vector, TwoPass)
//   vector_energies       single precision: the returned vectors' Rayleigh
//                         quotients in double replace their Ritz values
// All of it runs on H_u = 2^−k·H (hamiltonian/energy_scale.hpp) with tol and
// the breakdown read relative to H's scale (τ of solvers/recurrence_scale.hpp) and
// breakdown_tol scaled; Ritz values and coefficients are scaled back. Single
// precision runs on H_u − s·1, s the centre of the diagonal's range
// (hamiltonian/offset_frame.hpp), and adds s back to the Ritz values and α's
// in double.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <new>
#include <vector>

#include "base/memory_request.hpp"
#include "base/tolerances.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "linalg/tridiagonal.hpp"
#include "linalg/vector_kernels.hpp"
#include "base/interrupt.hpp"
#include "solvers/lanczos.hpp"
#include "solvers/lanczos_convergence.hpp"
#include "solvers/lanczos_refinement.hpp"
#include "solvers/lanczos_step.hpp"
#include "solvers/rayleigh_quotient.hpp"
#include "solvers/recurrence_scale.hpp"
#include "solvers/step_bound.hpp"

namespace vantrel::solvers {

namespace detail_lanczos {

template <class Real>
using View = VectorViewT<Real>;
template <class Real>
using HostVector = std::vector<std::complex<Real>>;
using vantrel::detail::LanczosVectors;

template <class Policy>
inline constexpr bool kLowestPairs = std::is_same_v<Policy, policy::OnePass_DKGS>;
template <class Policy>
inline constexpr bool kKeepsVectors = std::is_same_v<Policy, policy::OnePass_full> || kLowestPairs<Policy>;

// Reserves room for the steps a run can take, min(max_iter, dim). A negative
// cap is passed on with its sign widened, so that it is refused with
// std::length_error "vector::reserve".
template <class List>
void reserve_steps(List& list, std::int32_t max_iter, std::size_t dim) {
  if (max_iter < 0)
    list.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(max_iter)));
  else
    list.reserve(std::min<std::size_t>(static_cast<std::size_t>(max_iter), dim));
}

// Start vector: the given one, or entries (2b − 1) + i(2a − 1) with a, b
// uniform in [0, 1) drawn in the order a, b, entry by entry, from
// std::mt19937_64 seeded with `seed` (default 123456789).
template <class Real>
void fill_start_vector(const LanczosConfigT<Real>& cfg, View<Real>& v) {
  using C = Kokkos::complex<Real>;
  if (!cfg.initial_vector.empty()) {
    kernels::copy_vector_to_view(cfg.initial_vector.data(), cfg.initial_vector.data() + cfg.initial_vector.size(), v);
    return;
  }
  constexpr int bits = std::numeric_limits<Real>::digits;
  std::mt19937_64 engine(cfg.seed.value_or(kDefaultLanczosSeed));
  C* p = v.data();
  for (std::size_t i = 0; i < v.extent(0); ++i) {
    vantrel::detail::check_interrupt_every_entries(i);  // the draws are serial: seconds at 10⁸ entries
    const Real a = std::generate_canonical<Real, bits>(engine);
    const Real b = std::generate_canonical<Real, bits>(engine);
    p[i] = C(Real(2) * b - Real(1), Real(2) * a - Real(1));
  }
}

// Wanted pairs: the ground state only, or n_eig clamped to [1, dim] for DKGS;
// the other policies refuse n_eig > 1.
template <class Policy, class Real>
std::int32_t wanted_pairs(const LanczosConfigT<Real>& cfg, std::size_t dim) {
  if constexpr (kLowestPairs<Policy>) {
    return vantrel::detail::bounded_by_dimension(std::max<std::int32_t>(cfg.n_eig, 1), dim);
  } else {
    if (cfg.n_eig > 1)
      throw std::invalid_argument(
          "Selected Lanczos policy only supports ground-state calculations (n_eig = 1). Use policy::OnePass_DKGS for "
          "an arbitrary number of low energy states.");
    return 1;
  }
}

// q_1 = v/‖v‖ in v.curr, and v.prev = 0. A given v must have the Hamiltonian's
// dimension and a norm of at least 4ε.
template <class Real>
void prepare_start_vector(const LanczosConfigT<Real>& cfg, const LanczosVectors<View<Real>>& v) {
  const std::size_t dim = v.curr.extent(0);
  if (!cfg.initial_vector.empty() && cfg.initial_vector.size() != dim)
    throw std::invalid_argument("initial_vector size (" + std::to_string(cfg.initial_vector.size()) +
                                ") does not match Hamiltonian dimension (" + std::to_string(dim) + ")");
  fill_start_vector(cfg, v.curr);
  if (!cfg.initial_vector.empty() && std::sqrt(kernels::dot(v.curr, v.curr).real()) < vantrel::detail::four_eps<Real>())
    throw std::invalid_argument("initial_vector has zero norm");
  kernels::normalize(v.curr);
  kernels::zero_fill(v.prev);
}

// What the step loop produced: T_m's coefficients, the steps taken and
// whether the run counts as converged.
template <class Real>
struct Recurrence {
  std::vector<Real> alphas, betas;
  std::int32_t steps = 0;
  bool converged = false;
  Real tolerance = 0;  // tol·τ, on H_u
};

// DKGS re-orthogonalises w twice against all kept q's; the others not at all.
template <class Policy, class Real>
auto reorthogonalisation(const std::vector<View<Real>>& kept) {
  if constexpr (kLowestPairs<Policy>)
    return vantrel::detail::ReorthogonaliseAgainst<View<Real>>{kept, 2};
  else
    return vantrel::detail::NoReorthogonalisation{};
}

template <class Policy, class Real>
using ConvergenceTest = std::conditional_t<kLowestPairs<Policy>, LowestPairsTest<Real>, LowestRitzValueTest<Real>>;

// The ground-state test with, when cfg.residual_test asks for it, the Ritz
// residual rule read on H_u: d_min of H_u and the floor tol·τ.
template <class Policy, class Real, class Hamiltonian>
ConvergenceTest<Policy, Real> convergence_test(const LanczosConfigT<Real>& cfg, std::int32_t n_want,
                                               const Hamiltonian& H_u, Real tolerance) {
  if constexpr (kLowestPairs<Policy>) {
    return LowestPairsTest<Real>(n_want);
  } else {
    if (!cfg.residual_test || !(cfg.tol > Real(0))) return LowestRitzValueTest<Real>(cfg.tol);
    const RitzResidualRule<Real> rule{std::sqrt(cfg.tol), Real(lowest_diagonal(H_u)), tolerance};
    return LowestRitzValueTest<Real>(cfg.tol, rule);
  }
}

// What a run holds besides the stored basis: the recurrence's three vectors
// q_{j−1}, q_j and w, and at the finish a Ritz vector and the returned copy of
// each wanted pair (single precision's energy pass holds no vector).
// A single-precision run in a shifted frame also holds the diagonal of H − s.
template <class Real>
std::vector<vantrel::detail::MemoryItem> run_memory(std::int32_t n_want, std::size_t dim, bool frame_diagonal) {
  constexpr std::size_t bytes = sizeof(Kokkos::complex<Real>);
  std::vector<vantrel::detail::MemoryItem> items = {
      {"recurrence vectors", {3, dim}, bytes},
      {"Ritz vectors and their returned copies", {std::size_t(n_want) + 1, dim}, bytes}};
  if (frame_diagonal) items.push_back({"diagonal of the shifted H", {1, dim}, bytes});
  return items;
}

// The policies that keep vectors hold q_1 … q_j at step j. The step whose
// q_{j+1} the machine cannot hold (base/memory_request.hpp), together with
// what the run holds besides, is refused with StoredBasisRefused naming the basis,
// its vectors and the total: the basis grows with the steps, so a large
// max_iter costs nothing until used.
template <class Real>
StoredBasisRefused basis_refused(std::size_t held, std::size_t dim, std::int32_t step_bound, std::int32_t n_want,
                                 bool frame_diagonal) {
  std::vector<vantrel::detail::MemoryItem> items = run_memory<Real>(n_want, dim, frame_diagonal);
  items.insert(items.begin(), {"basis vectors", {held + 1, dim}, sizeof(Kokkos::complex<Real>)});
  return StoredBasisRefused(
      {"lanczos",
       "the stored Lanczos basis at step " + std::to_string(held + 1) + " (of at most " + std::to_string(step_bound) +
           ")",
       std::move(items)});
}

// Steps j = 1, 2, … from q_1 in v.curr until
//   a breakdown: β_j below breakdown_tol when one is given (> 0), else
//     negligible on the recurrence's scale: an invariant subspace, converged;
//   step min(max_iter, dim): converged only when that is the full dimension;
//   a passed convergence test (tolerance tol·τ): converged.
// The run is on H_u = 2^−k·H (the Hamiltonian passed); both tests are read
// relative to its scale (τ of solvers/recurrence_scale.hpp), as on H itself.
// The policies that keep vectors receive q_1 … q_m in `kept`.
template <class Policy, class Hamiltonian, class Real>
Recurrence<Real> run_steps(const Hamiltonian& H_u, const LanczosConfigT<Real>& cfg, Real breakdown_tol,
                           std::int32_t n_want, const LanczosVectors<View<Real>>& v, std::vector<View<Real>>& kept) {
  namespace vd = vantrel::detail;
  Recurrence<Real> run;
  const std::size_t dim = H_u.dimension();
  reserve_steps(run.alphas, cfg.max_iter, dim);
  reserve_steps(run.betas, cfg.max_iter, dim);
  const std::int32_t step_bound = vantrel::detail::bounded_by_dimension(cfg.max_iter, dim);
  if (step_bound <= 0) return run;

  const vd::KeptVectors<View<Real>> keep{kKeepsVectors<Policy> ? &kept : nullptr, "basis_v"};
  const auto reorthogonalise = reorthogonalisation<Policy, Real>(kept);
  const TestSchedule schedule{cfg.check_start, std::max<std::int32_t>(cfg.check_interval, 1), n_want};
  vd::RecurrenceScale<Real> scale(H_u);
  run.tolerance = cfg.tol * scale.tolerance_scale();
  ConvergenceTest<Policy, Real> test = convergence_test<Policy>(cfg, n_want, H_u, run.tolerance);
  // q's, with room kept for the finish's n_want + 1 vectors
  vd::GrowthRoom room(dim * sizeof(Kokkos::complex<Real>), std::size_t(n_want) + 1);
  keep.keep(v.curr);  // q_1 (later q_j are kept as they are formed)
  for (std::int32_t j = 1;; ++j) {
    vd::check_interrupt();  // a pending Ctrl-C stops the run here
    const auto step = vd::lanczos_step(H_u, v, vd::previous_beta(run.betas, j > 1), reorthogonalise);
    run.alphas.push_back(step.alpha);
    run.steps = j;
    if (scale.breaks_down(step.alpha, step.beta, breakdown_tol)) {  // invariant subspace
      run.converged = true;
      return run;
    }
    if (j == step_bound) {  // the whole space, or the cap
      run.converged = vantrel::detail::reaches_dimension(j, dim);
      return run;
    }
    run.betas.push_back(step.beta);
    if (schedule.due(j) && test.passes(run.alphas, run.betas, step.beta, run.tolerance)) {
      run.converged = true;
      return run;
    }
    if constexpr (kKeepsVectors<Policy>) {
      const bool frame_diagonal = H_u.diagonal_shift() != 0;
      if (!room.next_fits(kept.size())) throw basis_refused<Real>(kept.size(), dim, step_bound, n_want, frame_diagonal);
      // The room was verified in batches: should the allocator refuse q_{j+1}
      // all the same (others took memory meanwhile), it is the same refusal.
      try {
        vd::advance(v, step.beta, keep);
      } catch (const std::bad_alloc&) {
        throw basis_refused<Real>(kept.size(), dim, step_bound, n_want, frame_diagonal);
      }
    } else {
      vd::advance(v, step.beta, keep);
    }
  }
}

// Σ_k s[k]·q_{k+1} over the m kept q's, normalised.
template <class Real>
HostVector<Real> ritz_from_kept(const std::vector<View<Real>>& kept, const std::vector<Real>& s, int m,
                                std::size_t dim) {
  using C = Kokkos::complex<Real>;
  View<Real> ritz("ritz", dim);
  kernels::zero_fill(ritz);
  for (int k = 0; k < m; ++k) kernels::axpy(C(s[k], 0), kept[k], ritz);
  kernels::normalize(ritz);
  return kernels::view_to_vector(ritz);
}

// TwoPass: regenerates q_1 … q_m from the start vector with the first pass's
// α's and β's (each step then repeats the first pass's bits) and accumulates
// Σ_k s[k]·q_{k+1}, normalised.
template <class Hamiltonian, class Real>
HostVector<Real> replay_ritz_vector(const Hamiltonian& H, const LanczosConfigT<Real>& cfg, const Recurrence<Real>& run,
                                    const std::vector<Real>& s, const LanczosVectors<View<Real>>& v) {
  using C = Kokkos::complex<Real>;
  namespace vd = vantrel::detail;
  const int m = static_cast<int>(run.alphas.size());
  View<Real> ritz("ritz", H.dimension());
  kernels::zero_fill(ritz);
  fill_start_vector(cfg, v.curr);
  kernels::normalize(v.curr);
  kernels::zero_fill(v.prev);
  for (int k = 0; k < m; ++k) {
    kernels::axpy(C(s[k], 0), v.curr, ritz);  // ritz += s[k]·q_{k+1}
    if (k == m - 1) break;
    vd::check_interrupt();
    const std::optional<Real> beta_previous = k >= 1 ? std::optional<Real>(run.betas[k - 1]) : std::nullopt;
    vd::lanczos_step(H, v, beta_previous, vd::NoReorthogonalisation{}, std::optional<Real>(run.alphas[k]));
    vd::advance(v, run.betas[k]);  // q_{k+2} = w/β_{k+1}
  }
  kernels::normalize(ritz);
  return kernels::view_to_vector(ritz);
}

// Ritz vectors of the n_values lowest pairs of T_m: OnePass_full the ground
// state and DKGS all n_values from the kept q's, TwoPass the ground state
// from a replay, OnePass none.
template <class Policy, class Hamiltonian, class Real>
std::vector<HostVector<Real>> ritz_vectors(const Hamiltonian& H, const LanczosConfigT<Real>& cfg,
                                           const Recurrence<Real>& run,
                                           const vantrel::detail::linalg::TridiagAllEigensystemT<Real>& eig,
                                           std::size_t n_values, const std::vector<View<Real>>& kept,
                                           const LanczosVectors<View<Real>>& v) {
  const int m = static_cast<int>(run.alphas.size());
  const std::vector<Real> no_steps;
  const std::vector<Real>& ground = m > 0 ? eig.eigenvectors[0] : no_steps;
  std::vector<HostVector<Real>> out;
  if constexpr (std::is_same_v<Policy, policy::OnePass_full>) {
    out.push_back(ritz_from_kept(kept, ground, m, H.dimension()));
  } else if constexpr (kLowestPairs<Policy>) {
    for (std::size_t i = 0; i < n_values; ++i)
      out.push_back(ritz_from_kept(kept, eig.eigenvectors[i], m, H.dimension()));
  } else if constexpr (std::is_same_v<Policy, policy::TwoPass>) {
    out.push_back(replay_ritz_vector(H, cfg, run, ground, v));
  }
  return out;
}

// Single precision: the energies of the returned vectors x_i under H itself,
//   E_i = ⟨x_i|H x_i⟩/⟨x_i|x_i⟩,
// with H applied in double arithmetic to x_i widened to double, row by row in
// one pass that also sums the products (MatrixFreeHamiltonianT::energy_in_double):
// no dimension-long double vector, so single precision keeps its memory
// saving. The float rounding of a long recurrence enters T_m and can carry a
// Ritz value below the lowest eigenvalue by far more than a product's
// rounding, and a product H x taken in float still rounds by about ε·‖H‖; the
// energy of a vector taken in double cannot go below the lowest eigenvalue by
// more than double rounding. The pass runs on the frame H_u − s, E and r
// taken back as E = 2^k·(E_s + s), r = 2^k·r_s: r² is formed as
// ‖(H − s)x‖² − (E − s)², which an offset s ≫ the spectrum's width would
// otherwise swamp in cancellation.
template <class ExecSpace>
std::vector<vantrel::detail::EnergyInDouble> vector_energies(
    const vantrel::detail::OffsetFrame<float, ExecSpace>& frame, int k, const std::vector<HostVector<float>>& vectors) {
  std::vector<vantrel::detail::EnergyInDouble> energies;
  for (const HostVector<float>& x : vectors) {
    const vantrel::detail::EnergyInDouble e = frame.H.energy_in_double(x.data());
    energies.push_back({std::ldexp(frame.energy(e.energy), k), std::ldexp(e.residual, k)});
  }
  return energies;
}


template <class Policy>
inline constexpr bool kGroundVector = std::is_same_v<Policy, policy::OnePass_full> || std::is_same_v<Policy, policy::TwoPass>;

// The check of a single-precision ground-state vector (GroundVectorCheck in
// lanczos.hpp) from the run's Ritz values θ_u (on H_u = 2^−k·H, ascending),
// its tolerance tol·τ_u, the frame's shift s_u and the vector's energy and
// residual in double (σ is that of the frame the recurrence rounded in):
//   σ = max(|θ_0|, |θ_{m−1}|),  allowed = max(8ε_float·σ, tol·τ),
//   Δ = min{θ_i − θ_0 : θ_i − θ_0 > max(32ε_float·σ, allowed)},
//   bound = r²/Δ, or r itself without such a θ_i (no level the run told
//   apart: |E − λ| ≤ r for the eigenvalue λ nearest to E),
// everything scaled back by 2^k. A float recurrence makes copies of a
// converged level ("ghosts") that its rounding splits by up to about 20ε·σ;
// taken for the next level, such a copy made Δ tiny and the bound a false
// alarm, so values closer than 32ε·σ count as one level.
inline constexpr double kGhostSplitInEps = 32;  // copies of one level lie within 32ε·σ in float

inline GroundVectorCheck ground_vector_check(const std::vector<float>& theta_u, float tolerance_u, int k,
                                             double shift_u, const vantrel::detail::EnergyInDouble& psi0) {
  GroundVectorCheck check;
  const double up = std::ldexp(1.0, k);
  const double eps = double(std::numeric_limits<float>::epsilon());
  const double theta0 = double(theta_u.front()) * up;  // of H − s: the float rounding is that frame's
  const double sigma = std::max(std::abs(theta0), std::abs(double(theta_u.back()) * up));
  check.ritz_value = (double(theta_u.front()) + shift_u) * up;
  check.energy = psi0.energy;
  check.residual = psi0.residual;
  check.allowed = std::max(8.0 * eps * sigma, double(tolerance_u) * up);
  check.error_bound = psi0.residual;
  const double apart = std::max(kGhostSplitInEps * eps * sigma, check.allowed);
  for (const float t : theta_u) {
    const double gap = double(t) * up - theta0;
    if (gap > apart) {  // the next level the run tells apart
      check.gap = gap;
      check.error_bound = psi0.residual * psi0.residual / gap;
      break;
    }
  }
  return check;
}

// One run of the driver (see lanczos below).
template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos_run(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg) {
  namespace dl = vantrel::detail::linalg;
  LanczosResultT<Real> result;
  const std::size_t dim = H.dimension();
  const std::int32_t n_want = wanted_pairs<Policy>(cfg, dim);
  if (std::isnan(cfg.tol)) throw std::invalid_argument("tol must be a number, not NaN");
  if (std::isinf(cfg.tol)) throw std::invalid_argument("tol must be finite");  // inf would stop at the second step
  // what the run holds besides the stored basis, claimed before it (the basis is judged as it grows)
  const bool shifted = vantrel::detail::offset_shift(H) != 0;  // hamiltonian/offset_frame.hpp
  vantrel::detail::claim_memory(
      {"lanczos", "the recurrence and its Ritz vectors", run_memory<Real>(n_want, dim, shifted)});

  View<Real> v_prev("v_prev", dim), v_curr("v_curr", dim), w("w", dim);
  const LanczosVectors<View<Real>> v{v_prev, v_curr, w};
  std::vector<View<Real>> kept;  // q_1 … q_m
  if constexpr (kKeepsVectors<Policy>) reserve_steps(kept, cfg.max_iter, dim);
  prepare_start_vector(cfg, v);

  // the run on H_u − s (s = 0 but in single precision), H_u = 2^−k·H, an
  // absolute breakdown tolerance in that unit
  const int k = H.energy_exponent();
  const vantrel::detail::OffsetFrame<Real, ExecSpace> frame = vantrel::detail::offset_frame(H.in_energy_unit());
  const MatrixFreeHamiltonianT<Real, ExecSpace>& Hs = frame.H;
  Recurrence<Real> run = run_steps<Policy>(Hs, cfg, vantrel::detail::to_energy_unit(cfg.breakdown_tol, k), n_want,
                                           v, kept);

  // Ritz values: the eigenvalues of the final m×m tridiagonal T_m.
  const int m = static_cast<int>(run.alphas.size());
  const auto eig = dl::tridiag_eigensystem_full(run.alphas, run.betas, m);
  const std::size_t n_values = std::min<std::size_t>(n_want, eig.eigenvalues.size());
  result.iterations = run.steps;
  result.converged = run.converged;
  // E = 2^k·(E_s + s) for the Ritz values and the α's, in double; β = 2^k·β_u
  const auto to_energy = [k, &frame](Real e_s) { return Real(std::ldexp(frame.energy(double(e_s)), k)); };
  const auto to_coupling = [k](Real b_u) { return vantrel::detail::from_energy_unit(b_u, k); };
  std::transform(eig.eigenvalues.begin(), eig.eigenvalues.begin() + n_values, std::back_inserter(result.eigenvalues),
                 to_energy);
  result.E0 = result.eigenvalues.empty() ? Real(0) : result.eigenvalues[0];
  if (cfg.compute_vectors) {
    result.eigenvectors = ritz_vectors<Policy>(Hs, cfg, run, eig, n_values, kept, v);
    if (!result.eigenvectors.empty()) result.psi0 = result.eigenvectors[0];
    // Single precision: the energies of the returned vectors replace their
    // Ritz values. With no step there is no Ritz value (E0 = 0) and the
    // returned vector is zero: nothing to replace.
    if constexpr (std::is_same_v<Real, float>) {
      const std::vector<vantrel::detail::EnergyInDouble> energies =
          result.eigenvalues.empty() ? std::vector<vantrel::detail::EnergyInDouble>{}
                                     : vector_energies(frame, k, result.eigenvectors);
      for (std::size_t i = 0; i < std::min(energies.size(), result.eigenvalues.size()); ++i)
        result.eigenvalues[i] = Real(energies[i].energy);
      if (!energies.empty()) {
        result.E0 = result.eigenvalues[0];
        result.psi0_energy = energies[0].energy;
        if constexpr (kGroundVector<Policy>) result.psi0_check = ground_vector_check(eig.eigenvalues, run.tolerance, k, frame.shift, energies[0]);
      }
    }
  }
  result.alphas = std::move(run.alphas);
  result.betas = std::move(run.betas);
  std::transform(result.alphas.begin(), result.alphas.end(), result.alphas.begin(), to_energy);
  std::transform(result.betas.begin(), result.betas.end(), result.betas.begin(), to_coupling);
  return result;
}

}  // namespace detail_lanczos

// One run, in single precision with the check of its ground-state vector
// (GroundVectorCheck), which lanczos_refined answers by running again from
// that vector (solvers/lanczos_refinement.hpp).
template <class Policy, class ExecSpace, class Real>
LanczosResultT<Real> lanczos(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, const LanczosConfigT<Real>& cfg) {
  H.require_generator("lanczos");
  if (H.dimension() == 0) return {};
  return detail_lanczos::lanczos_run<Policy>(H, cfg);
}

}  // namespace vantrel::solvers

// Instantiates the driver for one precision, both back-ends, all policies.
#define VANTREL_INSTANTIATE_LANCZOS(R)                                                                  \
  VANTREL_INSTANTIATE_LANCZOS_SPACE(R, Kokkos::Serial)                                                 \
  VANTREL_INSTANTIATE_LANCZOS_SPACE(R, Kokkos::OpenMP)
#define VANTREL_INSTANTIATE_LANCZOS_SPACE(R, E)                                                        \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass, E, R)                                               \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass_full, E, R)                                          \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::TwoPass, E, R)                                               \
  VANTREL_INSTANTIATE_LANCZOS_ONE(policy::OnePass_DKGS, E, R)
#define VANTREL_INSTANTIATE_LANCZOS_ONE(P, E, R)                                                       \
  template LanczosResultT<R> lanczos<P, E, R>(const MatrixFreeHamiltonianT<R, E>&, const LanczosConfigT<R>&);    \
  template LanczosResultT<R> lanczos_refined<P, E, R>(const MatrixFreeHamiltonianT<R, E>&, const LanczosConfigT<R>&);
