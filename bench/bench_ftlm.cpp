// Streamed FTLM sweep on the Heisenberg ring and where its time goes.
//
//   bench_ftlm [L=20] [n_random=20] [n_steps=100] [n_beta=50]
//
// Runs fp64::ftlm_sweep_streamed<Kokkos::OpenMP> on the Sz = 0 sector of the
// L-site ring over n_beta points in [0.01, 10], once without observables and
// once with Sz_0·Sz_1, each in a child process so that its peak resident
// memory is its own, and reports the time per sample against the sample's n
// H-applications. The time is split without timers in the routine: after the
// sweep, in the same process, one `apply` of H and of the observable, one
// random draw, one projection of a full basis (n Lanczos vectors) and the
// estimators of the sweep are timed separately (best of repeats, mean of two
// rounds) and multiplied by the counts of a sample; the rest of the measured
// time is the recurrence's vector kernels and copies. The same projection done
// as n² separate dots is timed for comparison. On a busy machine the phases and
// the sweep see different loads, so the shares are estimates.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_timing.hpp"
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
using bench::best_time;
using bench::Clock;
using bench::seconds_since;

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

// Times one apply of H and of O, one random draw, one projection of a full
// basis and the estimators of a sweep (as stored samples), right after the
// sweep in the same process.
struct Phases {
  double apply = 0, apply_obs = 0, draw = 0, projection = 0, projection_by_dots = 0, estimators = 0;
  int n = 0;
};

Phases time_phases(const Setup& s, const Ham& H, const Ham& O, bool with_observable) {
  Phases p;
  const std::size_t D = H.dimension();
  thermo::SampleGenerator<Real> gen(42);
  View v_prev("v_prev", D), v_curr("v_curr", D), w("w", D);
  p.draw = best_time(3, [&] { thermo::draw_random_start_vector(gen.engine, gen.normal, D, v_curr, v_prev); });
  p.apply = best_time(5, [&] { H.apply(v_curr, w); });
  p.apply_obs = best_time(5, [&] { O.apply(v_curr, w); });
  std::vector<Real> alphas, betas;
  std::vector<View> basis;
  thermo::run_sample_lanczos(H, thermo::sample_step_cap(s.n_steps, D), v_prev, v_curr, w, alphas, betas, &basis);
  p.n = static_cast<int>(basis.size());
  fp64::FTLMKrylovSample sample;
  thermo::fill_ritz_data(alphas, betas, sample);
  if (with_observable) {
    auto columns = thermo::projection_columns<Real>(basis.size(), D);
    p.projection = best_time(2, [&] { thermo::project_operator(O, basis, columns); });
    const auto t0 = Clock::now();  // once: it is slow
    for (std::size_t j = 0; j < basis.size(); ++j) {
      O.apply(basis[j], w);
      for (std::size_t i = 0; i < basis.size(); ++i) fp64::dot(basis[i], w);
    }
    p.projection_by_dots = seconds_since(t0);
    sample.projected_operators.push_back({"", thermo::project_operator(O, basis, columns), true});
  }
  const std::vector<fp64::FTLMKrylovSample> samples(s.n_random, sample);
  p.estimators = best_time(3, [&] { fp64::ftlm_evaluate_sweep(samples, s.grid, D); });
  return p;
}

// FNV-1a over the bytes of every number of the result: equal fingerprints
// from two builds mean bitwise equal results.
std::uint64_t fingerprint(const fp64::FTLMSweepResult& r) {
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&](const void* p, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  for (const auto* list : {&r.partition_functions, &r.free_energies, &r.internal_energies, &r.specific_heats,
                           &r.entropies, &r.effective_samples})
    add(list->data(), list->size() * sizeof(Real));
  for (const auto& row : r.observable_expectations) add(row.data(), row.size() * sizeof(row[0]));
  for (const auto& row : r.observable_errors) add(row.data(), row.size() * sizeof(Real));
  return h;
}

Phases mean(const Phases& a, const Phases& b) {
  return {(a.apply + b.apply) / 2,
          (a.apply_obs + b.apply_obs) / 2,
          (a.draw + b.draw) / 2,
          (a.projection + b.projection) / 2,
          (a.projection_by_dots + b.projection_by_dots) / 2,
          (a.estimators + b.estimators) / 2,
          a.n};
}

// Runs one sweep in a child process, so that its peak memory is its own, times
// the phases there twice after it (their mean is used) and prints the split of
// a sample's time.
void run_case(const Setup& s, bool with_observable) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const Ham H = s.hamiltonian(), O = s.observable();
    std::vector<Ham> obs;
    if (with_observable) obs.push_back(O);
    const auto t0 = Clock::now();
    const auto res = fp64::ftlm_sweep_streamed<Kokkos::OpenMP, solvers::policy::OnePass_full>(
        H, s.grid, obs, s.n_random, s.n_steps, 42);
    const double per_sample = seconds_since(t0) / s.n_random;
    const double peak = peak_megabytes();
    const Phases first = time_phases(s, H, O, with_observable);
    const Phases p = mean(first, time_phases(s, H, O, with_observable));
    // counts per sample: one draw and n applies; with observables also n
    // observable applies and one projection
    const double applies = p.n * p.apply;
    const double draws = p.draw;
    const double projection = with_observable ? p.projection + p.n * p.apply_obs : 0;
    const double estimators = p.estimators / s.n_random;
    const double rest = per_sample - applies - draws - projection - estimators;
    std::printf("%s: %.3f s per sample = %.2f x its %d H-applications (one: %.2f ms); peak memory %.1f MB\n"
                "  shares: H-applications %.1f%%, projection %.1f%%, random draws %.1f%%, estimators %.2f%%, "
                "recurrence vector kernels and copies (the rest) %.1f%%\n",
                with_observable ? "one observable" : "no observable", per_sample, per_sample / (p.n * p.apply), p.n,
                1e3 * p.apply, peak, 100 * applies / per_sample, 100 * projection / per_sample,
                100 * draws / per_sample, 100 * estimators / per_sample, 100 * rest / per_sample);
    if (with_observable)
      std::printf("  projection of %d vectors: blocked %.3f s, as %d separate dots %.3f s\n", p.n, p.projection,
                  p.n * p.n, p.projection_by_dots);
    std::printf("  (U at beta = %.3g: %.6f; result fingerprint %016llx)\n", s.grid[s.n_beta / 2],
                res.internal_energies[s.n_beta / 2], static_cast<unsigned long long>(fingerprint(res)));
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  s.L = argc > 1 ? std::atoi(argv[1]) : 20;
  s.n_random = argc > 2 ? std::atoi(argv[2]) : 20;
  s.n_steps = argc > 3 ? std::atoi(argv[3]) : 100;
  s.n_beta = argc > 4 ? std::atoi(argv[4]) : 50;
  if (s.n_random < 1 || s.n_steps < 1 || s.n_beta < 1) return 1;
  Sector sz0;
  sz0.sz = {0.0};
  s.basis = std::make_shared<SpinHalfBasis>(s.L, sz0);
  for (int b = 0; b < s.n_beta; ++b) s.grid.push_back(0.01 * std::pow(1000.0, double(b) / std::max(1, s.n_beta - 1)));
  std::printf("Heisenberg ring L=%d, Sz=0: D=%zu, n_random=%d, n_steps=%d, %d grid points, FP64, OpenMP\n", s.L,
              s.basis->size(), s.n_random, s.n_steps, s.n_beta);
  run_case(s, false);
  run_case(s, true);
  return 0;
}
