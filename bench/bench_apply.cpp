// Throughput of H·x and of a Lanczos ground-state run on Heisenberg rings.
//
//   bench_apply [L_sector=24] [L_full=22] [repeats=5]
//
// Reports rows per second of `apply` (FP64/FP32 × Serial/OpenMP) for the ring
// of L_sector sites in the Sz = 0 sector and the unconstrained ring of L_full
// sites, the OpenMP speed-up, the OpenMP speed while a spinning child process
// keeps one core busy, and, for FP64, a plain C++ CSR product of the same
// matrix (assembled here from the basis, checked against `apply`) on one and
// on all threads; then a Lanczos (OnePass_full) ground-state run of the sector
// ring on OpenMP: time, steps, peak memory and the share of time in `apply`.
#include <omp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hamiltonian/kokkos_runtime.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double peak_memory_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

std::shared_ptr<Basis> ring_basis(int L, bool sector) {
  Sector s;
  if (sector) s.sz = {0.0};
  return std::make_shared<SpinHalfBasis>(L, s);
}

// Best-of-repeats seconds for one application.
template <class Real, class Exec>
double time_apply(const MatrixFreeHamiltonianT<Real, Exec>& H, int repeats) {
  const std::size_t n = H.dimension();
  VectorViewT<Real> x("x", n), y("y", n);
  for (std::size_t i = 0; i < n; ++i) x(i) = Kokkos::complex<Real>(Real(1) / Real(1 + i % 13), Real(0.5));
  H.apply(x, y);  // warm-up
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    H.apply(x, y);
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// A child process that spins until killed: one core kept busy.
struct BusyCore {
  pid_t pid = fork();
  BusyCore() {
    if (pid == 0) {
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
    usleep(100000);
  }
  ~BusyCore() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// CSR of H = Σ_b ½(S+_b S−_c + S−_b S+_c) + Sz_b Sz_c on the ring, from the basis.
struct Csr {
  std::vector<std::size_t> start;
  std::vector<std::uint32_t> col;
  std::vector<std::complex<double>> val;
};

Csr ring_csr(const Basis& basis, int L) {
  Csr a;
  const std::size_t n = basis.size();
  a.start.push_back(0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t s = basis.state(i);
    double diag = 0;
    for (int b = 0; b < L; ++b) {
      const int c = (b + 1) % L;
      const bool up_b = (s >> b) & 1, up_c = (s >> c) & 1;
      diag += up_b == up_c ? 0.25 : -0.25;
    }
    a.col.push_back(static_cast<std::uint32_t>(i));
    a.val.emplace_back(diag, 0.0);
    for (int b = 0; b < L; ++b) {
      const int c = (b + 1) % L;
      if (((s >> b) & 1) == ((s >> c) & 1)) continue;
      a.col.push_back(static_cast<std::uint32_t>(basis.index(s ^ ((std::uint64_t(1) << b) | (std::uint64_t(1) << c)))));
      a.val.emplace_back(0.5, 0.0);
    }
    a.start.push_back(a.col.size());
  }
  return a;
}

// y = A·x, rows statically shared among `threads` threads.
void csr_product(const Csr& a, const std::complex<double>* x, std::complex<double>* y, int threads) {
  const long n = static_cast<long>(a.start.size()) - 1;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (long i = 0; i < n; ++i) {
    std::complex<double> acc = 0;
    for (std::size_t k = a.start[i]; k < a.start[i + 1]; ++k) acc += a.val[k] * x[a.col[k]];
    y[i] = acc;
  }
}

void csr_rows(const char* name, const std::shared_ptr<Basis>& basis, int L, int repeats) {
  const Csr a = ring_csr(*basis, L);
  const std::size_t n = basis->size();
  MatrixFreeHamiltonianT<double, Kokkos::OpenMP> H(basis, std::make_shared<SpinHalfSite>(),
                                                    models::Heisenberg1D(L, 1.0, 1.0, true), Device());
  VectorViewT<double> xv("x", n), yv("y", n);
  std::vector<std::complex<double>> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = xv(i) = Kokkos::complex<double>(1.0 / (1 + i % 13), 0.5);
  H.apply(xv, yv);
  csr_product(a, x.data(), y.data(), 1);
  double err = 0;
  for (std::size_t i = 0; i < n; ++i) err = std::max(err, std::abs(y[i] - std::complex<double>(yv(i))));
  auto best = [&](int threads) {
    double t = 1e300;
    for (int r = 0; r < repeats; ++r) {
      const auto t0 = Clock::now();
      csr_product(a, x.data(), y.data(), threads);
      t = std::min(t, seconds_since(t0));
    }
    return t;
  };
  const int nt = Kokkos::OpenMP::concurrency();
  const double t1 = best(1), tn = best(nt), tv = time_apply(H, repeats);
  std::printf("%-22s FP64 C++ CSR (%zu non-zeros, %.0f MiB, agrees to %.1e): 1 thread %9.3e rows/s | %d threads %9.3e rows/s"
              " | matrix-free OpenMP %9.3e rows/s = %.2fx the threaded CSR\n",
              name, a.col.size(), (a.col.size() * 20.0 + n * 8.0) / (1 << 20), err, n / t1, nt, n / tn, n / tv,
              tn / tv);
}

template <class Real>
void apply_rows(const char* name, const std::shared_ptr<Basis>& basis, int L, int repeats) {
  const OpSum ops = models::Heisenberg1D(L, 1.0, 1.0, true);
  const auto t0 = Clock::now();
  MatrixFreeHamiltonianT<Real, Kokkos::Serial> Hs(basis, std::make_shared<SpinHalfSite>(), ops, Device());
  const double build = seconds_since(t0);
  MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> Ho(basis, std::make_shared<SpinHalfSite>(), ops, Device());
  const double ts = time_apply(Hs, repeats);
  const double to = time_apply(Ho, repeats);
  double tb = 0;
  {
    BusyCore busy;
    tb = time_apply(Ho, repeats);
  }
  const double rows = double(Hs.dimension());
  std::printf("%-22s %-4s D=%-9zu build %6.2f s | Serial %9.3e rows/s | OpenMP %9.3e rows/s | speed-up %5.2f on %d threads"
              " | one core busy %9.3e rows/s (%.0f%% of quiet)\n",
              name, sizeof(Real) == 8 ? "FP64" : "FP32", Hs.dimension(), build, rows / ts, rows / to, ts / to,
              Kokkos::OpenMP::concurrency(), rows / tb, 100 * to / tb);
}

template <class Real>
void lanczos_run(const std::shared_ptr<Basis>& basis, int L) {
  MatrixFreeHamiltonianT<Real, Kokkos::OpenMP> H(basis, std::make_shared<SpinHalfSite>(),
                                                  models::Heisenberg1D(L, 1.0, 1.0, true), Device());
  LanczosConfigT<Real> cfg;
  cfg.max_iter = 300;
  cfg.tol = sizeof(Real) == 8 ? Real(1e-12) : Real(1e-6);
  const auto t0 = Clock::now();
  const auto r = solvers::lanczos<solvers::policy::OnePass_full>(H, cfg);
  const double total = seconds_since(t0);
  const double apply_share = r.iterations * time_apply(H, 3) / total;
  std::printf("Lanczos OnePass_full  %-4s L=%d Sz=0: E0=%.12f  steps %d  converged %d  time %.2f s  apply %.0f%%  peak memory %.0f MiB\n",
              sizeof(Real) == 8 ? "FP64" : "FP32", L, double(r.E0), r.iterations, int(r.converged), total,
              100 * apply_share, peak_memory_mib());
}

}  // namespace

int main(int argc, char** argv) {
  const int L_sector = argc > 1 ? std::atoi(argv[1]) : 24;
  const int L_full = argc > 2 ? std::atoi(argv[2]) : 22;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  detail::ensure_kokkos_initialized();
  const auto sector = ring_basis(L_sector, true);
  const auto full = ring_basis(L_full, false);
  const std::string sector_name = "ring L=" + std::to_string(L_sector) + " Sz=0";
  const std::string full_name = "ring L=" + std::to_string(L_full) + " full";
  apply_rows<double>(sector_name.c_str(), sector, L_sector, repeats);
  apply_rows<float>(sector_name.c_str(), sector, L_sector, repeats);
  apply_rows<double>(full_name.c_str(), full, L_full, repeats);
  apply_rows<float>(full_name.c_str(), full, L_full, repeats);
  csr_rows(sector_name.c_str(), sector, L_sector, repeats);
  lanczos_run<double>(sector, L_sector);
  lanczos_run<float>(sector, L_sector);
  return 0;
}
