// Davidson run on the Heisenberg ring and where its time goes.
//
//   bench_davidson [L=20] [n_eig=4] [max_subspace=20] [tol=1e-8] [repeats=5] [runs=3]
//
// Runs fp64::davidson_lowest<Kokkos::OpenMP> on the Sz = 0 sector of the
// L-site ring and reports its total time (best of runs) and steps. The split of that time is
// estimated without timers in the solver: one `apply`, one preconditioner
// launch, one `dot`, one `axpy`, one zero-filled vector allocation and one
// projected-matrix build (m(m+1)/2 dots plus the dense Jacobi solve) at each
// subspace size m are timed separately (best of repeats) and multiplied by the
// operation counts of the run. The counts follow the solver's schedule with
// every wanted pair unconverged until the last step and every correction
// accepted (the subspace starts at k + 2, grows by k + 1 per step and restarts
// to k + 1 when it would pass max_subspace + 1), so they are upper bounds; the modelled total is printed next
// to the measured one as a check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench_timing.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "solvers/davidson_impl.hpp"

namespace {

using namespace vantrel;
using Real = double;
using C = Kokkos::complex<Real>;
using View = VectorViewT<Real>;
using Ham = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;
using bench::best_time;
using bench::Clock;
using bench::seconds_since;

View random_vector(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<Real> u(-1, 1);
  View v("bench", n);
  for (std::size_t i = 0; i < n; ++i) v(i) = C(u(rng), u(rng));
  return v;
}

// Operation counts of a run of `steps` Rayleigh–Ritz steps with every pair
// unconverged until the last step and every correction accepted: k unit and
// two random start vectors, b = k + 1 pairs carried (the wanted and the guard).
struct Counts {
  long applies = 0, preconds = 0, dots = 0, axpys = 0, scals = 0, allocations = 0;
  std::map<int, long> projected;  // subspace size m → number of projected-matrix builds
};

Counts schedule(int k, int M, int steps) {
  Counts n;
  const int b = k + 1;
  n.applies = k + 2;
  n.allocations = 2L * (k + 2);  // v, hv
  int m = k + 2;
  for (int c = 0; c < steps; ++c) {
    ++n.projected[m];                               // G: m(m+1)/2 dots, Jacobi
    n.allocations += b;                             // r
    n.axpys += 2L * b * m;                          // r = Σ s_i (HV_i − θ V_i)
    n.dots += b;                                    // ‖r‖
    if (c == steps - 1) {                           // finish: ev = Σ s_i V_i
      n.allocations += k;
      n.axpys += long(k) * m;
      break;
    }
    n.preconds += b;
    n.allocations += b;                             // t
    if (m + b > M) {                                // restart to b Ritz vectors and images
      n.allocations += 2L * b;
      n.axpys += 2L * b * m;
      m = b;
    }
    for (int j = 0; j < b; ++j) {                   // expansion of one correction
      n.dots += (m + j) + 2;                        // Gram–Schmidt and the two norms
      n.axpys += m + j;
      n.scals += 1;
      n.applies += 1;
      n.allocations += 1;                           // hv
    }
    m += b;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int L = argc > 1 ? std::atoi(argv[1]) : 20;
  const int n_eig = argc > 2 ? std::atoi(argv[2]) : 4;
  const int max_subspace = argc > 3 ? std::atoi(argv[3]) : 20;
  const Real tol = argc > 4 ? std::atof(argv[4]) : 1e-8;
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 5;
  const int runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 3;

  Sector sector;
  sector.sz = {0.0};
  auto t0 = Clock::now();
  Ham H(std::make_shared<SpinHalfBasis>(L, sector), std::make_shared<SpinHalfSite>(),
        models::Heisenberg1D(L, 1.0, 1.0, true), Device());
  const double build = seconds_since(t0);
  const std::size_t dim = H.dimension();
  std::printf("Heisenberg ring L=%d, Sz=0: dim %zu, %d OpenMP threads, Hamiltonian built in %.3f s\n", L, dim,
              Kokkos::OpenMP::concurrency(), build);

  // The run itself.
  fp64::DavidsonResult result;
  double total = 1e300;
  for (int run = 0; run < runs; ++run) {
    t0 = Clock::now();
    result = fp64::davidson_lowest<Kokkos::OpenMP>(H, n_eig, max_subspace, tol);
    total = std::min(total, seconds_since(t0));
  }
  std::printf("davidson_lowest(n_eig=%d, max_subspace=%d, tol=%.1e): %.3f s (best of %d), %d steps, converged %s\n",
              n_eig, max_subspace, tol, total, runs, result.iterations, result.converged ? "yes" : "no");
  for (std::size_t p = 0; p < result.eigenvalues.size(); ++p)
    std::printf("  E_%zu = %.12f\n", p, result.eigenvalues[p]);

  // Unit costs.
  std::mt19937_64 rng(7);
  const int k = std::min<int>(n_eig, int(dim));
  const int M = std::max(max_subspace + 1, 2 * (k + 1));
  std::vector<View> V, HV;
  for (int i = 0; i < M; ++i) {
    V.push_back(random_vector(dim, rng));
    HV.push_back(View("bench", dim));
    H.apply(V.back(), HV.back());
  }
  // Vector kernels are timed over the M stored vectors in turn, so that, as in
  // the run, their operands come from memory rather than from cache.
  View x = V[0], y("bench", dim), t("bench", dim);
  const double t_apply = best_time(repeats, [&] { H.apply(x, y); });
  const double t_precond = best_time(repeats, [&] {
    detail::davidson::precondition<Real>(H.diagonal(), Real(-8.9), detail::davidson::norm_floor<Real>(), t, y);
  });
  volatile Real sink = 0;
  const double t_dot = best_time(repeats, [&] {
    for (int i = 0; i < M; ++i) sink = sink + kernels::dot(V[i], HV[i]).real();
  }) / M;
  const double t_axpy = best_time(repeats, [&] {
    for (int i = 0; i < M; ++i) kernels::axpy(C(1e-9, 0), V[i], y);
  }) / M;
  const double t_alloc = best_time(repeats, [&] {
    std::vector<View> batch;
    for (int i = 0; i < k; ++i) batch.push_back(View("bench", dim));
  }) / k;

  // Projected matrix G[j][i] = ⟨V_j|HV_i⟩ and its Jacobi solve at each size m of the schedule.
  const Counts counts = schedule(k, M, result.iterations);
  double projected_dots = 0, projected_jacobi = 0;
  std::printf("projected-matrix work per build:\n");
  for (const auto& [m, builds] : counts.projected) {
    std::vector<std::vector<std::complex<Real>>> G(m, std::vector<std::complex<Real>>(m));
    const double t_build = best_time(repeats, [&] {
      for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) {
          const std::complex<Real> z = kernels::dot(V[j], HV[i]);
          G[j][i] = z;
          if (i != j) G[i][j] = std::conj(z);
        }
    });
    const double t_jacobi = best_time(repeats, [&] { (void)fp64::hermitian_jacobi_eigensystem(G); });
    std::printf("  m=%2d: %3d dots %8.3f ms, Jacobi %8.3f ms, %ld builds\n", m, m * (m + 1) / 2, 1e3 * t_build,
                1e3 * t_jacobi, builds);
    projected_dots += builds * t_build;
    projected_jacobi += builds * t_jacobi;
  }

  const double apply_time = counts.applies * t_apply;
  const double precond_time = counts.preconds * t_precond;
  long builds = 0;
  for (const auto& [m, b] : counts.projected) builds += b;
  const double vector_time =
      (counts.dots * t_dot + counts.axpys * t_axpy + counts.scals * t_axpy + counts.allocations * t_alloc);
  const double rest = total - apply_time - precond_time - projected_dots - projected_jacobi;
  std::printf("unit costs: apply %.3f ms, precond %.3f ms, dot %.3f ms, axpy %.3f ms, zero-filled vector %.3f ms\n",
              1e3 * t_apply, 1e3 * t_precond, 1e3 * t_dot, 1e3 * t_axpy, 1e3 * t_alloc);
  std::printf("estimated split of the measured %.3f s:\n", total);
  auto line = [&](const char* what, long n, double seconds) {
    if (n > 0)
      std::printf("  %-36s %6ld calls %8.3f s %5.1f %%\n", what, n, seconds, 100 * seconds / total);
    else
      std::printf("  %-36s %12s %8.3f s %5.1f %%\n", what, "", seconds, 100 * seconds / total);
  };
  line("apply", counts.applies, apply_time);
  line("preconditioner", counts.preconds, precond_time);
  line("projected matrix: m(m+1)/2 dots", builds, projected_dots);
  line("projected matrix: Jacobi", builds, projected_jacobi);
  line("rest (by difference)", 0, rest);
  std::printf("  the rest as modelled: %ld dots, %ld axpy/scal, %ld vector allocations: %.3f s\n",
              counts.dots, counts.axpys + counts.scals, counts.allocations, vector_time);
  return 0;
}
