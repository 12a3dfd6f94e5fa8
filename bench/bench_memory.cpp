// Peak memory of the eigensolvers next to the size of one vector.
//
//   bench_memory <lanczos|davidson> <fp64|fp32> [L=24] [n_eig=4]
//
// Builds the Heisenberg ring of L sites in the Sz = 0 sector, then runs one
// solver on OpenMP (Lanczos OnePass_full ground state with its vector, tol
// 1e-12 / 1e-6 and at most 300 steps; or Davidson with n_eig pairs, subspace
// cap 20, tol 1e-8 / 1e-4) and reports the process's peak resident memory
// beyond what it held before the solver started, in MiB and in units of
// D·16 bytes (one complex double vector), with the steps taken. Run one
// solver per process: the peak is process-wide.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/davidson.hpp"
#include "solvers/lanczos.hpp"

namespace {

using namespace vantrel;

double resident_mib() {  // current resident set, from /proc/self/statm
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

template <class Real>
void run(const std::string& solver, int L, int n_eig) {
  Sector sz;
  sz.sz = {0.0};
  MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> H(std::make_shared<SpinHalfBasis>(L, sz), std::make_shared<SpinHalfSite>(),
                                                  models::Heisenberg1D(L, 1.0, 1.0, true), Device());
  const std::size_t D = H.dimension();
  const double before = resident_mib();
  const double vector_mib = D * 16.0 / (1 << 20);
  const auto t0 = std::chrono::steady_clock::now();
  int steps = 0;
  double value = 0;
  if (solver == "lanczos") {
    LanczosConfigT<Real> cfg;
    cfg.max_iter = 300;
    cfg.tol = sizeof(Real) == 8 ? Real(1e-12) : Real(1e-6);
    const auto r = solvers::lanczos<solvers::policy::OnePass_full>(H, cfg);
    steps = r.iterations;
    value = r.E0;
  } else {
    const auto r = detail::davidson_lowest<Real, Kokkos::OpenMP>(H, n_eig, 20, sizeof(Real) == 8 ? Real(1e-8) : Real(1e-4));
    steps = r.iterations;
    value = r.eigenvalues.empty() ? 0.0 : r.eigenvalues[0];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double extra = peak_mib() - before;
  std::printf("%-8s %s L=%d D=%zu: %d steps, %.2f s, E0 %.10f | peak beyond the Hamiltonian %.0f MiB = %.1f x D*16 B"
              " (one complex double vector %.1f MiB)\n",
              solver.c_str(), sizeof(Real) == 8 ? "FP64" : "FP32", L, D, steps, seconds, value, extra,
              extra / vector_mib, vector_mib);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_memory <lanczos|davidson> <fp64|fp32> [L=24] [n_eig=4]\n");
    return 2;
  }
  const std::string solver = argv[1];
  const bool fp64 = std::strcmp(argv[2], "fp64") == 0;
  const int L = argc > 3 ? std::atoi(argv[3]) : 24;
  const int n_eig = argc > 4 ? std::atoi(argv[4]) : 4;
  detail::ensure_kokkos_initialized();
  if (fp64) run<double>(solver, L, n_eig); else run<float>(solver, L, n_eig);
  return 0;
}
