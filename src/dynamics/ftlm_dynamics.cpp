// Finite-temperature correlation C(t) (see the header for the estimator).
//
// Pass 1 runs the plain Lanczos recurrence from every sample vector |r⟩ only
// for the level E* (thermo/thermal_level.hpp): the lowest level of all
// samples' Ritz values for β ≥ 0, the highest for β < 0, Ritz values within
// their rounding of it counting as the level itself (ε_k = 0, else
// ε_k = E_k − E*), so that no exponent x_k below is positive. Pass 2 draws
// the same vectors again (a fresh generator from the same seed) and per sample:
//   Lanczos from |r⟩ with the basis v kept, T = Σ_k E_k s_k s_kᵀ,
//   Z_r = Σ_k s_k[0]² e^{x_k},  x_k = −β·ε_k ≤ 0  (terms with x_k < −80 dropped),
//   φ_r = Σ_j c_j v_j,  c_j = Σ_k h_k s_k[0] s_k[j],  h_k = e^{x_k/2}  (0 below x_k/2 = −80),
//   χ = B φ_r,  u_0 = χ/‖χ‖, a second Lanczos run with the basis u kept,
//   T′ = Σ_l E′_l q_l q_lᵀ,  M[k][l] = ⟨v_k|A|u_l⟩,
//   a_j(t) = Σ_k s_k[j] h_k s_k[0] e^{−iE_k t}   (e^{−iHt} φ_r in the basis v),
//   b_j(t) = Σ_l q_l[j] q_l[0] e^{−iE′_l t}       (e^{−iHt} u_0 in the basis u),
//   C_r(t) = ‖χ‖ · Σ_k Σ_l conj(a_k) M[k][l] b_l = ⟨φ_r|e^{iHt} A e^{−iHt} B|φ_r⟩.
// Then C(t) = Σ_r C_r(t) / Σ_r Z_r, with the standard error of a ratio of means
//   δC(t) = sqrt( Σ_r |C_r(t) − Z_r C(t)|² / ((R − 1)·R·Z̄²) ),  Z̄ = Σ_r Z_r / R.
// The per-sample tables (R weights, R·n_t correlations) and one sample's peak
// of vectors are claimed before pass 1, so a request that cannot be held fails
// before any application of H. That peak comes in pass 2: both bases v and u
// (2m vectors of D), the first run's three recurrence vectors, χ and min(m, 8)
// projection columns, and besides them either the second run's three
// recurrence vectors or, once those are gone, the projection's partial sums
// (⌈D/4096⌉ matrices of m × min(m, 8)), whichever is larger: 2m + 7 + min(m, 8)
// vectors for m up to about 1500. Pass 1 holds 4 (three recurrence vectors and
// the start vector's draw). Each step is a function of
// dynamics/ftlm_steps.hpp. Both recurrences run on H_u = 2^−k·H, with
// β_u = 2^k·β and t_u = 2^k·t (hamiltonian/energy_scale.hpp): the same
// products β·E and E·t. In single precision they run on H_u − s instead
// (hamiltonian/offset_frame.hpp), s the centre of the diagonal's range, so a
// constant the moves do not see costs the products no bits; its diagonal is
// one vector of D more, claimed with the rest. Nothing needs s back: the
// weights e^{−β(E_k − E*)} take E_k and E* in the same frame, and the phases
// of C_r(t) enter as e^{i(E_k − E′_l)t}, the same for H and H − s, as
// A(t) = e^{iHt} A e^{−iHt} is.
#include "dynamics/ftlm_dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "dynamics/ftlm_steps.hpp"
#include "dynamics/krylov_common.hpp"
#include "hamiltonian/energy_scale.hpp"
#include "hamiltonian/offset_frame.hpp"
#include "hamiltonian/same_space.hpp"
#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "thermo/ftlm_estimators.hpp"
#include "thermo/projection.hpp"
#include "thermo/sample_lanczos.hpp"

namespace vantrel::detail {

namespace {

// Tr[e^{−βH} A(t) B] over the sector needs only the sector's states when A or B
// keeps its quantum numbers (then ⟨n|A(t) B|n⟩ = ⟨n|A(t) P B|n⟩, P the projector
// onto the sector). When both change them, B|n⟩ leaves the sector, the basis
// cannot hold it, and the projected trace would come out wrong (typically 0).
template <class Real, class ExecSpace>
void require_projectable_pair(const char* call, const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                              const MatrixFreeHamiltonianT<Real, ExecSpace>& B) {
  const auto leak_A = A.sector_leak();
  if (!leak_A) return;
  const auto leak_B = B.sector_leak();
  if (!leak_B) return;
  throw std::invalid_argument(
      std::string(call) + ": A and B both leave the symmetry sector of the basis (A: " + *leak_A + "; B: " + *leak_B +
      "), so Tr[exp(-beta H) A(t) B] needs states outside the basis. Let A or B keep the sector, or build H, A "
      "and B on a basis without that constraint.");
}

}  // namespace

template <class Real, class ExecSpace>
FTLMDynamicsResultT<Real> ftlm_dynamics(const MatrixFreeHamiltonianT<Real, ExecSpace>& H, Real beta,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& A,
                                        const MatrixFreeHamiltonianT<Real, ExecSpace>& B,
                                        const std::vector<Real>& time_grid, int n_random, int n_steps,
                                        std::uint64_t seed, const char* call) {
  H.require_generator(call);
  using Complex = std::complex<Real>;
  using View = VectorViewT<Real>;
  namespace steps = dynamics::ftlm;
  const std::size_t D = H.dimension();
  require_same_space("operator A", A, H);
  require_same_space("operator B", B, H);
  require_projectable_pair(call, A, B);
  thermo::check_beta_grid(std::vector<Real>{beta});  // NaN or infinite β: no finite weights to estimate from
  dynamics::check_time_grid(time_grid);             // NaN or infinite t: no phase e^{−iEt}

  FTLMDynamicsResultT<Real> result;
  if (n_random <= 0 || n_steps <= 0 || D == 0 || time_grid.empty()) return result;
  const int m = dynamics::sample_step_cap(n_steps, D);
  const std::size_t R = static_cast<std::size_t>(n_random), n_t = time_grid.size();

  const std::size_t M = static_cast<std::size_t>(m);
  const std::size_t columns = std::min<std::size_t>(M, dynamics::kColumnsPerPass);
  const std::size_t slices = thermo::projection_slices(D);
  // the second run's recurrence vectors and the projection's partial sums are never held together
  using Wide = unsigned __int128;
  constexpr std::size_t kSumBytes = sizeof(kernels::Accumulator<Complex>);  // a partial sum (linalg/accumulator.hpp)
  const bool sums_larger = Wide(slices) * M * columns * kSumBytes > Wide(3) * D * sizeof(Complex);
  const MemoryItem second = sums_larger
                                ? MemoryItem{"partial sums of the projection", {slices, M, columns}, kSumBytes}
                                : MemoryItem{"second run's recurrence vectors", {3, D}, sizeof(Complex)};
  MemoryRequest request{call,
                        std::to_string(R) + " samples of at most " + std::to_string(m) +
                            " Lanczos steps in a space of " + std::to_string(D) + " states at " +
                            std::to_string(n_t) + " times",
                        {{"sample weights", {R}, sizeof(Real)},
                         {"Ritz values and first components of the samples", {R, M}, 2 * sizeof(Real)},
                         {"sample correlations", {R + 1, n_t}, sizeof(Complex)},
                         {"times of the result and in the unit of H, and the errors of C(t)", {3, n_t},
                          sizeof(Real)},
                         {"Lanczos bases v and u of one sample", {2, M, D}, sizeof(Complex)},
                         {"first run's recurrence vectors, chi and projection columns", {4 + columns, D},
                          sizeof(Complex)},
                         second,
                         {"eigenvectors of one sample's two tridiagonal matrices", {2, M, M}, sizeof(Real)},
                         {"projected A of one sample", {M, M}, sizeof(Complex)}}};
  if (offset_shift(H) != 0)  // both passes run on H_u − s, which holds a diagonal of its own
    request.items.push_back({"diagonal of the shifted H", {1, D}, sizeof(Kokkos::complex<Real>)});
  claim_memory(request);
  std::vector<Real> weights(R, Real(0));           // Z_r
  std::vector<Complex> rows(R * n_t, Complex(0));  // C_r(t_p) at [r·n_t + p]

  const int k = H.energy_exponent();
  // both recurrences on H_u − s, H_u = 2^−k·H (s = 0 but in single precision)
  const OffsetFrame<Real, ExecSpace> frame = offset_frame(H.in_energy_unit());
  const MatrixFreeHamiltonianT<Real, ExecSpace>& Hs = frame.H;
  const Real beta_u = inverse_energy_to_unit(beta, k);
  std::vector<Real> time_u(n_t);
  std::transform(time_grid.begin(), time_grid.end(), time_u.begin(),
                 [k](Real t) { return inverse_energy_to_unit(t, k); });

  const thermo::ThermalLevel<Real> level = steps::thermal_level(Hs, beta_u, m, R, seed);  // pass 1: E*
  if (!(std::abs(level.energy) <= std::numeric_limits<Real>::max())) return result;

  // Pass 2: the same vectors again (a fresh generator from the same seed), now
  // with both Krylov bases per sample.
  {
    thermo::SampleGenerator<Real> gen(seed);
    View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
    auto column_views = thermo::projection_columns<Real>(columns, D);
    for (std::size_t r = 0; r < R; ++r) {
      check_interrupt();  // a pending Ctrl-C stops the run here
      thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev);
      const auto space = steps::krylov_eigenbasis(Hs, m, v_prev, v_curr, w, "basis_v");  // v, (E_k, s_k)
      const auto thermal = steps::thermal_weights(space.eig, beta_u, level);              // Z_r, h_k s_k[0], c
      weights[r] = thermal.Z;

      const View chi = steps::thermal_image(B, space.basis, thermal.c);  // χ = B φ_r
      const auto n_chi = steps::view_norm(chi);
      if (n_chi.scale == Real(0)) continue;  // B annihilates φ_r: C_r(t) = 0, Z_r still counts

      const auto space_u = steps::second_recurrence(Hs, m, chi, n_chi);                        // u, (E′_l, q_l)
      const std::vector<Complex> M =
          thermo::project_operator(A, space.basis, space_u.basis, column_views);  // ⟨v_k|A|u_l⟩
      steps::correlation_row(space.eig, thermal.h_s0, space_u.eig, M, n_chi.scale * n_chi.norm, time_u,
                             rows.data() + r * n_t);
    }
  }

  result.beta = beta;
  result.time_grid = time_grid;
  if (level.merge_matters(beta_u)) result.level_merge = {beta, from_energy_unit(level.unresolved, k), 1};
  steps::correlation_estimate(weights, rows, result);
  return result;
}

#define VANTREL_INSTANTIATE(R, E)                                                                                \
  template FTLMDynamicsResultT<R> ftlm_dynamics<R, E>(const MatrixFreeHamiltonianT<R, E>&, R,                    \
                                                      const MatrixFreeHamiltonianT<R, E>&,                       \
                                                      const MatrixFreeHamiltonianT<R, E>&, const std::vector<R>&, \
                                                      int, int, std::uint64_t, const char*);
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel::detail
