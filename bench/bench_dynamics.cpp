// The dynamics routines on the Heisenberg ring (Sz = 0, double precision,
// OpenMP back-end), each in a process of its own so that its peak memory can
// be read:
//
//   bench_dynamics [case ...]      cases: cf te cv fd (default: all four)
//
//   cf  continued_fraction_coeffs, n_iter = 200, L = 24
//   te  time_evolve, n_steps = 30, 100 times, observable Sz_0 Sz_1, L = 22
//   cv  correction_vector_spectral, χ = Sz_0|GS⟩, η = 0.1, ω = 1, max_iter = 500, tol = 1e-8, L = 20
//   fd  ftlm_dynamics, n_random = 10, n_steps = 50, 50 times, A = B = Sz_0, L = 18
//
// For each: wall time of the call, resident memory before it (basis,
// diagonal, instructions, start vectors) and its peak during the call, and the share of the time spent applying operators,
// estimated as the number of applications times the time of one application
// measured separately after the call (no timers inside the routines).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dynamics/continued_fraction.hpp"
#include "dynamics/correction_vector.hpp"
#include "dynamics/ftlm_dynamics.hpp"
#include "dynamics/time_evolution.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace {

using namespace vantrel;
using Real = double;
using Complex = std::complex<Real>;
using Ham = fp64::MatrixFreeHamiltonian<Kokkos::OpenMP>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  const std::size_t n = std::strlen(field);
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
  if (f) std::fclose(f);
  return kib / 1024.0;
}

// Resets the peak resident memory (VmHWM) to the current one, so that the
// peak read after a call is that of the call alone.
void reset_peak_memory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double memory_before_call() {
  malloc_trim(0);  // return what earlier set-up work freed, so it is not counted as in use
  reset_peak_memory();
  return status_mib("VmRSS");
}

struct Ring {
  std::shared_ptr<SpinHalfBasis> basis;
  std::shared_ptr<SpinHalfSite> site = std::make_shared<SpinHalfSite>();
  explicit Ring(int L) {
    Sector sz0;
    sz0.sz = {0.0};
    basis = std::make_shared<SpinHalfBasis>(L, sz0);
  }
  Ham operator_of(const OpSum& ops) const { return Ham(basis, site, ops, Device()); }
};

OpSum heisenberg(int L) { return models::Heisenberg1D(L, 1.0, 1.0, true); }

OpSum sz_product(std::vector<int> sites) {
  OpSum ops;
  OperatorTerm term{1.0, {}};
  for (int s : sites) term.factors.push_back({"Sz", s});
  ops.add_term(term);
  return ops;
}

std::vector<Complex> random_state(std::size_t D, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<Real> normal;
  std::vector<Complex> v(D);
  for (auto& x : v) x = Complex(normal(rng), normal(rng));
  return v;
}

// Time of one application of O: the best of three rounds, each the mean over
// a cycle through a pool of vectors (up to 64, at most 512 MiB), since the
// routines apply O to many different stored vectors rather than to one in cache.
double apply_seconds(const Ham& O) {
  const std::size_t D = O.dimension();
  const std::size_t pool = std::clamp<std::size_t>((std::size_t(512) << 20) / (16 * D), 2, 64);
  std::vector<VectorViewT<Real>> vectors;
  for (std::size_t i = 0; i < pool; ++i) {
    vectors.emplace_back("pool", D);
    Kokkos::deep_copy(vectors.back(), KComplexT<Real>(1, 0));
  }
  O.apply(vectors[0], vectors[1]);  // warm-up
  const int n = static_cast<int>(std::max<std::size_t>(pool, 8));
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    for (int r = 0; r < n; ++r) O.apply(vectors[r % pool], vectors[(r + 1) % pool]);
    best = std::min(best, seconds_since(t0) / n);
  }
  return best;
}

// Resident memory of the process before the call (Hamiltonian side) and its
// peak during the call.
struct Memory {
  double before = 0, peak = 0;
};

void report(const char* what, double seconds, Memory memory, double apply_share_seconds, const std::string& extra) {
  std::printf("%s\n  time %.3f s, %s\n  peak memory %.1f MiB, %.1f MiB above the %.1f MiB before the call\n"
              "  applications %.3f s = %.1f %% of the time\n",
              what, seconds, extra.c_str(), memory.peak, memory.peak - memory.before, memory.before, apply_share_seconds,
              100 * apply_share_seconds / seconds);
}

void continued_fraction_case() {
  const int L = 24;
  const Ring ring(L);
  const Ham H = ring.operator_of(heisenberg(L));
  const auto phi0 = random_state(H.dimension(), 1);
  Memory memory{memory_before_call()};
  const auto t0 = Clock::now();
  const auto r = fp64::continued_fraction_coeffs(H, phi0, 200);
  const double t = seconds_since(t0);
  memory.peak = status_mib("VmHWM");
  const double applies = double(r.alphas.size()) * apply_seconds(H);
  report(("continued_fraction_coeffs L=" + std::to_string(L) + " dim " + std::to_string(H.dimension()) +
          ", n_iter=200").c_str(),
         t, memory, applies, std::to_string(r.alphas.size()) + " steps");
}

void time_evolve_case() {
  const int L = 22;
  const Ring ring(L);
  const Ham H = ring.operator_of(heisenberg(L));
  const std::vector<Ham> observables{ring.operator_of(sz_product({0, 1}))};
  std::vector<Real> times(100);
  for (int i = 0; i < 100; ++i) times[i] = 0.05 * i;
  const auto psi0 = random_state(H.dimension(), 2);
  Memory memory{memory_before_call()};
  const auto t0 = Clock::now();
  const auto r = fp64::time_evolve(H, psi0, times, observables, 30);
  const double t = seconds_since(t0);
  memory.peak = status_mib("VmHWM");
  const double applies = 30 * (apply_seconds(H) + apply_seconds(observables[0]));
  report(("time_evolve L=" + std::to_string(L) + " dim " + std::to_string(H.dimension()) +
          ", n_steps=30, 100 times, 1 observable").c_str(),
         t, memory, applies, "S(t_max) = " + std::to_string(std::abs(r.survival_probabilities.back())));
}

void correction_vector_case() {
  const int L = 20;
  const Ring ring(L);
  const Ham H = ring.operator_of(heisenberg(L));
  // χ = Sz_0|GS⟩ and E0 from a Lanczos run (before the timed call)
  fp64::LanczosConfig cfg;
  cfg.max_iter = 300;
  const auto gs = solvers::lanczos<solvers::policy::OnePass_full, Kokkos::OpenMP>(H, cfg);
  std::vector<Complex> chi(H.dimension());
  ring.operator_of(sz_product({0})).apply(gs.psi0.data(), chi.data());
  Memory memory{memory_before_call()};
  const auto t0 = Clock::now();
  const auto r = fp64::correction_vector_spectral(H, chi, gs.E0, 1.0, 0.1, 500, 1e-8);
  const double t = seconds_since(t0);
  memory.peak = status_mib("VmHWM");
  const double applies = 2.0 * r.iterations * apply_seconds(H);
  report(("correction_vector_spectral L=" + std::to_string(L) + " dim " + std::to_string(H.dimension()) +
          ", eta=0.1, omega=1").c_str(),
         t, memory, applies,
         std::to_string(r.iterations) + " CG iterations, converged " + (r.converged ? "yes" : "no") +
             ", " + std::to_string(1e3 * t / std::max(1, r.iterations)) + " ms per iteration");
}

void ftlm_dynamics_case() {
  const int L = 18;
  const Ring ring(L);
  const Ham H = ring.operator_of(heisenberg(L));
  const Ham A = ring.operator_of(sz_product({0}));
  std::vector<Real> times(50);
  for (int i = 0; i < 50; ++i) times[i] = 0.1 * i;
  Memory memory{memory_before_call()};
  const auto t0 = Clock::now();
  const auto r = fp64::ftlm_dynamics(H, 1.0, A, A, times, 10, 50, 42);
  const double t = seconds_since(t0);
  memory.peak = status_mib("VmHWM");
  // per sample, 50 steps each: 50 + 50 + 50 of H (pass 1, pass 2, second recurrence), 1 of B, 50 of A
  const double applies = 10 * (150 * apply_seconds(H) + 51 * apply_seconds(A));
  report(("ftlm_dynamics L=" + std::to_string(L) + " dim " + std::to_string(H.dimension()) +
          ", n_random=10, n_steps=50, 50 times").c_str(),
         t, memory, applies,
         "C(0) = " + std::to_string(r.correlations[0].real()) + " ± " + std::to_string(r.correlation_errors[0]));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"cf", continued_fraction_case}, {"te", time_evolve_case}, {"cv", correction_vector_case},
      {"fd", ftlm_dynamics_case}};
  std::vector<std::string> wanted(argv + 1, argv + argc);
  if (wanted.empty())
    for (const auto& c : cases) wanted.push_back(c.first);
  for (const auto& name : wanted) {
    const auto it = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == name; });
    if (it == cases.end()) {
      std::fprintf(stderr, "unknown case %s (cf, te, cv, fd)\n", name.c_str());
      return 2;
    }
    std::fflush(stdout);
    const pid_t pid = fork();  // the runtime starts in the child, so each case has its own peak
    if (pid == 0) {
      it->second();
      std::fflush(stdout);
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (case %s failed)\n", name.c_str());
  }
  return 0;
}
