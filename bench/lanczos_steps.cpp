// Steps and time of the ground-state Lanczos runs of the Python functions
// (lanczos_ground_state_: OnePass_full, lanczos_two_pass_: TwoPass, with the
// residual rule and the single-precision restarts), FP32 beside FP64, on
// Heisenberg rings (Sz = 0) on the OpenMP back-end.
//
//   lanczos_steps [L ...]        default 16 18 20 22 24
//
// Each line gives the steps of every run (a restart from the vector adds a
// run), their sum, the seconds and E0.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "bench_models.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/builders.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_sites.hpp"
#include "solvers/lanczos.hpp"

namespace {

using namespace vantrel;

using bench::heisenberg_ring;

template <class Policy, class Real>
void run(const char* name, const MatrixFreeHamiltonianT<Real, Kokkos::OpenMP>& H) {
  const LanczosConfigT<Real> cfg;  // the defaults, as the Python functions fill them
  const auto t0 = bench::Clock::now();
  const auto r = solvers::lanczos_refined<Policy, Kokkos::OpenMP>(H, cfg);
  const double seconds = bench::seconds_since(t0);
  std::string runs;
  for (const int s : r.run_iterations) runs += (runs.empty() ? "" : "+") + std::to_string(s);
  std::printf("  %-14s %-4s steps %4d (%s)  %7.2f s  E0 = %.12f%s\n", name, sizeof(Real) == 4 ? "FP32" : "FP64",
              r.iterations, runs.c_str(), seconds, double(r.psi0_energy.value_or(r.E0)),
              r.converged ? "" : "  not converged");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {16, 18, 20, 22, 24};
  for (const int L : sizes) {
    std::printf("Heisenberg ring L = %d\n", L);
    const auto H64 = heisenberg_ring<double>(L);
    const auto H32 = heisenberg_ring<float>(L);
    run<solvers::policy::OnePass_full>("ground_state", H64);
    run<solvers::policy::OnePass_full>("ground_state", H32);
    run<solvers::policy::TwoPass>("two_pass", H64);
    run<solvers::policy::TwoPass>("two_pass", H32);
  }
}
