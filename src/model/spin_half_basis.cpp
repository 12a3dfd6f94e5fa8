// Spin-1/2 basis. A word s of N bits has total Sz = Σ_k (b_k − 1/2), so
//   2·Sz(s) = 2·popcount(s) − N,
// and a constraint Sz = x selects the words with 2·Sz = round(2x), halves
// rounded away from zero: the words of N bits whose popcount p is in
//   P = {p : 2p − N = round(2x) for a listed x},
// of which there are Σ_{p∈P} C(N, p).
#include "model/spin_half_basis.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

#include "model/sector_words.hpp"
#include "model/spin_value.hpp"
#include "model/state_list.hpp"

namespace vantrel {

using detail::StateWord;

namespace {

// round(2x), halves away from zero, truncated to int; nothing for NaN or a
// value no word can reach.
std::optional<int> twice_rounded(double x) { return detail::int_target(x >= 0.0 ? 2.0 * x + 0.5 : 2.0 * x - 0.5); }

StateWord implicit_size(int N) { return StateWord{1} << N; }

}  // namespace

SpinHalfBasis::SpinHalfBasis(int n_sites, const Sector& constraints) : ListedBasis(n_sites, constraints) {
  if (N < 1 || N > 63) throw std::runtime_error("SpinHalfBasis: N must satisfy 1 <= N <= 63");
  detail::check_sz_values(sector.sz, "SpinHalfBasis");
  if (is_implicit()) {
    build_full_basis();
  } else {
    build_sz_basis();
  }
}

int SpinHalfBasis::compute_sz2(std::uint64_t word, int N) { return 2 * std::popcount(word) - N; }

// The complete basis is implicit: state(i) = i, nothing to store.
void SpinHalfBasis::build_full_basis() {}

// popcount p is accepted when 2p − N equals round(2x) for some listed x
detail::CountTable SpinHalfBasis::popcount_accepted() const {
  return detail::count_table([&](int p) {
    return std::any_of(sector.sz.begin(), sector.sz.end(), [&](double x) { return twice_rounded(x) == std::optional<int>(2 * p - N); });
  });
}

std::string SpinHalfBasis::label() const {
  if (is_implicit()) return detail::basis_label("SpinHalfBasis", N, {});
  return detail::basis_label("SpinHalfBasis", N, {{"sz", detail::listed_values(sector.sz)}});
}

void SpinHalfBasis::build_sz_basis() {
  detail::append_by_popcount(states, N, popcount_accepted(), [this] { return label(); });
}

// Sz = popcount − N/2 over the N site bits.
std::vector<detail::FixedCount> SpinHalfBasis::fixed_counts() const {
  if (is_implicit()) return {};
  return {{"Sz", detail::low_bits(N), -0.5 * N, popcount_accepted(), label()}};
}

std::size_t SpinHalfBasis::size() const { return is_implicit() ? implicit_size(N) : ListedBasis::size(); }

std::uint64_t SpinHalfBasis::state(std::size_t index) const {
  if (!is_implicit()) return ListedBasis::state(index);
  if (index >= implicit_size(N)) throw std::out_of_range("SpinHalfBasis::state: index out of range");
  return index;
}

std::size_t SpinHalfBasis::index(std::uint64_t state) const {
  return is_implicit() ? detail::complete_index(implicit_size(N), state) : ListedBasis::index(state);
}

bool SpinHalfBasis::contains(std::uint64_t state) const {
  return is_implicit() ? state < implicit_size(N) : ListedBasis::contains(state);
}

}  // namespace vantrel
