// Build time and size of large Hubbard and t-J sector bases.
//
//   bench_bases [N=15]
//
// Enumeration scans all 4^N candidate words and first reserves 4^N / 2 list
// entries, which fixes the memory a build needs.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "model/electron_bases.hpp"

namespace {
double peak_memory_gib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / (1024.0 * 1024.0);
}

template <class B>
void build(const char* name, int N, int nup, int ndn) {
  vantrel::Sector s;
  s.nup = {nup};
  s.ndn = {ndn};
  const auto t0 = std::chrono::steady_clock::now();
  B basis(N, s);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-12s N=%d nup=%d ndn=%d: %zu states in %.2f s (peak memory so far %.1f GiB)\n", name, N, nup, ndn,
              basis.size(), secs, peak_memory_gib());
}
}  // namespace

int main(int argc, char** argv) {
  const int N = argc > 1 ? std::atoi(argv[1]) : 15;
  build<vantrel::HubbardBasis>("HubbardBasis", N, N / 2, N - N / 2);
  build<vantrel::TJBasis>("TJBasis", N, N / 3, N / 3);
  return 0;
}
