// Electron bases. With U = bits 0, 2, ..., 2N−2 and D = bits 1, 3, ..., 2N−1,
//   n↑(s) = popcount(s AND U),  n↓(s) = popcount(s AND D),
// and site k is doubly occupied when bits 2k and 2k+1 are both set, i.e. the
// word has no double occupancy iff (s AND (s >> 1) AND U) = 0.
//
// Sector sizes: with A↑, A↓ the accepted up and down counts,
//   Hubbard  Σ_{a∈A↑} C(N, a) · Σ_{b∈A↓} C(N, b)
//   t-J      Σ_{a∈A↑, b∈A↓, a+b ≤ N} C(N, a) · C(N − a, b)   (up sites first, down among the rest)
// and the words are listed in ascending order by the successor rule of
// sector_words.hpp, with the least fills derived below.
#include "model/electron_bases.hpp"

#include <bit>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/sector_words.hpp"
#include "model/state_list.hpp"

namespace vantrel {

using detail::CountTable;
using detail::StateWord;

namespace {

constexpr StateWord kEvenBits = 0x5555555555555555ULL;
constexpr StateWord kOddBits = 0xAAAAAAAAAAAAAAAAULL;

StateWord candidate_count(int N) { return StateWord{1} << (2 * N); }  // 4^N

// The lowest r even (up) or odd (down) bit positions: sites 0 ... r−1.
StateWord lowest_ups(int r) { return kEvenBits & detail::low_bits(2 * r); }
StateWord lowest_downs(int r) { return kOddBits & detail::low_bits(2 * r); }

// Hubbard: the up and down bits below b are independent, (b+1)/2 even and b/2
// odd positions; each species adds its missing electrons in its lowest positions.
auto least_hubbard_fill(const CountTable& up_accepted, const CountTable& down_accepted) {
  return [up = detail::least_accepted_from(up_accepted), down = detail::least_accepted_from(down_accepted)](
             StateWord head, int b) -> std::optional<StateWord> {
    const int held_up = std::popcount(head & kEvenBits);
    const int held_down = std::popcount(head & kOddBits);
    const int missing_up = up[held_up] - held_up;
    const int missing_down = down[held_down] - held_down;
    if (missing_up > (b + 1) / 2 || missing_down > b / 2) return std::nullopt;
    return lowest_ups(missing_up) | lowest_downs(missing_down);
  };
}

// t-J: the head must have no doubly occupied site. Below bit b the b/2 sites
// 0 ... b/2−1 are free (for odd b the up bit of b's own site stays clear). Of
// r↑ + r↓ electrons on free sites the least word occupies sites 0 ... r↑+r↓−1,
// downs (the higher bit of a site) on the lowest r↓ sites and ups above; the
// least accepted counts give the least fill, as adding an electron of either
// species raises it.
auto least_tj_fill(const CountTable& up_accepted, const CountTable& down_accepted) {
  return [up = detail::least_accepted_from(up_accepted), down = detail::least_accepted_from(down_accepted)](
             StateWord head, int b) -> std::optional<StateWord> {
    if ((head & (head >> 1) & kEvenBits) != 0) return std::nullopt;
    const int held_up = std::popcount(head & kEvenBits);
    const int held_down = std::popcount(head & kOddBits);
    const int missing_up = up[held_up] - held_up;
    const int missing_down = down[held_down] - held_down;
    if (missing_up + missing_down > b / 2) return std::nullopt;
    return lowest_downs(missing_down) | (lowest_ups(missing_up) << (2 * missing_down));
  };
}

// Σ_{a∈A↑, b∈A↓, a+b ≤ N} C(N, a) · C(N − a, b)
StateWord tj_count(int N, const CountTable& up_accepted, const CountTable& down_accepted) {
  StateWord count = 0;
  for (int a = 0; a <= N; ++a) {
    if (!up_accepted[a]) continue;
    for (int b = 0; a + b <= N; ++b) {
      if (down_accepted[b]) count += detail::binomial(N, a) * detail::binomial(N - a, b);
    }
  }
  return count;
}

std::string electron_label(const char* name, int N, const Sector& sector) {
  return detail::basis_label(name, N, {{"nup", detail::listed_values(sector.nup)},
                                       {"ndn", detail::listed_values(sector.ndn)}});
}

// Hubbard: a count matches an empty list, or the first listed value only.
CountTable first_value_table(const std::vector<int>& listed) {
  return detail::count_table([&](int count) { return listed.empty() || count == listed.front(); });
}

// t-J: a count matches an empty list, or any listed value.
CountTable any_value_table(const std::vector<int>& listed) {
  return detail::count_table([&](int count) { return listed.empty() || detail::is_listed(listed, count); });
}

// nup counts the even bits below 2N, ndn the odd ones; a species enters only
// when its list is given.
template <class Table>
std::vector<detail::FixedCount> electron_fixed_counts(const char* name, int N, const Sector& sector, Table table) {
  std::vector<detail::FixedCount> fixed;
  if (!sector.nup.empty())
    fixed.push_back({"nup", lowest_ups(N), 0.0, table(sector.nup), electron_label(name, N, sector)});
  if (!sector.ndn.empty())
    fixed.push_back({"ndn", lowest_downs(N), 0.0, table(sector.ndn), electron_label(name, N, sector)});
  return fixed;
}

// Reserve a filtered Hubbard or t-J list. At N = 31 the candidate words alone
// (4^31 / 2 = 2^61) exceed the longest list, so a sector there that does not
// fit in memory keeps the length error of a list that cannot exist; below 31
// it is the allocation error that names the sector.
void reserve_electron_states(detail::StateList& states, const char* name, int N, const Sector& sector,
                             StateWord count) {
  try {
    detail::reserve_states(states, count, [&] { return electron_label(name, N, sector); });
  } catch (const detail::StateListAllocationError&) {
    if (N == 31) throw std::length_error("vector::reserve");
    throw;
  }
}

}  // namespace

HubbardBasis::HubbardBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 31) throw std::runtime_error("HubbardBasis: N must satisfy 1 <= N <= 31");
  if (is_complete()) {
    build_full_basis();
  } else {
    build_nup_ndn_basis();
  }
}

std::string HubbardBasis::label() const {
  if (is_complete()) return detail::basis_label("HubbardBasis", N, {});
  return electron_label("HubbardBasis", N, sector);
}

void HubbardBasis::build_full_basis() {
  detail::enumerate_complete(states, candidate_count(N), [this] { return label(); });
}

std::vector<detail::FixedCount> HubbardBasis::fixed_counts() const {
  return electron_fixed_counts("HubbardBasis", N, sector, first_value_table);
}

void HubbardBasis::build_nup_ndn_basis() {
  const auto nup_accepted = first_value_table(sector.nup);
  const auto ndn_accepted = first_value_table(sector.ndn);
  const StateWord count = detail::count_by_popcount(N, nup_accepted) * detail::count_by_popcount(N, ndn_accepted);
  reserve_electron_states(states, "HubbardBasis", N, sector, count);
  detail::append_ascending(states, 2 * N, least_hubbard_fill(nup_accepted, ndn_accepted));
}


TJBasis::TJBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 31) throw std::runtime_error("TJBasis: N must satisfy 1 <= N <= 31");
  build_basis();
}

std::string TJBasis::label() const { return electron_label("TJBasis", N, sector); }

std::vector<detail::FixedCount> TJBasis::fixed_counts() const {
  return electron_fixed_counts("TJBasis", N, sector, any_value_table);
}

void TJBasis::build_basis() {
  const auto nup_accepted = any_value_table(sector.nup);
  const auto ndn_accepted = any_value_table(sector.ndn);
  reserve_electron_states(states, "TJBasis", N, sector, tj_count(N, nup_accepted, ndn_accepted));
  detail::append_ascending(states, 2 * N, least_tj_fill(nup_accepted, ndn_accepted));
}

}  // namespace vantrel
