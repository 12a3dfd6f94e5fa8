// Streamed FTLM sweep on the Heisenberg ring and where its time goes.
//
//   bench_ftlm [L=20] [n_random=20] [n_steps=100] [n_beta=50]
//
// Runs fp64::ftlm_sweep_streamed<Kokkos::OpenMP> on the Sz = 0 sector of the
// L-site ring over n_beta points in [0.01, 10], once without observables and
// once with Sz_0·Sz_1, each in a child process so that its peak resident
// memory is its own, and reports the time per sample against the sample's n
// H-applications. The time is split without timers in the routine: one
// `apply` of H and of the observable, one random draw, one projection of a
// full basis (n Lanczos vectors) and one estimator pass are timed separately
// (best of repeats) and multiplied by the counts of a sample (n applies in
// pass 1; with observables a second draw, n − 1 replay applies, n observable
// applies and one blocked projection); the rest of the measured time is the
// recurrence's vector kernels and basis copies. The same projection done as n²
// separate dots is timed for comparison.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "thermo/ftlm.hpp"
#include "thermo/ftlm_impl.hpp"

namespace {

using namespace vantrel;
using Real = double;
using View = VectorViewT<Real>;
using Ham = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class Op>
double best_time(int repeats, Op&& op) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    op();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

double peak_megabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

struct Setup {
  int L, n_random, n_steps, n_beta;
  std::shared_ptr<SpinHalfBasis> basis;
  std::shared_ptr<SpinHalfSite> site = std::make_shared<SpinHalfSite>();
  std::vector<Real> grid;

  Ham hamiltonian() const { return Ham(basis, site, models::Heisenberg1D(L, 1.0, 1.0, true), Device()); }
  Ham observable() const {
    OpSum ops;
    ops.add_term({1.0, {{"Sz", 0}, {"Sz", 1}}});
    return Ham(basis, site, ops, Device());
  }
};

// Runs one sweep in a child process (its peak memory is then its own) and
// returns its wall time; prints the time per sample and the peak memory.
double run_case(const Setup& s, bool with_observable) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const Ham H = s.hamiltonian();
    std::vector<Ham> obs;
    if (with_observable) obs.push_back(s.observable());
    const auto t0 = Clock::now();
    const auto res = fp64::ftlm_sweep_streamed<Kokkos::OpenMP, solvers::policy::OnePass_full>(
        H, s.grid, obs, s.n_random, s.n_steps, 42);
    const double t = seconds_since(t0);
    std::printf("%-15s total %7.2f s, per sample %6.3f s, peak memory %7.1f MB (U at beta=%.3g: %.6f)\n",
                with_observable ? "one observable" : "no observable", t, t / s.n_random, peak_megabytes(),
                s.grid[s.n_beta / 2], res.internal_energies[s.n_beta / 2]);
    std::fflush(stdout);
    if (write(fds[1], &t, sizeof t) != sizeof t) std::_Exit(1);
    std::_Exit(0);
  }
  double t = 0;
  if (read(fds[0], &t, sizeof t) != sizeof t) t = 0;
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  s.L = argc > 1 ? std::atoi(argv[1]) : 20;
  s.n_random = argc > 2 ? std::atoi(argv[2]) : 20;
  s.n_steps = argc > 3 ? std::atoi(argv[3]) : 100;
  s.n_beta = argc > 4 ? std::atoi(argv[4]) : 50;
  Sector sz0;
  sz0.sz = {0.0};
  s.basis = std::make_shared<SpinHalfBasis>(s.L, sz0);
  for (int b = 0; b < s.n_beta; ++b) s.grid.push_back(0.01 * std::pow(1000.0, double(b) / std::max(1, s.n_beta - 1)));
  const std::size_t D = s.basis->size();
  const int n = std::min<std::size_t>(s.n_steps, D);
  std::printf("Heisenberg ring L=%d, Sz=0: D=%zu, n_random=%d, n_steps=%d, %d grid points, FP64, OpenMP (%d threads)\n",
              s.L, D, s.n_random, s.n_steps, s.n_beta, Kokkos::OpenMP().concurrency());

  const double t_none = run_case(s, false) / s.n_random;
  const double t_one = run_case(s, true) / s.n_random;

  // Pieces, timed separately.
  const Ham H = s.hamiltonian(), O = s.observable();
  thermo::SampleGenerator<Real> gen(42);
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  const double t_draw = best_time(3, [&] { thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev); });
  const double t_apply = best_time(5, [&] { H.apply(v_curr, w); });
  const double t_apply_obs = best_time(5, [&] { O.apply(v_curr, w); });
  std::vector<Real> alphas, betas;
  std::vector<View> basis;
  thermo::run_sample_lanczos(H, n, v_prev, v_curr, w, alphas, betas, &basis);
  auto columns = thermo::projection_columns<Real>(basis.size(), D);
  const double t_proj = best_time(2, [&] { thermo::project_operator(O, basis, columns); });
  const double t_proj_dots = best_time(1, [&] {
    for (std::size_t j = 0; j < basis.size(); ++j) {
      O.apply(basis[j], w);
      for (std::size_t i = 0; i < basis.size(); ++i) fp64::dot(basis[i], w);
    }
  });
  fp64::FTLMKrylovSample sample;
  thermo::fill_ritz_data(alphas, betas, sample);
  sample.projected_operators.push_back({"", thermo::project_operator(O, basis, columns), true});
  const std::vector<fp64::FTLMKrylovSample> samples(s.n_random, sample);
  const double t_est0 = best_time(3, [&] {
    auto bare = samples;
    for (auto& x : bare) x.projected_operators.clear();
    fp64::ftlm_evaluate_sweep(bare, s.grid, D);
  });
  const double t_est1 = best_time(3, [&] { fp64::ftlm_evaluate_sweep(samples, s.grid, D); });

  const double m = basis.size();
  std::printf("\npieces: apply H %.2f ms, apply O %.2f ms, random draw %.2f ms, projection of %d vectors %.3f s "
              "(as %d separate dots: %.3f s), estimators of a sweep %.4f s / %.4f s (without / with observable)\n",
              1e3 * t_apply, 1e3 * t_apply_obs, 1e3 * t_draw, int(m), t_proj, int(m * m), t_proj_dots, t_est0,
              t_est1);
  // Shares of the measured time per sample; "recurrence kernels" is the rest:
  // the dots, axpys and scalings of the recurrence and the basis copies.
  auto shares = [&](const char* name, double per_sample, double applies, double draws, double proj, double est) {
    const double rest = per_sample - applies - draws - proj - est;
    std::printf("%-15s per sample %.3f s = %.2f x its %d H-applications; shares: H-applications %4.1f%%, "
                "projection %4.1f%%, random draws %4.1f%%, estimators %4.1f%%, recurrence kernels %4.1f%%\n",
                name, per_sample, per_sample / (m * t_apply), int(m), 100 * applies / per_sample,
                100 * proj / per_sample, 100 * draws / per_sample, 100 * est / per_sample, 100 * rest / per_sample);
  };
  shares("no observable", t_none, m * t_apply, t_draw, 0, t_est0 / s.n_random);
  shares("one observable", t_one, (2 * m - 1) * t_apply, 2 * t_draw, t_proj + m * t_apply_obs, t_est1 / s.n_random);
  return 0;
}
