// Solver overhead that grows faster than the work, on Heisenberg rings.
//
//   bench_solver_overhead lanczos <L> [tol=0] [fp64|fp32]
//   bench_solver_overhead davidson <L> <n_eig> [max_subspace=20] [tol=1e-8] [fp64|fp32]
//
// lanczos: OnePass_full ground state on OpenMP of the ring of L sites (Sz = 0,
// or 1/2 for odd L) with max_iter = dimension and convergence tested at every
// step, its time next to as many bare applications as it took steps.
// davidson: davidson_lowest on OpenMP with n_eig pairs. Both print a hash
// of the result's bytes (coefficients and vectors, or values and vectors), so
// two builds can be compared for bitwise equal results.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_models.hpp"
#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "solvers/lanczos.hpp"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// FNV-1a over raw bytes.
struct Hash {
  unsigned long long h = 1469598103934665603ull;
  void add(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) { h ^= c[i]; h *= 1099511628211ull; }
  }
};

using bench::heisenberg_ring;

template <class Real>
void lanczos_run(int L, double tol) {
  const auto H = heisenberg_ring<Real>(L);
  const std::size_t D = H.dimension();
  LanczosConfigT<Real> cfg;
  cfg.max_iter = static_cast<int>(D);
  cfg.tol = Real(tol);
  const auto t0 = Clock::now();
  const auto r = solvers::lanczos<solvers::policy::OnePass_full>(H, cfg);
  const double t = seconds_since(t0);
  VectorViewT<Real> x("x", D), y("y", D);
  for (std::size_t i = 0; i < D; ++i) x(i) = Real(1) / Real(1 + i % 5);
  const auto t1 = Clock::now();
  for (int i = 0; i < r.iterations; ++i) H.apply(x, y);
  const double ta = seconds_since(t1);
  Hash h;
  h.add(r.alphas.data(), r.alphas.size() * sizeof(Real));
  h.add(r.betas.data(), r.betas.size() * sizeof(Real));
  h.add(r.psi0.data(), r.psi0.size() * sizeof(r.psi0[0]));
  std::printf("lanczos %s L=%d D=%zu tol=%g: %.3f s, %d steps (converged %d) | %d bare applications %.3f s | ratio %.1f"
              " | E0 %.12f hash %016llx\n",
              sizeof(Real) == 8 ? "FP64" : "FP32", L, D, tol, t, r.iterations, int(r.converged), r.iterations, ta,
              t / ta, double(r.E0), h.h);
}

template <class Real>
void davidson_run(int L, int n_eig, int max_subspace, double tol) {
  const auto H = heisenberg_ring<Real>(L);
  const auto t0 = Clock::now();
  const auto r = detail::davidson_lowest<Real, Kokkos::OpenMP>(H, n_eig, max_subspace, Real(tol));
  const double t = seconds_since(t0);
  Hash h;
  for (const auto& v : r.eigenvectors) h.add(v.data(), v.size() * sizeof(v[0]));
  h.add(r.eigenvalues.data(), r.eigenvalues.size() * sizeof(r.eigenvalues[0]));
  std::printf("davidson %s L=%d D=%zu n_eig=%d max_subspace=%d tol=%g: %.3f s, %d steps (converged %d) | E0 %.12f"
              " hash %016llx\n",
              sizeof(Real) == 8 ? "FP64" : "FP32", L, H.dimension(), n_eig, max_subspace, tol, t, r.iterations,
              int(r.converged), r.eigenvalues.empty() ? 0.0 : double(r.eigenvalues[0]), h.h);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "davidson") == 0 && argc < 4)) {
    std::fprintf(stderr,
                 "usage: bench_solver_overhead lanczos <L> [tol=0] [fp64|fp32]\n"
                 "       bench_solver_overhead davidson <L> <n_eig> [max_subspace=20] [tol=1e-8] [fp64|fp32]\n");
    return 2;
  }
  detail::ensure_kokkos_initialized();
  const int L = std::atoi(argv[2]);
  if (std::strcmp(argv[1], "lanczos") == 0) {
    const double tol = argc > 3 ? std::atof(argv[3]) : 0.0;
    if (argc > 4 && std::strcmp(argv[4], "fp32") == 0) lanczos_run<float>(L, tol); else lanczos_run<double>(L, tol);
  } else {
    const int n_eig = std::atoi(argv[3]), max_subspace = argc > 4 ? std::atoi(argv[4]) : 20;
    const double tol = argc > 5 ? std::atof(argv[5]) : 1e-8;
    if (argc > 6 && std::strcmp(argv[6], "fp32") == 0) davidson_run<float>(L, n_eig, max_subspace, tol);
    else davidson_run<double>(L, n_eig, max_subspace, tol);
  }
  return 0;
}
