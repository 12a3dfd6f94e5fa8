// Electron bases. With U = bits 0, 2, ..., 2N−2 and D = bits 1, 3, ..., 2N−1,
//   n↑(s) = popcount(s AND U),  n↓(s) = popcount(s AND D),
// and site k is doubly occupied when bits 2k and 2k+1 are both set, i.e. the
// word has no double occupancy iff (s AND (s >> 1) AND U) = 0.
// Candidates are all 4^N words in increasing order.
#include "model/electron_bases.hpp"

#include <bit>
#include <stdexcept>

#include "model/state_list.hpp"

namespace vantrel {

using detail::StateWord;

namespace {

StateWord candidate_count(int N) { return StateWord{1} << (2 * N); }  // 4^N

// U: the even bits below 2N
StateWord up_mask(int N) { return 0x5555555555555555ULL & (candidate_count(N) - 1); }

// D: the odd bits below 2N
StateWord down_mask(int N) { return up_mask(N) << 1; }

}  // namespace

HubbardBasis::HubbardBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 31) throw std::runtime_error("HubbardBasis: N must satisfy 1 <= N <= 31");
  if (is_complete()) {
    build_full_basis();
  } else {
    build_nup_ndn_basis();
  }
}

void HubbardBasis::build_full_basis() { detail::enumerate_complete(states, candidate_count(N)); }

void HubbardBasis::build_nup_ndn_basis() {
  const StateWord up = up_mask(N);
  const StateWord down = down_mask(N);
  // a count matches an empty list, or the first listed value only
  auto first_value_table = [](const std::vector<int>& listed) {
    return detail::count_table([&](int count) { return listed.empty() || count == listed.front(); });
  };
  const auto nup_matches = first_value_table(sector.nup);
  const auto ndn_matches = first_value_table(sector.ndn);
  detail::enumerate_filtered(states, candidate_count(N), [&](StateWord s) {
    return nup_matches[std::popcount(s & up)] && ndn_matches[std::popcount(s & down)];
  });
}


TJBasis::TJBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 31) throw std::runtime_error("TJBasis: N must satisfy 1 <= N <= 31");
  build_basis();
}

void TJBasis::build_basis() {
  const StateWord up = up_mask(N);
  const StateWord down = down_mask(N);
  // a count matches an empty list, or any listed value
  auto any_value_table = [](const std::vector<int>& listed) {
    return detail::count_table([&](int count) { return listed.empty() || detail::is_listed(listed, count); });
  };
  const auto nup_matches = any_value_table(sector.nup);
  const auto ndn_matches = any_value_table(sector.ndn);
  detail::enumerate_filtered(states, candidate_count(N), [&](StateWord s) {
    const bool doubly_occupied = (s & (s >> 1) & up) != 0;
    return !doubly_occupied && nup_matches[std::popcount(s & up)] && ndn_matches[std::popcount(s & down)];
  });
}

}  // namespace vantrel
