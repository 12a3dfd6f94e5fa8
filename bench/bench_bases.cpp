// Build time, size and peak memory of one basis.
//
//   bench_bases KIND N [FIELD=v1,v2,... ...]
//     KIND: spin_half | fermion | hubbard | tj | spin_s:S      FIELD: sz | n | nup | ndn
//   e.g. bench_bases hubbard 20 nup=2 ndn=2      bench_bases spin_s:1 18 sz=0
//   Without arguments: hubbard 15 nup=7 ndn=8, then tj 15 nup=5 ndn=5 (whose
//   peak growth is beyond the first build's peak).
//
// The peak resident memory is that of the whole process, so one basis per run
// measures that basis alone. A build reserves exactly its sector's states, so
// its memory is 8 bytes per state plus the program.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/electron_bases.hpp"
#include "model/fermion_basis.hpp"
#include "model/spin_half_basis.hpp"
#include "model/spin_s_basis.hpp"

namespace {

double peak_memory_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

template <class T>
std::vector<T> parse_values(const std::string& text) {
  std::vector<T> values;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) values.push_back(static_cast<T>(std::stod(item)));
  return values;
}

using Args = std::vector<std::string>;  // KIND N FIELD=...

vantrel::Sector parse_sector(const Args& args) {
  vantrel::Sector sector;
  for (std::size_t a = 2; a < args.size(); ++a) {
    const std::string& arg = args[a];
    const auto eq = arg.find('=');
    const std::string field = arg.substr(0, eq), values = arg.substr(eq + 1);
    if (field == "sz") sector.sz = parse_values<double>(values);
    else if (field == "n") sector.n = parse_values<int>(values);
    else if (field == "nup") sector.nup = parse_values<int>(values);
    else if (field == "ndn") sector.ndn = parse_values<int>(values);
    else throw std::invalid_argument("unknown sector field " + field);
  }
  return sector;
}

std::unique_ptr<vantrel::Basis> build(const std::string& kind, int N, const vantrel::Sector& sector) {
  if (kind == "spin_half") return std::make_unique<vantrel::SpinHalfBasis>(N, sector);
  if (kind == "fermion") return std::make_unique<vantrel::FermionBasis>(N, sector);
  if (kind == "hubbard") return std::make_unique<vantrel::HubbardBasis>(N, sector);
  if (kind == "tj") return std::make_unique<vantrel::TJBasis>(N, sector);
  if (kind.rfind("spin_s:", 0) == 0) return std::make_unique<vantrel::SpinSBasis>(N, std::stod(kind.substr(7)), sector);
  throw std::invalid_argument("unknown basis kind " + kind);
}

// Build one basis and print its size, build time and the growth of the peak memory.
void measure(const Args& args) {
  std::string command;
  for (const auto& arg : args) command += (command.empty() ? "" : " ") + arg;
  const double baseline = peak_memory_mib();
  const auto t0 = std::chrono::steady_clock::now();
  try {
    const auto basis = build(args.at(0), std::stoi(args.at(1)), parse_sector(args));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-40s %14zu states  %8.3f s  peak +%9.1f MiB\n", command.c_str(), basis->size(), secs,
                peak_memory_mib() - baseline);
  } catch (const std::exception& e) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-40s failed after %.3f s: %s\n", command.c_str(), secs, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    measure(Args(argv + 1, argv + argc));
  } else {
    measure({"hubbard", "15", "nup=7", "ndn=8"});
    measure({"tj", "15", "nup=5", "ndn=5"});
  }
  return 0;
}
